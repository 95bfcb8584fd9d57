/*
 * Reads the process's CPU time, memory, thread count, start time and descriptor counts from /proc
 * and getrlimit, and registers each as a callback metric. Each of the seven callbacks calls
 * ReadProcessFigures afresh, so the figures of one rendering come from separate reads.
 */
#include "platform/metrics/process_metrics.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex::metrics {
namespace {

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads to the end of the stream, since files under /proc report a size of zero.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields of /proc/self/stat after the command name, which may itself
// hold blanks and parentheses: fields[0] is the state (field 3).
std::vector<std::string> StatFields(const std::string& stat) {
  std::vector<std::string> fields;
  // The last ')' ends the command name, so a name holding ')' or blanks cannot shift the fields
  // after it.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

double Number(const std::string& text) {
  std::uint64_t value = 0;
  // On a parse failure or a leading minus sign, value keeps 0; only unsigned decimal digits are
  // read.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return static_cast<double>(value);
}

std::optional<double> BootTimeSeconds() {
  const std::optional<std::string> stat = ReadFile("/proc/stat");
  if (!stat) return std::nullopt;
  std::istringstream in(*stat);
  std::string line;
  while (std::getline(in, line)) {
    // btime is the boot time in seconds since the Unix epoch.
    if (line.starts_with("btime ")) return Number(line.substr(6));
  }
  return std::nullopt;
}

double OpenFds() {
  std::error_code ec;
  double count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    ++count;
  }
  // The iteration's own descriptor is counted too.
  return count > 0 ? count - 1 : 0;
}

}  // namespace

std::optional<ProcessFigures> ReadProcessFigures() {
  const std::optional<std::string> stat = ReadFile("/proc/self/stat");
  if (!stat) return std::nullopt;
  const std::vector<std::string> fields = StatFields(*stat);
  // Fields 14 utime, 15 stime, 20 num_threads, 22 starttime, 23 vsize,
  // 24 rss, counted from 1; fields[0] is field 3.
  if (fields.size() < 22) return std::nullopt;
  // field(24) reads fields[21], which is why at least 22 fields are required.
  const auto field = [&](int number) { return Number(fields[number - 3]); };
  // utime, stime and starttime are in clock ticks and rss is in pages; for example, 1000 pages of
  // 4096 bytes give 4096000 resident bytes.
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));

  ProcessFigures figures;
  figures.cpu_seconds = (field(14) + field(15)) / ticks;
  figures.threads = field(20);
  figures.virtual_bytes = field(23);
  figures.resident_bytes = field(24) * page;
  // starttime counts ticks since boot, so adding btime gives epoch seconds. If /proc/stat lacks
  // btime, the figure stays relative to boot.
  figures.start_time_seconds =
      BootTimeSeconds().value_or(0) + field(22) / ticks;
  figures.open_fds = OpenFds();
  rlimit limit{};
  // If getrlimit fails, max_fds keeps its default of 0; an unlimited soft limit is also reported
  // as 0.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    figures.max_fds = limit.rlim_cur == RLIM_INFINITY
                          ? 0
                          : static_cast<double>(limit.rlim_cur);
  }
  return figures;
}

void AddProcessMetrics(Registry& registry) {
  const auto add = [&registry](MetricType type, const char* name,
                               const char* help,
                               double ProcessFigures::*member) {
    registry.AddCallback(type, name, help, {}, [member] {
      const std::optional<ProcessFigures> figures = ReadProcessFigures();
      // A failed read yields no samples, so Render writes only the HELP and TYPE lines for that
      // metric.
      if (!figures) return std::vector<Sample>();
      return std::vector<Sample>{Sample{{}, (*figures).*member}};
    });
  };
  // CPU time only grows, so it is the one counter; the other figures are gauges.
  add(MetricType::kCounter, "process_cpu_seconds_total",
      "User and system CPU time spent, in seconds.",
      &ProcessFigures::cpu_seconds);
  add(MetricType::kGauge, "process_resident_memory_bytes",
      "Resident memory size in bytes.", &ProcessFigures::resident_bytes);
  add(MetricType::kGauge, "process_virtual_memory_bytes",
      "Virtual memory size in bytes.", &ProcessFigures::virtual_bytes);
  add(MetricType::kGauge, "process_start_time_seconds",
      "Start time of the process since the Unix epoch, in seconds.",
      &ProcessFigures::start_time_seconds);
  add(MetricType::kGauge, "process_open_fds", "Open file descriptors.",
      &ProcessFigures::open_fds);
  add(MetricType::kGauge, "process_max_fds", "Limit of open file descriptors.",
      &ProcessFigures::max_fds);
  add(MetricType::kGauge, "process_threads", "Threads of the process.",
      &ProcessFigures::threads);
}

}  // namespace quorvex::metrics

/*
 * Tests the registry's text rendering and its name checks, and the process figures read from
 * /proc. Then it feeds the full set of service metrics to promtool, and skips that test when
 * promtool cannot be found.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/metrics/db_client_metrics.hpp"
#include "platform/metrics/process_metrics.hpp"
#include "platform/metrics/registry.hpp"
#include "platform/metrics/runtime_metrics.hpp"

namespace quorvex::metrics {
namespace {

TEST(RegistryTest, RendersTheTextFormat) {
  Registry registry;
  Family<Counter>& requests = registry.AddCounter(
      "requests_total", "Requests\\answered\nso far.", {"code", "path"});
  requests.WithLabels({"200", "/a"}).Increment(2);
  requests.WithLabels({"404", "say \"hi\"\\\n"}).Increment();
  // A gauge with no label names renders as a bare name and value, with no braces.
  registry.AddGauge("temperature", "Now.").WithLabels({}).Set(-1.5);
  Family<Histogram>& durations =
      registry.AddHistogram("wait_seconds", "Waits.", {"pool"}, {0.5, 1});
  Histogram& main = durations.WithLabels({"main"});
  // With bounds {0.5, 1}, 0.25 and 0.5 fall in the first bucket, because a value equal to a bound
  // stays in it. 0.75 falls in the second and 3.0 in +Inf, so the cumulative counts are 2, 3, 4
  // and the sum is 4.5.
  for (double v : {0.25, 0.5, 0.75, 3.0}) main.Observe(v);
  registry.AddCallback(MetricType::kGauge, "pools", "Read late.", {"name"}, [] {
    // The samples are given out of order; Render sorts them by label values, so a comes before z.
    return std::vector<Sample>{{{"z"}, 2}, {{"a"}, 1}};
  });

  EXPECT_EQ(registry.Render(),
            "# HELP requests_total Requests\\\\answered\\nso far.\n"
            "# TYPE requests_total counter\n"
            "requests_total{code=\"200\",path=\"/a\"} 2\n"
            "requests_total{code=\"404\",path=\"say \\\"hi\\\"\\\\\\n\"} 1\n"
            "# HELP temperature Now.\n"
            "# TYPE temperature gauge\n"
            "temperature -1.5\n"
            "# HELP wait_seconds Waits.\n"
            "# TYPE wait_seconds histogram\n"
            "wait_seconds_bucket{pool=\"main\",le=\"0.5\"} 2\n"
            "wait_seconds_bucket{pool=\"main\",le=\"1\"} 3\n"
            "wait_seconds_bucket{pool=\"main\",le=\"+Inf\"} 4\n"
            "wait_seconds_sum{pool=\"main\"} 4.5\n"
            "wait_seconds_count{pool=\"main\"} 4\n"
            "# HELP pools Read late.\n"
            "# TYPE pools gauge\n"
            "pools{name=\"a\"} 1\n"
            "pools{name=\"z\"} 2\n");
}

TEST(RegistryTest, RefusesBadNamesAndRepeats) {
  Registry registry;
  registry.AddGauge("taken", "x");
  const struct {
    std::string name;
    std::vector<std::string> labels;
  } cases[] = {
      {"", {}},
      {"1st", {}},
      {"has-dash", {}},
      {"taken", {}},
      {"ok", {"__reserved"}},
      {"ok", {"bad label"}},
      {"ok", {"9a"}},
  };
  // Each case breaks one rule: an empty name, a leading digit, a dash, a name already taken, a
  // reserved __ label, a blank in a label, and a label starting with a digit.
  for (const auto& c : cases) {
    EXPECT_THROW(registry.AddGauge(c.name, "x", c.labels),
                 std::invalid_argument)
        << c.name;
  }
  // le is refused only for histograms, where it names the bucket label. {2, 1} is not strictly
  // rising, and the last call asks a one-label family for no values.
  EXPECT_THROW(registry.AddHistogram("h", "x", {"le"}, {1}),
               std::invalid_argument);
  EXPECT_THROW(registry.AddHistogram("h", "x", {}, {2, 1}),
               std::invalid_argument);
  EXPECT_THROW(registry.AddGauge("g", "x", {"a"}).WithLabels({}),
               std::invalid_argument);
}

TEST(ProcessMetricsTest, FiguresComeFromProc) {
  const std::optional<ProcessFigures> figures = ReadProcessFigures();
  ASSERT_TRUE(figures.has_value());
  const double now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(figures->cpu_seconds, 0);
  EXPECT_GT(figures->resident_bytes, 0);
  EXPECT_GE(figures->virtual_bytes, figures->resident_bytes);
  EXPECT_GE(figures->threads, 1);
  EXPECT_GE(figures->open_fds, 3);  // standard input, output and error
  EXPECT_GE(figures->max_fds, figures->open_fds);
  // The start time must lie within the last day and at most a second ahead, to allow for rounding.
  EXPECT_LE(figures->start_time_seconds, now + 1);
  EXPECT_GT(figures->start_time_seconds, now - 86400);
}

// promtool from PATH, or where VELMORA_PROMTOOL names it.
std::string FindPromtool() {
  if (const char* named = std::getenv("VELMORA_PROMTOOL")) return named;
  const char* path = std::getenv("PATH");
  std::string paths = path == nullptr ? "" : path;
  std::size_t start = 0;
  // Using <= runs one pass after the last colon, so a trailing empty entry, or an unset or empty
  // PATH, still tests a candidate. An empty entry yields a bare relative promtool path.
  while (start <= paths.size()) {
    const std::size_t end = std::min(paths.find(':', start), paths.size());
    const auto candidate =
        std::filesystem::path(paths.substr(start, end - start)) / "promtool";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

TEST(MetricsPromtoolTest, PromtoolAcceptsTheServiceMetrics) {
  const std::string promtool = FindPromtool();
  if (promtool.empty()) {
    GTEST_SKIP() << "promtool not found (Debian package prometheus); set "
                    "VELMORA_PROMTOOL or put it on PATH";
  }
  Registry registry;
  AddProcessMetrics(registry);
  RuntimeMetrics runtime(registry);
  runtime.event_loop_threads().Set(4);
  runtime.requests_in_flight().Increment();
  DbClientMetrics db(registry);
  const pg::CommandObserver main = db.AddPool("main", [] {
    return pg::PoolStatistics{3, 2, 1, 100};
  });
  // A second pool, with value-initialised statistics, checks that several pool_name values render
  // side by side.
  db.AddPool("replica", [] { return pg::PoolStatistics{}; });
  main(std::chrono::milliseconds(3), false);
  // 20 s exceeds the top bound of 10, so this observation lands only in +Inf. Together with the 3
  // ms one the count is 2, with one failure.
  main(std::chrono::seconds(20), true);
  const std::string text = registry.Render();
  EXPECT_NE(text.find("db_client_connections_usage{pool_name=\"main\","
                      "state=\"used\"} 3\n"),
            std::string::npos);
  EXPECT_NE(
      text.find("db_client_commands_failed_total{pool_name=\"main\"} 1\n"),
      std::string::npos);
  EXPECT_NE(
      text.find(
          "db_client_commands_duration_seconds_count{pool_name=\"main\"} 2\n"),
      std::string::npos);

  const auto file = std::filesystem::temp_directory_path() /
                    ("velmora_metrics_" + std::to_string(getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << text;
  const std::string command =
      "'" + promtool + "' check metrics < '" + file.string() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  std::filesystem::remove(file);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(output, "") << text;
}

}  // namespace
}  // namespace quorvex::metrics

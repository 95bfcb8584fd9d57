/*
 * Implements the Registry. Add validates names and records an Entry, and the typed Add functions
 * attach a Family of counters, gauges or histograms, or a read callback. Render walks the entries
 * in insertion order and writes Prometheus text. Entries are owned by unique_ptr and never
 * removed, so Render copies their pointers under the registry lock and formats without it, taking
 * each family's own lock while it walks that family's children.
 */
#include "platform/metrics/registry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace quorvex::metrics {
namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsMetricName(std::string_view name) {
  // A metric name may start with ':', but a label name may not.
  if (name.empty() || !(IsLetter(name[0]) || name[0] == ':')) return false;
  for (char c : name) {
    if (!(IsLetter(c) || IsDigit(c) || c == ':')) return false;
  }
  return true;
}

bool IsLabelName(std::string_view name) {
  if (name.empty() || !IsLetter(name[0]) || name.starts_with("__")) {
    return false;
  }
  for (char c : name) {
    if (!(IsLetter(c) || IsDigit(c))) return false;
  }
  return true;
}

void AppendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    char buffer[32];
    // to_chars with no format gives the shortest text that reads back as the same double, such as
    // 4.5 or 0.001.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  }
}

// Help text escapes "\" and line feeds; label values also '"'.
void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (quotes && c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

std::string_view TypeName(MetricType type) {
  switch (type) {
    case MetricType::kCounter:
      return "counter";
    case MetricType::kGauge:
      return "gauge";
    case MetricType::kHistogram:
      return "histogram";
  }
  // Reached only for a value outside the enumerators.
  return "untyped";
}

// name{a="x",b="y",extra="z"} value
void AppendSample(std::string& out, std::string_view name,
                  const std::vector<std::string>& label_names,
                  const std::vector<std::string>& label_values,
                  std::string_view extra_name, std::string_view extra_value,
                  double value) {
  out += name;
  // Braces are written only when there is at least one label; a histogram bucket always has le.
  if (!label_names.empty() || !extra_name.empty()) {
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < label_names.size(); ++i) {
      if (!first) out += ',';
      first = false;
      out += label_names[i];
      out += "=\"";
      AppendEscaped(out, label_values[i], true);
      out += '"';
    }
    if (!extra_name.empty()) {
      if (!first) out += ',';
      out += extra_name;
      out += "=\"";
      // The extra value is appended unescaped; the only caller passes le text made by
      // AppendNumber, or +Inf.
      out += extra_value;
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  AppendNumber(out, value);
  out += '\n';
}

}  // namespace

Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)),
      counts_(new std::atomic<std::uint64_t>[bounds_.size() + 1]) {
  for (std::size_t i = 0; i < bounds_.size(); ++i) {
    if (!std::isfinite(bounds_[i]) || (i > 0 && bounds_[i] <= bounds_[i - 1])) {
      throw std::invalid_argument(
          "Histogram bounds must be finite and strictly rising.");
    }
  }
  for (std::size_t i = 0; i <= bounds_.size(); ++i) counts_[i].store(0);
}

void Histogram::Observe(double value) {
  std::size_t bucket = 0;
  while (bucket < bounds_.size() && value > bounds_[bucket]) ++bucket;
  counts_[bucket].fetch_add(1, std::memory_order_relaxed);
  // The sum is updated apart from the bucket, so a snapshot may include one of them without the
  // other.
  sum_.fetch_add(value, std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Take() const {
  Snapshot snapshot;
  snapshot.bounds = bounds_;
  std::uint64_t total = 0;
  // The running total makes each entry cumulative: per-bucket counts 2, 1, 1 become 2, 3, 4, and
  // the last entry equals the count.
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    total += counts_[i].load(std::memory_order_relaxed);
    snapshot.cumulative.push_back(total);
  }
  snapshot.sum = sum_.load(std::memory_order_relaxed);
  return snapshot;
}

struct Registry::Entry {
  MetricType type;
  std::string name;
  std::string help;
  std::vector<std::string> label_names;
  std::unique_ptr<Family<Counter>> counters;
  std::unique_ptr<Family<Gauge>> gauges;
  std::unique_ptr<Family<Histogram>> histograms;
  std::function<std::vector<Sample>()> read;
};

Registry::Registry() = default;
Registry::~Registry() = default;

Registry::Entry& Registry::Add(MetricType type, std::string name,
                               std::string help,
                               std::vector<std::string> label_names) {
  // Names are checked before the lock is taken; the repeat check needs the lock, since entries_
  // may be growing on another thread.
  if (!IsMetricName(name)) {
    throw std::invalid_argument("'" + name + "' is not a metric name.");
  }
  for (const std::string& label : label_names) {
    // le is kept for the bucket label that Render adds to histograms.
    if (!IsLabelName(label) ||
        (type == MetricType::kHistogram && label == "le")) {
      throw std::invalid_argument("'" + label + "' is not a label name.");
    }
  }
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry->name == name) {
      throw std::invalid_argument("The metric '" + name +
                                  "' is already registered.");
    }
  }
  auto entry = std::make_unique<Entry>();
  entry->type = type;
  entry->name = std::move(name);
  entry->help = std::move(help);
  entry->label_names = std::move(label_names);
  entries_.push_back(std::move(entry));
  // The Entry sits behind a unique_ptr, so the returned reference survives later growth of
  // entries_.
  return *entries_.back();
}

Family<Counter>& Registry::AddCounter(std::string name, std::string help,
                                      std::vector<std::string> label_names) {
  const std::size_t labels = label_names.size();
  // The family is built first and moved into the entry only after Add succeeds. If Add throws, the
  // unique_ptr frees the family and out is never returned.
  auto family = std::unique_ptr<Family<Counter>>(
      new Family<Counter>(labels, [] { return std::make_unique<Counter>(); }));
  Family<Counter>& out = *family;
  Add(MetricType::kCounter, std::move(name), std::move(help),
      std::move(label_names))
      .counters = std::move(family);
  return out;
}

Family<Gauge>& Registry::AddGauge(std::string name, std::string help,
                                  std::vector<std::string> label_names) {
  const std::size_t labels = label_names.size();
  auto family = std::unique_ptr<Family<Gauge>>(
      new Family<Gauge>(labels, [] { return std::make_unique<Gauge>(); }));
  Family<Gauge>& out = *family;
  Add(MetricType::kGauge, std::move(name), std::move(help),
      std::move(label_names))
      .gauges = std::move(family);
  return out;
}

Family<Histogram>& Registry::AddHistogram(std::string name, std::string help,
                                          std::vector<std::string> label_names,
                                          std::vector<double> bounds) {
  Histogram check(bounds);  // refuses bad bounds before anything is added
  const std::size_t labels = label_names.size();
  auto family = std::unique_ptr<Family<Histogram>>(new Family<Histogram>(
      labels, [bounds] { return std::make_unique<Histogram>(bounds); }));
  Family<Histogram>& out = *family;
  Add(MetricType::kHistogram, std::move(name), std::move(help),
      std::move(label_names))
      .histograms = std::move(family);
  return out;
}

void Registry::AddCallback(MetricType type, std::string name, std::string help,
                           std::vector<std::string> label_names,
                           std::function<std::vector<Sample>()> read) {
  if (type == MetricType::kHistogram) {
    throw std::invalid_argument("A callback metric is a counter or a gauge.");
  }
  Add(type, std::move(name), std::move(help), std::move(label_names)).read =
      std::move(read);
}

std::string Registry::Render() const {
  std::vector<const Entry*> entries;
  {
    std::lock_guard lock(mutex_);
    // Only pointers are copied under the lock; entries are never removed, so the pointers stay
    // valid after the lock is released.
    for (const auto& entry : entries_) entries.push_back(entry.get());
  }
  std::string out;
  for (const Entry* entry : entries) {
    out += "# HELP ";
    out += entry->name;
    out += ' ';
    AppendEscaped(out, entry->help, false);
    out += "\n# TYPE ";
    out += entry->name;
    out += ' ';
    out += TypeName(entry->type);
    out += '\n';
    const auto& names = entry->label_names;
    auto simple = [&](const auto& family) {
      // The family's lock is held while formatting, so WithLabels cannot add a child mid-walk; the
      // map's order gives samples sorted by label values.
      std::lock_guard lock(family.mutex_);
      for (const auto& [values, instrument] : family.children_) {
        AppendSample(out, entry->name, names, values, {}, {},
                     instrument->Value());
      }
    };
    if (entry->counters) {
      simple(*entry->counters);
    } else if (entry->gauges) {
      simple(*entry->gauges);
    } else if (entry->histograms) {
      std::lock_guard lock(entry->histograms->mutex_);
      for (const auto& [values, histogram] : entry->histograms->children_) {
        const Histogram::Snapshot snapshot = histogram->Take();
        const std::string bucket = entry->name + "_bucket";
        // Every bucket line gets le, including the last one, which is +Inf.
        for (std::size_t i = 0; i < snapshot.cumulative.size(); ++i) {
          std::string le;
          if (i < snapshot.bounds.size()) {
            AppendNumber(le, snapshot.bounds[i]);
          } else {
            le = "+Inf";
          }
          AppendSample(out, bucket, names, values, "le", le,
                       static_cast<double>(snapshot.cumulative[i]));
        }
        AppendSample(out, entry->name + "_sum", names, values, {}, {},
                     snapshot.sum);
        // Taking the count from the last cumulative entry keeps it equal to the +Inf bucket, even
        // while other threads observe.
        AppendSample(out, entry->name + "_count", names, values, {}, {},
                     static_cast<double>(snapshot.cumulative.back()));
      }
    } else if (entry->read) {
      // The callback runs with no registry lock or family lock held.
      std::vector<Sample> samples = entry->read();
      // Comparing the label value vectors gives lexicographic order, the same order as the map of
      // the other families.
      std::sort(samples.begin(), samples.end(),
                [](const Sample& a, const Sample& b) {
                  return a.label_values < b.label_values;
                });
      for (const Sample& sample : samples) {
        // A sample with the wrong number of label values is skipped, so no malformed line is
        // written.
        if (sample.label_values.size() != names.size()) continue;
        AppendSample(out, entry->name, names, sample.label_values, {}, {},
                     sample.value);
      }
    }
  }
  return out;
}

}  // namespace quorvex::metrics

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::metrics {

enum class MetricType { kCounter, kGauge, kHistogram };

// A value that only grows. Lock-free; safe from any thread.
class Counter {
 public:
  // `by` must not be negative.
  void Increment(double by = 1) { value_.fetch_add(by); }
  double Value() const { return value_.load(); }

 private:
  std::atomic<double> value_{0};
};

// A value that goes up and down. Lock-free; safe from any thread.
class Gauge {
 public:
  void Set(double value) { value_.store(value); }
  void Increment(double by = 1) { value_.fetch_add(by); }
  void Decrement(double by = 1) { value_.fetch_sub(by); }
  double Value() const { return value_.load(); }

 private:
  std::atomic<double> value_{0};
};

// Counts observations into buckets with fixed upper bounds. Lock-free; safe
// from any thread. A snapshot taken while others observe may lag by the
// observations in flight, but its buckets always add up to its count.
class Histogram {
 public:
  // `bounds`: strictly rising, finite upper bounds; +Inf is implied.
  explicit Histogram(std::vector<double> bounds);

  void Observe(double value);

  struct Snapshot {
    std::vector<double> bounds;
    std::vector<std::uint64_t> cumulative;  // one per bound, then +Inf
    double sum = 0;
  };
  Snapshot Take() const;

 private:
  const std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;  // bounds_ + 1
  std::atomic<double> sum_{0};
};

// The instruments of one metric name, one per combination of label values.
// WithLabels is thread-safe and its references stay valid for the life of
// the family, so callers may keep them.
template <class Instrument>
class Family {
 public:
  // `values` must match the family's label names in number.
  Instrument& WithLabels(const std::vector<std::string>& values);

 private:
  friend class Registry;
  explicit Family(std::size_t label_count,
                  std::function<std::unique_ptr<Instrument>()> make)
      : label_count_(label_count), make_(std::move(make)) {}

  const std::size_t label_count_;
  const std::function<std::unique_ptr<Instrument>()> make_;
  mutable std::mutex mutex_;
  std::map<std::vector<std::string>, std::unique_ptr<Instrument>> children_;
};

// One sample of a metric read when rendering.
struct Sample {
  std::vector<std::string> label_values;
  double value = 0;
};

// The metrics of the process, rendered in the Prometheus text format 0.0.4.
// Families are added at start-up, usually before any rendering; they are
// rendered in the order they were added, their samples ordered by label
// values. Names must match [a-zA-Z_:][a-zA-Z0-9_:]* and label names
// [a-zA-Z_][a-zA-Z0-9_]* (not starting "__"); a name is used once. Every
// call is thread-safe; a Registry outlives what it gave out.
class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Throw std::invalid_argument for a bad or repeated name.
  Family<Counter>& AddCounter(std::string name, std::string help,
                              std::vector<std::string> label_names = {});
  Family<Gauge>& AddGauge(std::string name, std::string help,
                          std::vector<std::string> label_names = {});
  Family<Histogram>& AddHistogram(std::string name, std::string help,
                                  std::vector<std::string> label_names,
                                  std::vector<double> bounds);
  // A counter or gauge whose samples `read` gives at every rendering; it is
  // called on the rendering thread and must be thread-safe.
  void AddCallback(MetricType type, std::string name, std::string help,
                   std::vector<std::string> label_names,
                   std::function<std::vector<Sample>()> read);

  // The whole text, each line ended by "\n".
  std::string Render() const;

 private:
  struct Entry;
  Entry& Add(MetricType type, std::string name, std::string help,
             std::vector<std::string> label_names);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// The content type of Render's text.
inline constexpr std::string_view kTextContentType =
    "text/plain; version=0.0.4; charset=utf-8";

template <class Instrument>
Instrument& Family<Instrument>::WithLabels(
    const std::vector<std::string>& values) {
  if (values.size() != label_count_) {
    throw std::invalid_argument("A metric got the wrong number of labels.");
  }
  std::lock_guard lock(mutex_);
  auto& child = children_[values];
  if (!child) child = make_();
  return *child;
}

}  // namespace quorvex::metrics

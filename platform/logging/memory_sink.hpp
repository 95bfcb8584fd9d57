#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/logging/sink.hpp"

namespace quorvex::logging {

// Keeps copies of every event in memory, for tests. Thread-safe; the
// accessors return snapshots.
class MemorySink : public Sink {
 public:
  void Emit(const LogEvent& event) override;
  void Flush() override;
  void Close() override;

  std::vector<LogEvent> events() const;
  // The rendered messages, in order.
  std::vector<std::string> messages() const;
  void Clear();
  std::size_t flush_count() const;
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogEvent> events_;
  std::size_t flush_count_ = 0;
  bool closed_ = false;
};

}  // namespace quorvex::logging

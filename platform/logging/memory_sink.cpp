/*
 * Implements the in-memory sink used by tests: every method takes the one mutex, events are stored
 * as copies, and the accessors return copies made under the lock.
 */
#include "platform/logging/memory_sink.hpp"

namespace quorvex::logging {

void MemorySink::Emit(const LogEvent& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

void MemorySink::Flush() {
  std::lock_guard lock(mutex_);
  ++flush_count_;
}

// Close counts as a flush too, which is why a flush followed by a close reports a flush count of
// two.
void MemorySink::Close() {
  std::lock_guard lock(mutex_);
  ++flush_count_;
  closed_ = true;
}

std::vector<LogEvent> MemorySink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> MemorySink::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(events_.size());
  for (const LogEvent& e : events_) out.push_back(e.message);
  return out;
}

void MemorySink::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::size_t MemorySink::flush_count() const {
  std::lock_guard lock(mutex_);
  return flush_count_;
}

bool MemorySink::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace quorvex::logging

#pragma once

#include "platform/logging/log_event.hpp"

namespace quorvex::logging {

// Where events go. The logger calls Emit concurrently from many threads, so
// every sink must be thread-safe. Emit receives the event by reference for
// the call only; a sink that writes later (batching) copies or moves it into
// its own queue. Sinks should not throw; the logger catches what they throw
// and reports it on standard error so logging never breaks a caller.
class Sink {
 public:
  virtual ~Sink() = default;

  virtual void Emit(const LogEvent& event) = 0;
  // Writes out whatever the sink holds back. Blocks until done.
  virtual void Flush() {}
  // Flushes and releases resources; no Emit follows. Called once.
  virtual void Close() { Flush(); }
};

}  // namespace quorvex::logging

#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace quorvex::pg {

// Told of every command a connection ran (a statement text, a parameterised
// query, a pipeline or a COPY): how long it took from sending to the end of
// the answer, and whether it failed (a server error, a broken connection, or
// a cancellation half-way). Called on the thread that read the answer, while
// the connection is in use, so it must be cheap, thread-safe and must not
// throw. It sees no SQL text and no value.
using CommandObserver = std::function<void(
    std::chrono::steady_clock::duration elapsed, bool failed)>;

// Reports one command to an observer when it goes out of scope: as failed
// unless Succeeded() was called first. Nothing when there is no observer.
class ObservedCommand {
 public:
  explicit ObservedCommand(const CommandObserver& observer)
      : observer_(observer), start_(std::chrono::steady_clock::now()) {}
  ~ObservedCommand() {
    if (observer_)
      observer_(std::chrono::steady_clock::now() - start_, failed_);
  }
  ObservedCommand(const ObservedCommand&) = delete;
  ObservedCommand& operator=(const ObservedCommand&) = delete;

  void Succeeded() { failed_ = false; }

 private:
  const CommandObserver& observer_;
  const std::chrono::steady_clock::time_point start_;
  bool failed_ = true;
};

}  // namespace quorvex::pg

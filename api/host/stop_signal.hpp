#pragma once

namespace quorvex::api {

// Turns SIGINT and SIGTERM into a graceful stop: while an instance lives the
// two signals no longer end the process but wake Wait(). The handlers only
// write to a pipe, so they are safe whichever thread receives the signal.
// One instance at a time; destruction puts the previous handlers back.
class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  ~StopSignal();

  // Blocks until SIGINT or SIGTERM has arrived (also one that arrived
  // before the call); answers the signal's number.
  int Wait();
  // Whether SIGINT or SIGTERM has arrived; never waits, leaves it for Wait().
  bool Requested() const;
};

}  // namespace quorvex::api

#include "platform/logging/console_sink.hpp"

#include <string>

namespace quorvex::logging {

ConsoleSink::ConsoleSink(std::string_view output_template, std::FILE* stream)
    : template_(output_template), stream_(stream) {}

void ConsoleSink::Emit(const LogEvent& event) {
  // The line is rendered before the lock is taken, so only the write and flush are serialized and
  // lines written by this sink never interleave.
  std::string line;
  template_.Render(event, line);
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void ConsoleSink::Flush() {
  std::lock_guard lock(mutex_);
  std::fflush(stream_);
}

}  // namespace quorvex::logging

#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/logging/output_template.hpp"
#include "platform/logging/sink.hpp"

namespace quorvex::logging {

// Writes each event to a stdio stream (standard output by default) through
// an output template, one write per event, flushed at once so lines appear
// while the service runs. The stream is borrowed and must outlive the sink.
class ConsoleSink : public Sink {
 public:
  explicit ConsoleSink(
      std::string_view output_template = kDefaultOutputTemplate,
      std::FILE* stream = stdout);

  void Emit(const LogEvent& event) override;
  void Flush() override;

 private:
  const OutputTemplate template_;
  std::FILE* const stream_;
  std::mutex mutex_;
};

}  // namespace quorvex::logging

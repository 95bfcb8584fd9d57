#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/level.hpp"
#include "platform/logging/value.hpp"

namespace quorvex::logging {

struct Property {
  std::string name;
  Value value;

  friend bool operator==(const Property&, const Property&) = default;
};

// A failure attached to an event, kept as text so the event owns it.
struct Failure {
  std::string type;     // demangled type name, e.g. "std::runtime_error"
  std::string message;  // what()

  static Failure From(const std::exception& e);
  // The exception in flight or held by `e`; non-standard exceptions get the
  // type "unknown exception" and an empty message.
  static Failure From(const std::exception_ptr& e);

  friend bool operator==(const Failure&, const Failure&) = default;
};

// One log event: a self-contained value that owns all of its data, so a sink
// may copy it into a queue and write it later on any thread.
struct LogEvent {
  std::chrono::system_clock::time_point timestamp;  // UTC
  Level level = Level::kInformation;
  std::string category;          // the logger's category (SourceContext)
  std::string message_template;  // as the caller wrote it
  std::string message;           // rendered from the template and properties
  // In order: the template's holes, the scope's properties (innermost scope
  // first), then the caller information (Method, Namespace, SourceFile,
  // LineNumber, ColumnNumber). Names are unique; the first one wins.
  std::vector<Property> properties;
  std::optional<Failure> failure;

  // The property named `name`, or nullptr. Valid while the event lives
  // unchanged.
  const Value* Find(std::string_view name) const;
};

}  // namespace quorvex::logging

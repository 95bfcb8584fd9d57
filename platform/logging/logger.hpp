#pragma once

#include <array>
#include <concepts>
#include <exception>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/logging/level.hpp"
#include "platform/logging/log_event.hpp"
#include "platform/logging/scope.hpp"
#include "platform/logging/sink.hpp"
#include "platform/logging/value.hpp"

namespace quorvex::logging {

// The message template of a logging call together with the place the call
// was written. Built implicitly from the template text, so the defaulted
// location is the caller's: logger.Debug("BEGIN {Method}", name). The text is
// borrowed for the duration of the call only.
struct MessageTemplate {
  template <class S>
  requires std::convertible_to<const S&, std::string_view> MessageTemplate(
      const S& text,
      std::source_location location = std::source_location::current())
      : text(text), location(location) {}

  std::string_view text;
  std::source_location location;
};

// A failure to attach to an event, as the call site holds it. Converted to
// text only when the event is written. Borrows the exception for the call.
class FailureArg {
 public:
  FailureArg(const std::exception& e) : exception_(&e) {}
  FailureArg(std::exception_ptr e) : pointer_(std::move(e)) {}
  FailureArg(const Failure& f) : failure_(&f) {}

  Failure ToFailure() const;

 private:
  const std::exception* exception_ = nullptr;
  std::exception_ptr pointer_;
  const Failure* failure_ = nullptr;
};

// The numeric id and name that identify a kind of event (the request
// binding events, for one). A logged event carries them as the properties
// "EventId" (the number) and "EventName", right after the template's holes,
// so output templates and sinks see them like any property.
struct EventId {
  int id = 0;
  std::string_view name;
};

// Minimum level for categories equal to `category_prefix` or below it (the
// prefix followed by "."), compared without regard to ASCII case. The
// longest matching prefix wins.
struct LevelOverride {
  std::string category_prefix;
  Level level = Level::kInformation;
};

// Everything a logger is built from; the configuration reader fills it.
struct LoggerOptions {
  Level minimum_level = Level::kInformation;
  std::vector<LevelOverride> overrides;
  // Adds Method, Namespace, SourceFile, LineNumber and ColumnNumber of the
  // logging call to every event.
  bool caller_info = true;
  // No sinks means nothing is logged (every level is off).
  std::vector<std::shared_ptr<Sink>> sinks;
};

namespace detail {
class Pipeline;
}

// A cheap, copyable handle onto a shared pipeline of sinks, bound to one
// category (whose minimum level is resolved when the handle is made) and one
// scope. All handles made from one Create() share the sinks; every call is
// thread-safe. A disabled level costs one comparison: arguments are neither
// converted nor formatted and nothing is allocated.
class Logger {
 public:
  // A silent logger: every level is off.
  Logger();
  static Logger Create(LoggerOptions options);

  // The same pipeline and scope under another category.
  Logger ForCategory(std::string_view category) const;
  // The same pipeline and category writing with `scope`.
  Logger WithScope(LogScope scope) const;
  // WithScope(scope().With(name, value)).
  Logger WithProperty(std::string name, Value value) const;

  const std::string& category() const { return category_; }
  const LogScope& scope() const { return scope_; }
  bool IsEnabled(Level level) const {
    return static_cast<int>(level) >= minimum_;
  }

  template <class... Args>
  void Write(Level level, MessageTemplate t, Args&&... args) const {
    if (IsEnabled(level))
      Forward(level, nullptr, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Write(Level level, FailureArg failure, MessageTemplate t,
             Args&&... args) const {
    if (IsEnabled(level))
      Forward(level, &failure, t, std::forward<Args>(args)...);
  }

  template <class... Args>
  void Write(Level level, EventId event, MessageTemplate t,
             Args&&... args) const {
    if (IsEnabled(level))
      ForwardEvent(level, event, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Write(Level level, FailureArg failure, EventId event, MessageTemplate t,
             Args&&... args) const {
    if (IsEnabled(level))
      ForwardFailureEvent(level, &failure, event, t,
                          std::forward<Args>(args)...);
  }

  // One pair per level: without and with an attached failure.
  template <class... Args>
  void Verbose(MessageTemplate t, Args&&... args) const {
    Write(Level::kVerbose, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Verbose(FailureArg failure, MessageTemplate t, Args&&... args) const {
    Write(Level::kVerbose, std::move(failure), t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Debug(MessageTemplate t, Args&&... args) const {
    Write(Level::kDebug, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Debug(FailureArg failure, MessageTemplate t, Args&&... args) const {
    Write(Level::kDebug, std::move(failure), t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Information(MessageTemplate t, Args&&... args) const {
    Write(Level::kInformation, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Information(FailureArg failure, MessageTemplate t,
                   Args&&... args) const {
    Write(Level::kInformation, std::move(failure), t,
          std::forward<Args>(args)...);
  }
  template <class... Args>
  void Warning(MessageTemplate t, Args&&... args) const {
    Write(Level::kWarning, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Warning(FailureArg failure, MessageTemplate t, Args&&... args) const {
    Write(Level::kWarning, std::move(failure), t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Error(MessageTemplate t, Args&&... args) const {
    Write(Level::kError, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Error(FailureArg failure, MessageTemplate t, Args&&... args) const {
    Write(Level::kError, std::move(failure), t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Fatal(MessageTemplate t, Args&&... args) const {
    Write(Level::kFatal, t, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Fatal(FailureArg failure, MessageTemplate t, Args&&... args) const {
    Write(Level::kFatal, std::move(failure), t, std::forward<Args>(args)...);
  }

  // Writes `text` as it is (message and template alike; braces are not
  // holes) with no properties of its own and no failure.
  void WriteText(
      Level level, std::string_view text,
      std::source_location location = std::source_location::current()) const;
  // Calls `make_text` only when `level` is enabled and writes its result
  // like WriteText: for messages that cost work to build.
  template <class Fn>
  requires std::invocable<Fn&>
  void WriteDeferred(
      Level level, Fn&& make_text,
      std::source_location location = std::source_location::current()) const {
    if (IsEnabled(level)) WriteText(level, make_text(), location);
  }

  // Flushes every sink of the pipeline.
  void Flush() const;
  // Flushes and closes every sink once; later events are dropped. Affects
  // every handle of the pipeline.
  void Close() const;

 private:
  template <class... Args>
  void Forward(Level level, const FailureArg* failure, const MessageTemplate& t,
               Args&&... args) const {
    std::array<Value, sizeof...(Args)> values{
        MakeValue(std::forward<Args>(args))...};
    Emit(level, failure, t, std::span<Value>(values));
  }
  template <class... Args>
  void ForwardEvent(Level level, const EventId& event, const MessageTemplate& t,
                    Args&&... args) const {
    std::array<Value, sizeof...(Args)> values{
        MakeValue(std::forward<Args>(args))...};
    Emit(level, nullptr, t, std::span<Value>(values), &event);
  }
  template <class... Args>
  void ForwardFailureEvent(Level level, const FailureArg* failure,
                           const EventId& event, const MessageTemplate& t,
                           Args&&... args) const {
    std::array<Value, sizeof...(Args)> values{
        MakeValue(std::forward<Args>(args))...};
    Emit(level, failure, t, std::span<Value>(values), &event);
  }
  void Emit(Level level, const FailureArg* failure, const MessageTemplate& t,
            std::span<Value> args, const EventId* event = nullptr) const;

  std::shared_ptr<detail::Pipeline> pipeline_;
  std::string category_;
  LogScope scope_;
  int minimum_;
};

// The process-wide logger: silent until start-up installs the configured
// one. Both calls are thread-safe; GlobalLogger returns a copy.
Logger GlobalLogger();
void SetGlobalLogger(Logger logger);

}  // namespace quorvex::logging

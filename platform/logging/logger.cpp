/*
 * Turns calls on a Logger into LogEvents and hands them to the sinks of a shared Pipeline. A
 * Logger is a copyable value: pipeline, category, scope and a minimum level cached from the
 * pipeline's overrides. ForCategory, WithScope and WithProperty return changed copies on the same
 * pipeline. Emit binds template holes, then adds event id, scope and caller properties, renders
 * the message and dispatches; after Close the pipeline drops later events and flushes. One
 * process-wide logger lives in a mutex-guarded slot.
 */
#include "platform/logging/logger.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "platform/logging/caller_info.hpp"
#include "platform/logging/template_parser.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::logging {

namespace {

// Above every level: nothing is written.
constexpr int kOff = static_cast<int>(Level::kFatal) + 1;

// Case-insensitive and bounded by a '.': "Quorvex.Db" matches "quorvex.db" and "quorvex.db.Sql"
// but not "quorvex.dbx"; an empty prefix matches every category.
bool IsPrefixOfCategory(std::string_view prefix, std::string_view category) {
  if (prefix.size() > category.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text::AsciiLower(prefix[i]) != text::AsciiLower(category[i])) {
      return false;
    }
  }
  return prefix.size() == category.size() || prefix.empty() ||
         category[prefix.size()] == '.';
}

// Linear scan; an existing name is kept, so earlier sources (template holes) win over later ones
// (event id, scope, caller).
void AddIfAbsent(std::vector<Property>& properties, std::string_view name,
                 Value value) {
  for (const Property& p : properties) {
    if (p.name == name) return;
  }
  properties.push_back(Property{std::string(name), std::move(value)});
}

void AddCallerInfo(const std::source_location& location,
                   std::vector<Property>& properties) {
  const CallerName caller = SplitFunctionName(location.function_name());
  if (!caller.method.empty()) {
    AddIfAbsent(properties, "Method", Value(caller.method));
    AddIfAbsent(properties, "Namespace", Value(caller.namespace_name));
  }
  const std::string_view file = location.file_name();
  if (!file.empty()) {
    AddIfAbsent(properties, "SourceFile", Value(file));
    AddIfAbsent(properties, "LineNumber",
                Value(static_cast<std::int64_t>(location.line())));
    if (location.column() != 0) {
      AddIfAbsent(properties, "ColumnNumber",
                  Value(static_cast<std::int64_t>(location.column())));
    }
  }
}

}  // namespace

namespace detail {

// The shared part of every Logger made by one Create(): options and sinks.
// Immutable after construction except for the closed state; emission holds
// a shared lock so that Close never races a sink's Emit.
class Pipeline {
 public:
  explicit Pipeline(LoggerOptions options) : options_(std::move(options)) {}

  int MinimumFor(std::string_view category) const {
    // Without sinks the minimum is above every level.
    if (options_.sinks.empty()) return kOff;
    const LevelOverride* best = nullptr;
    // The longest matching prefix wins; on equal length the first listed stays. Overrides
    // "quorvex"=Warning and "quorvex.db"=Debug give "quorvex.db.Sql" Debug and "quorvex.web"
    // Warning.
    for (const LevelOverride& o : options_.overrides) {
      if (IsPrefixOfCategory(o.category_prefix, category) &&
          (best == nullptr ||
           o.category_prefix.size() > best->category_prefix.size())) {
        best = &o;
      }
    }
    return static_cast<int>(best ? best->level : options_.minimum_level);
  }

  bool caller_info() const { return options_.caller_info; }

  void Dispatch(const LogEvent& event) {
    // Shared lock: threads dispatch concurrently, while Close's exclusive lock waits for them and
    // then keeps later events out.
    std::shared_lock lock(mutex_);
    if (closed_) return;
    for (const auto& sink : options_.sinks) {
      // Each sink is guarded on its own, so a throwing sink neither stops the others nor throws
      // into the logging call.
      try {
        sink->Emit(event);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "log sink failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "log sink failed\n");
      }
    }
  }

  void Flush() {
    std::shared_lock lock(mutex_);
    if (closed_) return;
    for (const auto& sink : options_.sinks) Guard([&] { sink->Flush(); });
  }

  void Close() {
    std::unique_lock lock(mutex_);
    // Closing runs once; later Close, Dispatch and Flush calls return early.
    if (closed_) return;
    closed_ = true;
    for (const auto& sink : options_.sinks) Guard([&] { sink->Close(); });
  }

 private:
  template <class Fn>
  static void Guard(Fn&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "log sink failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "log sink failed\n");
    }
  }

  const LoggerOptions options_;
  std::shared_mutex mutex_;
  bool closed_ = false;
};

}  // namespace detail

Failure FailureArg::ToFailure() const {
  // Sources are tried in order: a ready Failure, then an exception object, then the held
  // exception_ptr.
  if (failure_ != nullptr) return *failure_;
  if (exception_ != nullptr) return Failure::From(*exception_);
  return Failure::From(pointer_);
}

// No pipeline and a minimum above every level.
Logger::Logger() : minimum_(kOff) {}

Logger Logger::Create(LoggerOptions options) {
  Logger logger;
  logger.pipeline_ = std::make_shared<detail::Pipeline>(std::move(options));
  // The minimum is cached per Logger, so the override search runs per Create or ForCategory, not
  // per event.
  logger.minimum_ = logger.pipeline_->MinimumFor(logger.category_);
  return logger;
}

Logger Logger::ForCategory(std::string_view category) const {
  Logger logger = *this;
  logger.category_ = std::string(category);
  logger.minimum_ = pipeline_ ? pipeline_->MinimumFor(category) : kOff;
  return logger;
}

Logger Logger::WithScope(LogScope scope) const {
  Logger logger = *this;
  logger.scope_ = std::move(scope);
  return logger;
}

Logger Logger::WithProperty(std::string name, Value value) const {
  return WithScope(scope_.With(std::move(name), std::move(value)));
}

void Logger::Emit(Level level, const FailureArg* failure,
                  const MessageTemplate& t, std::span<Value> args,
                  const EventId* event_id) const {
  LogEvent event;
  event.timestamp = std::chrono::system_clock::now();
  event.level = level;
  event.category = category_;
  event.message_template = std::string(t.text);
  // Parsed on every call; the same tokens serve binding and rendering.
  const std::vector<TemplateToken> tokens = ParseTemplate(t.text);
  event.properties = BindProperties(tokens, args);
  if (event_id != nullptr) {
    AddIfAbsent(event.properties, "EventId", Value(event_id->id));
    AddIfAbsent(event.properties, "EventName", Value(event_id->name));
  }
  scope_.AppendTo(event.properties);
  if (pipeline_->caller_info()) AddCallerInfo(t.location, event.properties);
  // Holes may also name scope and caller properties ("BEGIN {Method}").
  RenderTemplate(tokens, event.properties, event.message);
  if (failure != nullptr) event.failure = failure->ToFailure();
  pipeline_->Dispatch(event);
}

void Logger::WriteText(Level level, std::string_view text,
                       std::source_location location) const {
  if (!IsEnabled(level)) return;
  LogEvent event;
  event.timestamp = std::chrono::system_clock::now();
  event.level = level;
  event.category = category_;
  event.message_template = std::string(text);
  // Plain text is both template and message; no holes are bound, so properties come only from
  // scope and caller.
  event.message = std::string(text);
  scope_.AppendTo(event.properties);
  if (pipeline_->caller_info()) AddCallerInfo(location, event.properties);
  pipeline_->Dispatch(event);
}

void Logger::Flush() const {
  if (pipeline_) pipeline_->Flush();
}

void Logger::Close() const {
  if (pipeline_) pipeline_->Close();
}

namespace {

struct GlobalSlot {
  std::mutex mutex;
  Logger logger;
};

GlobalSlot& Global() {
  static GlobalSlot slot;
  return slot;
}

}  // namespace

Logger GlobalLogger() {
  GlobalSlot& slot = Global();
  std::lock_guard lock(slot.mutex);
  // Hands out a copy under the lock; it stays usable after SetGlobalLogger replaces the slot.
  return slot.logger;
}

void SetGlobalLogger(Logger logger) {
  GlobalSlot& slot = Global();
  std::lock_guard lock(slot.mutex);
  slot.logger = std::move(logger);
}

}  // namespace quorvex::logging

#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/log_event.hpp"

namespace quorvex::logging {

// An immutable chain of properties that a request (or any unit of work)
// carries and passes down explicitly; every event written through a logger
// holding the scope gets its properties. A child made with With() inherits
// its parent's properties; a property of the child hides a parent's property
// of the same name. Copies are cheap and share the chain; a scope is safe to
// use from any thread.
class LogScope {
 public:
  LogScope() = default;  // empty

  LogScope With(std::string name, Value value) const;
  LogScope With(std::vector<Property> properties) const;

  bool empty() const { return node_ == nullptr; }
  // The innermost property named `name`, or nullptr. Valid while this scope
  // (or a copy) lives.
  const Value* Find(std::string_view name) const;
  // Appends the scope's properties, innermost first, skipping names already
  // in `out`.
  void AppendTo(std::vector<Property>& out) const;

 private:
  struct Node {
    std::shared_ptr<const Node> parent;
    std::vector<Property> properties;
  };
  explicit LogScope(std::shared_ptr<const Node> node)
      : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

}  // namespace quorvex::logging

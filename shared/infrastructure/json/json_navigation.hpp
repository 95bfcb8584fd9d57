#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/value.hpp"

namespace quorvex::shared::infrastructure::extensions {

// The kind of a value as failure messages name it: "Undefined", "Null",
// "True", "False", "Number", "String", "Array", "Object".
std::string_view ValueKindName(const json::Value& value);

// Throws InvalidOperationError for an operation that needs a value of
// kind `expected` ("Object", "Array", "String") but was given `actual`: "The
// operation needs a JSON value of kind 'Array', but the value is of kind
// 'Null'.".
[[noreturn]] void ThrowWrongKind(std::string_view expected,
                                 const json::Value& actual);

// The values of every property named exactly `name` anywhere below a root
// value, depth first in document order, a match before the matches nested
// in it. Lazy: each step does only the work up to the next match, with an
// explicit stack (no recursion, any depth). The root must outlive the range
// and its iterators and must not change while they are used; every begin()
// starts afresh from the root.
class PropertyMatches {
 public:
  class Iterator {
   public:
    using value_type = json::Value;
    using difference_type = std::ptrdiff_t;
    using reference = const json::Value&;

    Iterator() = default;
    reference operator*() const { return *current_; }
    const json::Value* operator->() const { return current_; }
    Iterator& operator++() {
      Advance();
      return *this;
    }
    void operator++(int) { Advance(); }
    friend bool operator==(const Iterator& it, std::default_sentinel_t) {
      return it.current_ == nullptr;
    }

   private:
    friend class PropertyMatches;
    struct Frame {
      const json::Value* container;
      std::size_t next;
    };
    Iterator(const json::Value& root, std::string_view name);
    void Advance();

    std::string name_;
    std::vector<Frame> stack_;
    const json::Value* current_ = nullptr;
  };

  PropertyMatches(const json::Value& root, std::string name)
      : root_(&root), name_(std::move(name)) {}

  Iterator begin() const { return Iterator(*root_, name_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  const json::Value* root_;
  std::string name_;
};

PropertyMatches FindPropertiesByName(const json::Value& value,
                                     std::string_view name);

// The property names of a path: a leading "$." is dropped, the rest split at
// every "." with empty pieces kept ("$." gives one empty name, "$" gives
// "$", "a[*]" stays one name).
std::vector<std::string> SkipRootIndicatorAndSplitPath(std::string_view path);

// The node at `names` below `node`: empty when a property on the way is
// missing or JSON null, otherwise that one node. Throws
// InvalidOperationError for a step into a value that is not an object
// and std::out_of_range for an empty `names`. The pointers live as long as
// `node` is not restructured.
std::vector<json::Value*> FindNodesByPath(json::Value& node,
                                          std::span<const std::string> names);

// The value at `names` below `value` (always exactly one). Throws
// KeyNotFoundError for a missing property, InvalidOperationError for
// a step into a value that is not an object, std::out_of_range for an empty
// `names`. The pointer lives as long as `value` is not modified.
std::vector<const json::Value*> FindElementsByPath(
    const json::Value& value, std::span<const std::string> names);

// The value's property `name` (the last of that name). Throws
// KeyNotFoundError when there is none, InvalidOperationError when
// `value` is not an object.
const json::Value& GetProperty(const json::Value& value, std::string_view name);

}  // namespace quorvex::shared::infrastructure::extensions

/*
 * Navigates parsed JSON values: it lazily finds every property with a given name anywhere in a
 * tree, splits dotted paths into property names, and walks such name lists down through nested
 * objects. ValueKindName and ThrowWrongKind build one shared wrong-kind message, used by the path
 * walkers and by GetProperty. Each PropertyMatches iterator keeps its own stack of (container,
 * next index) frames, so enumerations are independent and deep documents cause no recursion.
 * FindNodesByPath returns a mutable node and reports a missing or null step as no result.
 * FindElementsByPath goes through GetProperty and throws instead.
 */
#include "shared/infrastructure/json/json_navigation.hpp"

#include <stdexcept>

#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::shared::infrastructure::extensions {
namespace {

using exceptions::InvalidOperationError;
using exceptions::KeyNotFoundError;

// Only objects and arrays get a stack frame, since scalars have nothing below them to search.
bool IsContainer(const json::Value& value) {
  return value.is_object() || value.is_array();
}

// Both path walkers call this first, so an empty name list fails instead of returning the start
// value itself.
void RequireNames(std::span<const std::string> names) {
  if (names.empty()) {
    throw std::out_of_range("The property path holds no names.");
  }
}

}  // namespace

std::string_view ValueKindName(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kUndefined:
      return "Undefined";
    case json::Kind::kNull:
      return "Null";
    case json::Kind::kBoolean:
      // Booleans are named by their value, so messages read "True" or "False" rather than a
      // generic boolean name.
      return value.as_bool() ? "True" : "False";
    case json::Kind::kNumber:
      return "Number";
    case json::Kind::kString:
      return "String";
    case json::Kind::kArray:
      return "Array";
    case json::Kind::kObject:
      return "Object";
  }
  // Reached only for a kind value outside the enumerators handled above.
  return "Undefined";
}

void ThrowWrongKind(std::string_view expected, const json::Value& actual) {
  throw InvalidOperationError("The operation needs a JSON value of kind '" +
                              std::string(expected) +
                              "', but the value is of kind '" +
                              std::string(ValueKindName(actual)) + "'.");
}

PropertyMatches::Iterator::Iterator(const json::Value& root,
                                    std::string_view name)
    : name_(name) {
  // A scalar root leaves the stack empty, so Advance finishes at once and begin() already equals
  // the end sentinel.
  if (IsContainer(root)) stack_.push_back({&root, 0});
  // Positions on the first match immediately, so a fresh iterator is either on a value or at the
  // end.
  Advance();
}

// Resumes the depth-first walk from the top frame until it reaches the next member named name_. If
// the stack empties first, current_ stays null, and that is exactly what the end comparison tests.
void PropertyMatches::Iterator::Advance() {
  current_ = nullptr;
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    const json::Value& container = *frame.container;
    if (container.is_object()) {
      const json::Object& members = container.as_object();
      // A finished container is popped, and its parent resumes at the index saved in its own
      // frame.
      if (frame.next == members.size()) {
        stack_.pop_back();
        continue;
      }
      // The index is advanced before any push, because the push may reallocate the stack.
      const json::Member& member = members[frame.next++];
      // `frame` may dangle once the stack grows; it is not used below.
      if (IsContainer(member.value)) stack_.push_back({&member.value, 0});
      // Exact, case-sensitive comparison. Duplicate names in one object each match, in stored
      // order.
      if (member.name == name_) {
        current_ = &member.value;
        return;
      }
    } else {
      const json::Array& items = container.as_array();
      if (frame.next == items.size()) {
        stack_.pop_back();
        continue;
      }
      const json::Value& item = items[frame.next++];
      // Array items have no names, so they are only descended into, never matched.
      if (IsContainer(item)) stack_.push_back({&item, 0});
    }
  }
}

PropertyMatches FindPropertiesByName(const json::Value& value,
                                     std::string_view name) {
  // The name is copied into the range, so the caller's view of it may end after this call.
  return PropertyMatches(value, std::string(name));
}

std::vector<std::string> SkipRootIndicatorAndSplitPath(std::string_view path) {
  // Only the exact two-character prefix is removed: "$" stays a name, and "$.$.a" yields "$" and
  // "a".
  if (path.starts_with("$.")) path.remove_prefix(2);
  std::vector<std::string> names;
  while (true) {
    const std::size_t dot = path.find('.');
    // When dot is npos, substr takes the rest of the text, so the last piece is stored before the
    // loop breaks. An empty path therefore yields one empty name.
    names.emplace_back(path.substr(0, dot));
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  return names;
}

std::vector<json::Value*> FindNodesByPath(json::Value& node,
                                          std::span<const std::string> names) {
  RequireNames(names);
  json::Value* current = &node;
  for (const std::string& name : names) {
    // Only the starting node can be null here, because a null reached later ends the walk at the
    // check below.
    if (!current->is_object()) ThrowWrongKind("Object", *current);
    json::Value* next = current->Find(name);
    // A missing step and a null step give the same empty result. This includes a null final value.
    if (next == nullptr || next->is_null()) return {};
    current = next;
  }
  return {current};
}

std::vector<const json::Value*> FindElementsByPath(
    const json::Value& value, std::span<const std::string> names) {
  RequireNames(names);
  const json::Value* current = &value;
  // A missing property throws here instead of ending the walk, while a null final value is
  // returned as it is.
  for (const std::string& name : names) current = &GetProperty(*current, name);
  return {current};
}

const json::Value& GetProperty(const json::Value& value,
                               std::string_view name) {
  if (!value.is_object()) ThrowWrongKind("Object", value);
  const json::Value* property = value.Find(name);
  // The error carries no key name, so callers cannot tell which step failed.
  if (property == nullptr) throw KeyNotFoundError();
  return *property;
}

}  // namespace quorvex::shared::infrastructure::extensions

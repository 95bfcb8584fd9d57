/*
 * Keeps scope properties as a chain of shared, immutable nodes: With makes a new node pointing at
 * the current one, so children share their parent's chain and never copy it. Find and AppendTo
 * walk from the innermost node outward, so an inner name hides an outer one.
 */
#include "platform/logging/scope.hpp"

#include <algorithm>

namespace quorvex::logging {
namespace {

bool Contains(const std::vector<Property>& properties, std::string_view name) {
  return std::any_of(properties.begin(), properties.end(),
                     [&](const Property& p) { return p.name == name; });
}

}  // namespace

LogScope LogScope::With(std::string name, Value value) const {
  std::vector<Property> properties;
  properties.push_back(Property{std::move(name), std::move(value)});
  return With(std::move(properties));
}

LogScope LogScope::With(std::vector<Property> properties) const {
  return LogScope(
      std::make_shared<const Node>(Node{node_, std::move(properties)}));
}

const Value* LogScope::Find(std::string_view name) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    for (const Property& p : n->properties) {
      if (p.name == name) return &p.value;
    }
  }
  return nullptr;
}

// Names already in out win, and within one node the first of a repeated name wins.
void LogScope::AppendTo(std::vector<Property>& out) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    for (const Property& p : n->properties) {
      if (!Contains(out, p.name)) out.push_back(p);
    }
  }
}

}  // namespace quorvex::logging

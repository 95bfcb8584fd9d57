#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "domain/entity_instance.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"

namespace quorvex::application::services {

// The stored version a reference node names.
struct ReferenceTarget {
  Uuid id{};
  Uuid version{};

  friend bool operator==(const ReferenceTarget&,
                         const ReferenceTarget&) = default;
};

// Reads the reference node at `path` ("$." and names separated by ".";
// nothing else is path syntax) in `payload`: an object whose "id" and
// "version" are UUIDs in the 36-character form. Throws KeyNotFoundError
// for a missing property on the way or a missing "id" or "version",
// InvalidOperationError for a step into or a node that is not an object
// and for an "id" or "version" that is not a string, UuidFormatError for a
// text that is not a UUID of that form.
ReferenceTarget ReadReferenceTarget(const json::Value& payload,
                                    std::string_view path);

// {"id": <entity id>, "version": <version>, "payload": <payload>} of
// `referenced`, in this member order, ids in the lower-case 36-character
// form.
json::Value WrapReferencedInstance(
    const domains::entities::EntityInstance& referenced);

// Replaces the node at `path` in `tree` by `value`; nothing happens when a
// property on the way is missing or JSON null.
void ReplaceReference(json::Value& tree, std::string_view path,
                      json::Value value);

// The instances whose references are being expanded, outermost first. A
// reference to one of them, or one reached deeper than kMaxDepth, is left
// as it is stored: cycles between instances end, and long chains are
// bounded.
class ExpansionChain {
 public:
  static constexpr std::size_t kMaxDepth = 10;
  // The deepest an expanded payload nests: the payload and each referenced
  // payload were read within the reader's limit, and every expansion below
  // the backstop puts one of them, wrapped once, in place of a node of the
  // payload above it.
  static constexpr std::size_t kMaxExpandedDepth =
      (kMaxDepth + 1) * (json::kMaxReadDepth + 1);

  // True when `target` may be expanded below the current chain.
  bool Allows(const ReferenceTarget& target) const;
  void Push(const ReferenceTarget& target) { chain_.push_back(target); }
  void Pop() { chain_.pop_back(); }

 private:
  std::vector<ReferenceTarget> chain_;
};

}  // namespace quorvex::application::services

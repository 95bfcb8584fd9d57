#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jsonschema/dialect.hpp"
#include "jsonschema/document.hpp"
#include "platform/json/value.hpp"

namespace quorvex::jsonschema::internal {

// Keyword families a dialect (or a custom meta-schema's "$vocabulary")
// switches on.
enum Vocabulary : std::uint32_t {
  kCore = 1u << 0,
  kApplicator = 1u << 1,
  kUnevaluated = 1u << 2,
  kValidation = 1u << 3,
  kFormat = 1u << 4,
  kContent = 1u << 5,
  kMetaData = 1u << 6,
  kAllVocabularies = 0x7f,
};

struct DialectSpec {
  Dialect dialect = Dialect::kDraft202012;
  std::uint32_t vocabularies = kAllVocabularies;
  bool Has(std::uint32_t v) const { return (vocabularies & v) != 0; }
  bool AtLeast(Dialect d) const { return dialect >= d; }
};

class Evaluator;
struct Node;

// A set of small indexes: those below 64 live in one inline word, the
// rest in words on the heap, so that ordinary objects and arrays cost no
// allocation.
class IndexSet {
 public:
  void Insert(std::size_t i) {
    if (i < kWordBits) {
      inline_ |= std::uint64_t{1} << i;
      return;
    }
    std::size_t word = i / kWordBits - 1;
    if (spill_.size() <= word) spill_.resize(word + 1);
    spill_[word] |= std::uint64_t{1} << (i % kWordBits);
  }
  bool Contains(std::size_t i) const {
    if (i < kWordBits) return (inline_ >> i) & 1;
    std::size_t word = i / kWordBits - 1;
    return word < spill_.size() && ((spill_[word] >> (i % kWordBits)) & 1);
  }
  // Inserts 0 to n - 1.
  void InsertAll(std::size_t n) {
    inline_ |= n >= kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    for (std::size_t i = kWordBits; i < n; ++i) Insert(i);
  }
  void Merge(const IndexSet& other) {
    inline_ |= other.inline_;
    if (spill_.size() < other.spill_.size()) spill_.resize(other.spill_.size());
    for (std::size_t w = 0; w < other.spill_.size(); ++w)
      spill_[w] |= other.spill_[w];
  }

 private:
  static constexpr std::size_t kWordBits = 64;
  std::uint64_t inline_ = 0;
  std::vector<std::uint64_t> spill_;  // word w holds 64 * (w + 1) onwards
};

// Evaluated members and items of one instance, collected for
// "unevaluatedProperties" and "unevaluatedItems". Only nodes that hold one
// of those keywords create this; everything else passes it along.
struct Annotations {
  IndexSet properties;  // by member index
  std::size_t item_prefix = 0;
  bool all_items = false;
  IndexSet items;  // by index, beyond the prefix

  void MarkProperty(std::size_t i) { properties.Insert(i); }
  bool PropertyEvaluated(std::size_t i) const { return properties.Contains(i); }
  void MarkItem(std::size_t i) { items.Insert(i); }
  bool ItemEvaluated(std::size_t i) const {
    return all_items || i < item_prefix || items.Contains(i);
  }
  void Merge(const Annotations& other) {
    properties.Merge(other.properties);
    item_prefix = std::max(item_prefix, other.item_prefix);
    all_items = all_items || other.all_items;
    items.Merge(other.items);
  }
};

// One compiled keyword (or a group of keywords that share their work, such
// as "properties" with "patternProperties" and "additionalProperties").
// Keywords are immutable and only read during evaluation.
class Keyword {
 public:
  virtual ~Keyword() = default;
  // Evaluates against `instance`; `annotations` is null unless an
  // enclosing node collects evaluated members or items of this instance.
  virtual bool Evaluate(Evaluator& ev, const json::Value& instance,
                        Annotations* annotations) const = 0;
};

// A schema resource at run time: the dynamic scope is a stack of these.
struct Resource {
  bool recursive_anchor = false;
  std::vector<std::pair<std::string, const Node*>> dynamic_anchors;
  const Node* root = nullptr;

  const Node* FindDynamicAnchor(std::string_view name) const {
    for (const auto& [anchor, node] : dynamic_anchors) {
      if (anchor == name) return node;
    }
    return nullptr;
  }
};

// A compiled schema (object or boolean). Nodes reference each other freely,
// cycles included; all of them are owned by one CompiledSchema.
struct Node {
  const Resource* resource = nullptr;
  std::optional<bool> constant;  // set for boolean schemas
  std::vector<std::unique_ptr<const Keyword>> keywords;
  // What flag mode runs instead: the same keywords, except where several
  // are folded into one that reaches the same verdict with less work (but
  // could not report the same errors in the same order).
  std::vector<const Keyword*> flag_keywords;
  std::vector<std::unique_ptr<const Keyword>> flag_only_keywords;
  bool tracks_properties = false;  // holds "unevaluatedProperties"
  bool tracks_items = false;       // holds "unevaluatedItems"
  // Only assertions, no subschemas: evaluating it neither enters the
  // dynamic scope nor nests.
  bool leaf = false;
  // Neither boolean, nor a leaf, nor collecting evaluated members or items:
  // the node entry of most subschemas, tested at once.
  bool plain = false;
  DialectSpec dialect;
  // What an object that passes must hold, when the schema (or the one its
  // "$ref" names) requires a member whose subschema is a string "const":
  // that member, with that value. "oneOf" skips branches an object cannot
  // pass on this account. Null when unknown.
  std::string_view tag_name;
  const std::string* tag_value = nullptr;
  // What the tag is derived from, recorded while compiling.
  const json::Value* const_value = nullptr;       // "const"
  const json::Value* required_value = nullptr;    // "required"
  const json::Value* properties_value = nullptr;  // "properties"
  const Node* ref_target = nullptr;               // a static "$ref"
  // For a node whose only keyword is a static "$ref": the node at the end of
  // that chain of references, which flag mode evaluates in its place when
  // no reference reads the dynamic scope. Null otherwise, and for chains
  // that loop.
  const Node* forward = nullptr;
  // For a node that only applies a leaf subschema to one member
  // ({"properties": {"kind": {"const": "a"}}}, with or without that member
  // required): the member and the subschema, which flag mode checks in
  // place. Null otherwise.
  std::string_view select_name;
  const Node* select_value = nullptr;
  bool select_required = false;
  // Set while compiling for a node whose flag mode reduces to one member
  // check of that shape; select_value is set from it once every node is
  // filled, when the subschema is known to be a leaf.
  const Node* single_property = nullptr;

  bool IsFalse() const { return constant.has_value() && !*constant; }
};

// Everything one Schema::Compile produced, owned together.
struct CompiledSchema {
  std::vector<std::shared_ptr<const Document>> documents;
  std::deque<Node> nodes;
  std::deque<Resource> resources;
  const Node* root = nullptr;
  // Some reference picks its target from the dynamic scope; without one the
  // evaluator need not keep that scope.
  bool dynamic_scope = false;
  // No chain of subschemas applied to the same value leads back to where it
  // started, so no reference can loop.
  bool loop_free = false;
};

}  // namespace quorvex::jsonschema::internal

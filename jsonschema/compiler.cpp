/*
 * Compiles a parsed schema document into the nodes and resources of a CompiledSchema. GetNode
 * registers each schema value once and queues it. CompileDocument then fills queued nodes one at a
 * time. The keyword families called from FillKeywords reach back through Subschema and Resolve,
 * which queue further nodes. Find locates referenced values by base URI and walks JSON Pointer
 * fragments. Once the queue drains, dynamic names are checked, shortcuts are set, deferred steps
 * run, and the in-place edges are tested for cycles. current_ holds the position being filled, and
 * Fail reads it to name the base URI in its message.
 */
#include "jsonschema/compiler.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "jsonschema/decimal.hpp"
#include "jsonschema/instance.hpp"
#include "jsonschema/uri.hpp"

namespace quorvex::jsonschema::internal {
namespace {

// Bound on how many meta-schemas DialectOf follows through their "$schema" before failing, so a
// cycle of meta-schemas cannot recurse without end.
constexpr int kMaxMetaSchemaChain = 8;

// Pairs a vocabulary URI with the bits it adds to DialectSpec::vocabularies.
struct VocabularyName {
  std::string_view uri;
  std::uint32_t bits;
};

// The table lists no separate unevaluated vocabulary for 2019-09, so its applicator entry also
// carries kUnevaluated. Both the format-annotation and format-assertion entries map to kFormat.
constexpr VocabularyName kVocabularies[] = {
    {"https://json-schema.org/draft/2019-09/vocab/core", kCore},
    {"https://json-schema.org/draft/2019-09/vocab/applicator",
     kApplicator | kUnevaluated},
    {"https://json-schema.org/draft/2019-09/vocab/validation", kValidation},
    {"https://json-schema.org/draft/2019-09/vocab/meta-data", kMetaData},
    {"https://json-schema.org/draft/2019-09/vocab/format", kFormat},
    {"https://json-schema.org/draft/2019-09/vocab/content", kContent},
    {"https://json-schema.org/draft/2020-12/vocab/core", kCore},
    {"https://json-schema.org/draft/2020-12/vocab/applicator", kApplicator},
    {"https://json-schema.org/draft/2020-12/vocab/unevaluated", kUnevaluated},
    {"https://json-schema.org/draft/2020-12/vocab/validation", kValidation},
    {"https://json-schema.org/draft/2020-12/vocab/meta-data", kMetaData},
    {"https://json-schema.org/draft/2020-12/vocab/format-annotation", kFormat},
    {"https://json-schema.org/draft/2020-12/vocab/format-assertion", kFormat},
    {"https://json-schema.org/draft/2020-12/vocab/content", kContent},
    {"https://json-schema.org/draft/next/vocab/core", kCore},
    {"https://json-schema.org/draft/next/vocab/applicator", kApplicator},
    {"https://json-schema.org/draft/next/vocab/unevaluated", kUnevaluated},
    {"https://json-schema.org/draft/next/vocab/validation", kValidation},
    {"https://json-schema.org/draft/next/vocab/meta-data", kMetaData},
    {"https://json-schema.org/draft/next/vocab/format-annotation", kFormat},
    {"https://json-schema.org/draft/next/vocab/format-assertion", kFormat},
    {"https://json-schema.org/draft/next/vocab/content", kContent},
};

}  // namespace

// Setting local_ first lets FindBase resolve this document's own identifiers before any registry.
// GetNode only queues, so a reference cycle finds the existing node instead of recursing. The
// steps after the loop need every node filled, because FindShortcuts reads the const_value and
// ref_target of other nodes.
const Node* Compiler::CompileDocument(
    std::shared_ptr<const Document> document) {
  local_ = document;
  local_entry_.document = document;
  const Document* doc = Use(document);
  const ResourceInfo* info = doc->contexts.at(&doc->root);
  Node* root = GetNode(&doc->root, doc, info);
  // Fill can push more pending nodes, so the loop runs until no subschema or reference target is
  // left unfilled.
  while (!queue_.empty()) {
    // Copied before pop_front, which destroys the front element.
    Pending next = queue_.front();
    queue_.pop_front();
    Fill(next);
  }
  CheckDynamicNames();
  FindShortcuts();
  for (const auto& step : after_compiling_) step();
  // loop_free is false when any reference uses the dynamic scope, or when in-place edges form a
  // cycle, e.g. a schema whose "allOf" holds a "$ref" back to that schema.
  out_.loop_free = !out_.dynamic_scope && !InPlaceCycle();
  return root;
}

// Iterative depth-first search over in_place_ edges. Each path entry keeps a node and the index of
// its next outgoing edge. Reaching a node still in state 1 means it is on the current path, so
// there is a cycle. Example: with edges A→B and B→A, starting at A pushes B, and B's edge reaches
// A in state 1, so the answer is true.
bool Compiler::InPlaceCycle() const {
  std::unordered_map<const Node*, std::vector<const Node*>> edges;
  for (const auto& [from, to] : in_place_) edges[from].push_back(to);
  // Depth first, without recursion: 1 while on the path, 2 when done.
  std::unordered_map<const Node*, int> state;
  // Only nodes with outgoing edges start a search. A node without edges is marked done as soon as
  // it is reached.
  for (const auto& [start, unused] : edges) {
    if (state[start] != 0) continue;
    std::vector<std::pair<const Node*, std::size_t>> path{{start, 0}};
    state[start] = 1;
    while (!path.empty()) {
      // node and next refer into path and are used only before emplace_back, which may reallocate
      // the vector; the next iteration re-reads path.back().
      auto& [node, next] = path.back();
      auto it = edges.find(node);
      if (it == edges.end() || next == it->second.size()) {
        state[node] = 2;
        path.pop_back();
        continue;
      }
      const Node* to = it->second[next++];
      int& s = state[to];
      // A node in state 2 was fully explored without finding a cycle, so it is passed over.
      if (s == 1) return true;
      if (s == 0) {
        s = 1;
        path.emplace_back(to, 0);
      }
    }
  }
  return false;
}

void Compiler::FindShortcuts() {
  // Bound on hops through chains of references, so a cycle of ref-only nodes ends the walk.
  constexpr int kMaxChain = 16;
  // Tags: for a node with both "required" and "properties", the first required name whose property
  // subschema has a string const becomes the tag. For example, required ["kind"] with properties
  // {"kind": {"const": "circle"}} gives tag_name "kind" and tag_value "circle".
  for (Node& node : out_.nodes) {
    if (node.required_value == nullptr || node.properties_value == nullptr)
      continue;
    for (const json::Value& name : node.required_value->as_array()) {
      const json::Value* sub = node.properties_value->Find(name.as_string());
      if (sub == nullptr) continue;
      // Only property subschemas already compiled into nodes can supply a tag; nodes_ maps schema
      // values to their nodes.
      auto it = nodes_.find(sub);
      if (it == nodes_.end()) continue;
      const json::Value* value = it->second->const_value;
      if (value == nullptr || !value->is_string()) continue;
      node.tag_name = name.as_string();
      node.tag_value = &value->as_string();
      break;
    }
  }
  // Ref-only means the node has a reference target and no keyword besides a single one.
  auto ref_only = [](const Node* n) {
    return n->ref_target != nullptr && n->keywords.size() == 1;
  };
  // forward is set to the first node along the reference chain that is not itself ref-only. If the
  // chain runs past kMaxChain hops or reaches a null target, forward is not set here.
  for (Node& node : out_.nodes) {
    if (!ref_only(&node)) continue;
    const Node* target = node.ref_target;
    for (int hop = 0; target != nullptr && hop < kMaxChain; ++hop) {
      if (!ref_only(target)) {
        node.forward = target;
        break;
      }
      target = target->ref_target;
    }
  }
  // select_value is set when the node has exactly one flag keyword and its single_property
  // subschema is a leaf or the true schema.
  for (Node& node : out_.nodes) {
    // A true schema checks nothing: as a leaf without keywords.
    const Node* value = node.single_property;
    if (value != nullptr && (value->leaf || value->constant == true) &&
        node.flag_keywords.size() == 1)
      node.select_value = value;
  }
  // A node passes only when its reference's target does, so it inherits
  // the target's tag (through a bounded chain of references).
  for (Node& node : out_.nodes) {
    // The walk stops as soon as tag_value is set, so a node with its own tag keeps it. Copying
    // from an untagged target leaves tag_value null and continues to that target's reference, for
    // at most kMaxChain hops.
    const Node* target = node.ref_target;
    for (int hop = 0;
         node.tag_value == nullptr && target != nullptr && hop < kMaxChain;
         ++hop) {
      node.tag_name = target->tag_name;
      node.tag_value = target->tag_value;
      target = target->ref_target;
    }
  }
}

// Records each document once in out_.documents, so the compiled schema holds shared ownership of
// every document its nodes point into. used_ detects repeats by address.
const Document* Compiler::Use(const std::shared_ptr<const Document>& document) {
  if (used_.insert(document.get()).second) out_.documents.push_back(document);
  return document.get();
}

// Each schema value gets one node, keyed by the value's address, so a value reached twice or
// through a cycle shares its node. New nodes are queued empty and filled later by Fill.
Node* Compiler::GetNode(const json::Value* value, const Document* document,
                        const ResourceInfo* info) {
  if (auto it = nodes_.find(value); it != nodes_.end()) return it->second;
  Node* node = &out_.nodes.emplace_back();
  nodes_.emplace(value, node);
  queue_.push_back({node, value, document, info});
  return node;
}

// Resets the per-node state that keyword families write, then builds flag_keywords in keyword
// order. Each keyword is swapped for its registered replacement, or left out when the replacement
// is null.
void Compiler::Fill(const Pending& pending) {
  current_ = pending;
  flag_replacements_.clear();
  required_keyword_ = nullptr;
  FillKeywords(pending);
  Node& node = *pending.node;
  node.plain = !node.constant && !node.leaf && !node.tracks_properties &&
               !node.tracks_items;
  for (const auto& keyword : node.keywords) {
    auto replaced =
        std::find_if(flag_replacements_.begin(), flag_replacements_.end(),
                     [&](const auto& r) { return r.first == keyword.get(); });
    if (replaced == flag_replacements_.end()) {
      node.flag_keywords.push_back(keyword.get());
    } else if (replaced->second != nullptr) {
      node.flag_keywords.push_back(replaced->second.get());
      // Ownership of the replacement moves to the node, which keeps the pointer stored in
      // flag_keywords alive.
      node.flag_only_keywords.push_back(std::move(replaced->second));
    }
  }
}

void Compiler::ReplaceInFlagMode(const Keyword* original,
                                 std::unique_ptr<const Keyword> replacement) {
  flag_replacements_.emplace_back(original, std::move(replacement));
}

// A boolean schema sets only constant. An object schema runs the keyword families in this order.
// Keywords appended before the reference family count as assertions, so leaf means that the
// reference, applicator and unevaluated families added nothing.
void Compiler::FillKeywords(const Pending& pending) {
  Node& node = *pending.node;
  const json::Value& value = *pending.value;
  // The dialect comes from the resource's meta-schema URI, so all nodes of one resource share it.
  node.dialect = DialectOf(pending.info->meta);
  node.resource = GetResource(pending.document, pending.info);
  if (value.is_bool()) {
    node.constant = value.as_bool();
    return;
  }
  if (!value.is_object()) {
    Fail("", "a schema must be an object or a boolean, not " +
                 std::string(TypeOf(value)));
  }
  // This path returns before leaf is computed, and only the reference family adds keywords.
  if (node.dialect.dialect <= Dialect::kDraft7 &&
      value.Find("$ref") != nullptr) {
    // Drafts 6 and 7 ignore every keyword beside "$ref".
    CompileReferenceKeywords(*this, node);
    return;
  }
  CompileValidationKeywords(*this, node);
  CompileContentKeywords(*this, node);
  const std::size_t assertions = node.keywords.size();
  CompileReferenceKeywords(*this, node);
  CompileApplicatorKeywords(*this, node);
  CompileUnevaluatedKeywords(*this, node);
  node.leaf = node.keywords.size() == assertions;
}

// Keeps one Resource per ResourceInfo. The resource is registered in resources_ before its root
// and dynamic anchor targets are queued. An anchor value without a context of its own uses the
// resource's info.
const Resource* Compiler::GetResource(const Document* document,
                                      const ResourceInfo* info) {
  if (auto it = resources_.find(info); it != resources_.end())
    return it->second;
  Resource* resource = &out_.resources.emplace_back();
  resources_.emplace(info, resource);
  resource->recursive_anchor = info->recursive_anchor;
  resource->root = GetNode(info->root, document, info);
  for (const auto& [name, value] : info->dynamic_anchors) {
    auto ctx = document->contexts.find(value);
    resource->dynamic_anchors.emplace_back(
        name, GetNode(value, document,
                      ctx == document->contexts.end() ? info : ctx->second));
  }
  return resource;
}

// Memoized in dialects_, so only successful results are stored, because Fail throws. A builtin URI
// gives its dialect directly. Otherwise the meta-schema's own "$schema" is followed, up to
// kMaxMetaSchemaChain levels, and the dialect where the chain ends is inherited. Example: a custom
// meta-schema whose "$schema" names a builtin dialect URI gets that dialect at depth 1.
DialectSpec Compiler::DialectOf(const std::string& meta, int depth) {
  if (auto it = dialects_.find(meta); it != dialects_.end()) return it->second;
  DialectSpec spec;
  if (auto builtin = DialectFromUri(meta)) {
    spec.dialect = *builtin;
  } else {
    if (depth >= kMaxMetaSchemaChain)
      Fail("$schema", "the meta-schema chain of \"" + meta +
                          "\" does not end in a supported dialect");
    Found found;
    std::string canonical;
    try {
      canonical = CanonicalUri(meta);
    } catch (const std::invalid_argument&) {
      Fail("$schema", "\"" + meta + "\" is not a supported dialect");
    }
    if (!Find(canonical, found) || !found.value->is_object()) {
      Fail("$schema", "\"" + meta + "\" is not a supported dialect");
    }
    const json::Value* parent = found.value->Find("$schema");
    if (parent == nullptr || !parent->is_string())
      Fail("$schema", "meta-schema \"" + meta + "\" has no \"$schema\"");
    spec = DialectOf(parent->as_string(), depth + 1);
    const json::Value* vocabulary = found.value->Find("$vocabulary");
    // From 2019-09 on, a "$vocabulary" object replaces the inherited vocabulary bits. The set
    // starts from kCore and adds the bits of every listed known URI, whether it is marked true or
    // false. An unknown URI marked true fails, and an unknown one marked false is skipped.
    if (spec.dialect >= Dialect::kDraft201909 && vocabulary != nullptr &&
        vocabulary->is_object()) {
      spec.vocabularies = kCore;
      for (const auto& member : vocabulary->as_object()) {
        bool known = false;
        for (const auto& v : kVocabularies) {
          if (v.uri == member.name) {
            spec.vocabularies |= v.bits;
            known = true;
          }
        }
        if (!known && member.value.is_bool() && member.value.as_bool()) {
          Fail("$vocabulary",
               "required vocabulary \"" + member.name + "\" is not supported");
        }
      }
    }
  }
  dialects_.emplace(meta, spec);
  return spec;
}

// Looks in the compiled document's identifiers first, then the builtin registry, then registry_. A
// local hit returns local_entry_, whose value each local lookup overwrites.
const RegistryEntry* Compiler::FindBase(const std::string& key) {
  if (local_ && local_->identifiers.count(key) != 0) {
    local_entry_.value = local_->identifiers.at(key);
    return &local_entry_;
  }
  if (const RegistryEntry* e = RegistryAccess::Get(BuiltinRegistry()).Find(key))
    return e;
  return RegistryAccess::Get(registry_).Find(key);
}

// A plain-name fragment is looked up whole, as base#name. An empty or pointer fragment looks up
// the base, then walks the tokens. info tracks the innermost resource context met along the walk.
bool Compiler::Find(const std::string& uri, Found& found) {
  UriParts parts = SplitFragment(uri);
  const RegistryEntry* entry = nullptr;
  const json::Value* value = nullptr;
  if (!parts.fragment.empty() && parts.fragment[0] != '/') {
    entry = FindBase(parts.base + "#" + parts.fragment);
    if (entry == nullptr) return false;
    value = entry->value;
  } else {
    entry = FindBase(parts.base);
    if (entry == nullptr) return false;
    value = entry->value;
  }
  const Document* document = Use(entry->document);
  auto context_of = [&](const json::Value* v) -> const ResourceInfo* {
    auto it = document->contexts.find(v);
    return it == document->contexts.end() ? nullptr : it->second;
  };
  const ResourceInfo* info = context_of(value);
  if (!parts.fragment.empty() && parts.fragment[0] == '/') {
    std::vector<std::string> tokens;
    if (!ParsePointer(parts.fragment, tokens)) return false;
    for (const auto& token : tokens) {
      if (value->is_object()) {
        value = value->Find(token);
      } else if (value->is_array()) {
        std::size_t index = 0;
        // Array tokens must be decimal without leading zeros, except "0" itself. Digit
        // accumulation stops once index reaches 2^40, so index cannot overflow, and such a token
        // fails. Examples: "07" and "" give null, while "12" selects element 12 when the array has
        // more than 12 elements.
        bool digits = !token.empty() && (token == "0" || token[0] != '0');
        for (char ch : token) {
          digits = digits && ch >= '0' && ch <= '9' &&
                   index < (std::size_t{1} << 40);
          if (digits) index = index * 10 + static_cast<std::size_t>(ch - '0');
        }
        value = digits && index < value->as_array().size()
                    ? &value->as_array()[index]
                    : nullptr;
      } else {
        value = nullptr;
      }
      if (value == nullptr) return false;
      if (const ResourceInfo* inner = context_of(value)) info = inner;
    }
  }
  // A value with no resource context on its path takes the document's first resource.
  if (info == nullptr) info = &document->resources.front();
  found = {document, value, info};
  return true;
}

// The node is queued under the value's own resource context if it has one, else under the current
// one. Keywords in kInPlace apply the subschema to the same instance value, so they record an edge
// that InPlaceCycle examines.
const Node* Compiler::Subschema(std::string_view keyword,
                                const json::Value& value) {
  if (!value.is_object() && !value.is_bool()) {
    Fail(keyword, "expected a schema (object or boolean) but found " +
                      std::string(TypeOf(value)));
  }
  auto it = current_.document->contexts.find(&value);
  const ResourceInfo* info =
      it == current_.document->contexts.end() ? current_.info : it->second;
  Node* node = GetNode(&value, current_.document, info);
  constexpr std::string_view kInPlace[] = {
      "allOf",        "anyOf",
      "oneOf",        "not",
      "if",           "then",
      "else",         "dependentSchemas",
      "dependencies", "propertyDependencies"};
  if (std::find(std::begin(kInPlace), std::end(kInPlace), keyword) !=
      std::end(kInPlace))
    in_place_.emplace_back(current_.node, node);
  return node;
}

Compiler::Target Compiler::ResolveReference(std::string_view keyword,
                                            std::string_view reference) {
  return Resolve(keyword, reference, false);
}

Compiler::Target Compiler::ResolveDynamicReference(std::string_view keyword,
                                                   std::string_view reference) {
  return Resolve(keyword, reference, true);
}

// A plain-name fragment is kept as target.anchor. If a dynamic reference's full URI is not found
// but its base is, the node stays null and the name is recorded for CheckDynamicNames. Every
// resolved target adds an in-place edge from the current node.
Compiler::Target Compiler::Resolve(std::string_view keyword,
                                   std::string_view reference, bool dynamic) {
  std::string uri;
  try {
    uri = ResolveUri(current_.info->base, reference);
  } catch (const std::invalid_argument&) {
    Fail(keyword,
         "\"" + std::string(reference) + "\" is not a valid URI reference");
  }
  Target target;
  UriParts parts = SplitFragment(uri);
  if (!parts.fragment.empty() && parts.fragment[0] != '/')
    target.anchor = parts.fragment;
  Found found;
  if (!Find(uri, found)) {
    if (dynamic && !target.anchor.empty() && Find(parts.base, found)) {
      dynamic_names_.push_back({current_, keyword, reference, target.anchor});
      return target;
    }
    Fail(keyword, "\"" + std::string(reference) + "\" names no known schema (" +
                      uri + ")");
  }
  if (!found.value->is_object() && !found.value->is_bool()) {
    Fail(keyword, "\"" + std::string(reference) + "\" does not name a schema");
  }
  target.node = GetNode(found.value, found.document, found.info);
  in_place_.emplace_back(current_.node, target.node);
  // True only when the target itself declares that name, e.g. "#meta" reaching a schema with
  // "$dynamicAnchor": "meta".
  if (!target.anchor.empty()) {
    const json::Value* anchor = found.value->Find("$dynamicAnchor");
    target.dynamic_anchor = anchor != nullptr && anchor->is_string() &&
                            anchor->as_string() == target.anchor;
  }
  return target;
}

// Runs after all nodes are filled, when out_.resources holds every compiled resource; a name
// passes if any resource declares it. current_ is reset to the recorded position so that Fail
// names the base where the reference appeared.
void Compiler::CheckDynamicNames() {
  for (const DynamicName& entry : dynamic_names_) {
    bool declared = false;
    for (const Resource& resource : out_.resources) {
      declared = declared || resource.FindDynamicAnchor(entry.name) != nullptr;
    }
    if (!declared) {
      current_ = entry.where;
      std::string problem = "\"";
      problem += entry.reference;
      problem += "\" names no \"$dynamicAnchor\" of the schema";
      Fail(entry.keyword, problem);
    }
  }
}

// Builds "Invalid schema", then ' in "<base>"' unless the base is empty or anonymous, then ':
// keyword "<keyword>"' if a keyword is given, then ": " and the problem, ending with a period.
void Compiler::Fail(std::string_view keyword, std::string_view problem) const {
  std::string where =
      current_.info != nullptr ? current_.info->base : std::string();
  std::string message = "Invalid schema";
  if (!where.empty() && where != kAnonymousBase) {
    message += " in \"" + where + "\"";
  }
  if (!keyword.empty()) message += ": keyword \"" + std::string(keyword) + "\"";
  message += ": ";
  message += problem;
  message += ".";
  throw SchemaReadError(message);
}

// Any number that Decimal::ToCount accepts passes, and values beyond the uint64 range saturate at
// its maximum. A non-number, a negative value or a non-integer fails.
std::uint64_t ReadCount(Compiler& c, std::string_view keyword,
                        const json::Value& value) {
  std::uint64_t count = 0;
  if (!value.is_number() || !Decimal(value.as_number().text()).ToCount(count)) {
    c.Fail(keyword,
           "expected a non-negative integer but found " + Describe(value));
  }
  return count;
}

}  // namespace quorvex::jsonschema::internal

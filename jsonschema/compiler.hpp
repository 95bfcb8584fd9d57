#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jsonschema/compiled.hpp"
#include "jsonschema/registry_impl.hpp"

namespace quorvex::jsonschema::internal {

// Turns documents into nodes. Nodes are created on first mention and
// filled from a work queue, so references (cycles included) never recurse
// into the compiler. The keyword families (keywords.hpp) read the schema
// object being filled through schema() and call back for subschemas and
// references. Lives for one Schema::Compile.
class Compiler {
 public:
  Compiler(const SchemaRegistry& registry, CompiledSchema& out)
      : registry_(registry), out_(out) {}

  // Compiles everything reachable from the root of `document`.
  const Node* CompileDocument(std::shared_ptr<const Document> document);

  // --- for keyword families, while a node is being filled ---
  const json::Value& schema() const { return *current_.value; }
  const DialectSpec& dialect() const { return current_.node->dialect; }
  // The subschema `value`, which lies under `keyword` of the current schema.
  const Node* Subschema(std::string_view keyword, const json::Value& value);
  struct Target {
    // Null only from ResolveDynamicReference.
    const Node* node = nullptr;
    // The fragment of the reference when it is a plain name.
    std::string anchor;
    // The target declares `anchor` as its "$dynamicAnchor".
    bool dynamic_anchor = false;
  };
  // Resolves `reference` against the current base URI; fails unless it names
  // a schema.
  Target ResolveReference(std::string_view keyword, std::string_view reference);
  // Like ResolveReference, except that a plain-name fragment the resource
  // does not declare leaves the node null: the dynamic scope alone then
  // supplies the target. The name must be a "$dynamicAnchor" of some
  // resource of the compiled schema, which is checked once everything is
  // compiled.
  Target ResolveDynamicReference(std::string_view keyword,
                                 std::string_view reference);
  [[noreturn]] void Fail(std::string_view keyword,
                         std::string_view problem) const;
  // Marks the schema as holding a reference resolved in the dynamic scope.
  void UseDynamicScope() { out_.dynamic_scope = true; }
  // Flag mode runs `replacement` in place of `original`, a keyword of the
  // current node; a null replacement drops it (its check is folded into
  // another).
  void ReplaceInFlagMode(const Keyword* original,
                         std::unique_ptr<const Keyword> replacement);
  // Runs `step` once every node is filled and its shortcuts are set, for
  // flag-mode forms that depend on the subschemas.
  void AfterCompiling(std::function<void()> step) {
    after_compiling_.push_back(std::move(step));
  }
  // Some reference reads the dynamic scope (known after compiling).
  bool uses_dynamic_scope() const { return out_.dynamic_scope; }
  // The "required" keyword of the current node, once compiled; else null.
  const Keyword* required_keyword() const { return required_keyword_; }
  void set_required_keyword(const Keyword* k) { required_keyword_ = k; }

 private:
  struct Pending {
    Node* node = nullptr;
    const json::Value* value = nullptr;
    const Document* document = nullptr;
    const ResourceInfo* info = nullptr;
  };
  struct Found {
    const Document* document = nullptr;
    const json::Value* value = nullptr;
    const ResourceInfo* info = nullptr;
  };

  Node* GetNode(const json::Value* value, const Document* document,
                const ResourceInfo* info);
  void Fill(const Pending& pending);
  void FillKeywords(const Pending& pending);
  const Resource* GetResource(const Document* document,
                              const ResourceInfo* info);
  DialectSpec DialectOf(const std::string& meta, int depth = 0);
  const Document* Use(const std::shared_ptr<const Document>& document);
  // The value a canonical URI (with or without fragment) names.
  bool Find(const std::string& uri, Found& found);
  const RegistryEntry* FindBase(const std::string& base);
  Target Resolve(std::string_view keyword, std::string_view reference,
                 bool dynamic);
  // Fails for a dynamic-only reference whose name no compiled resource
  // declares.
  void CheckDynamicNames();
  // Sets every node's tag and forward once all are filled.
  void FindShortcuts();
  // Whether subschemas applied to the same value (and references) can lead
  // back to where they started.
  bool InPlaceCycle() const;

  const SchemaRegistry& registry_;
  CompiledSchema& out_;
  std::shared_ptr<const Document> local_;
  std::unordered_set<const Document*> used_;
  std::unordered_map<const json::Value*, Node*> nodes_;
  std::unordered_map<const ResourceInfo*, Resource*> resources_;
  std::unordered_map<std::string, DialectSpec> dialects_;
  std::deque<Pending> queue_;
  struct DynamicName {
    Pending where;
    std::string_view keyword;
    std::string_view reference;
    std::string name;
  };
  std::vector<DynamicName> dynamic_names_;
  // Edges from a node to the subschemas and targets it applies in place.
  std::vector<std::pair<const Node*, const Node*>> in_place_;
  Pending current_;
  RegistryEntry local_entry_;
  // Of the node being filled.
  std::vector<std::pair<const Keyword*, std::unique_ptr<const Keyword>>>
      flag_replacements_;
  const Keyword* required_keyword_ = nullptr;
  std::vector<std::function<void()>> after_compiling_;
};

// Keyword families, each in its own file; each appends to `node` what the
// current schema object holds of its family.
void CompileReferenceKeywords(Compiler& c, Node& node);
void CompileValidationKeywords(Compiler& c, Node& node);
void CompileApplicatorKeywords(Compiler& c, Node& node);
void CompileUnevaluatedKeywords(Compiler& c, Node& node);
void CompileContentKeywords(Compiler& c, Node& node);

// Shared helpers of the keyword families.
std::uint64_t ReadCount(Compiler& c, std::string_view keyword,
                        const json::Value& value);

}  // namespace quorvex::jsonschema::internal

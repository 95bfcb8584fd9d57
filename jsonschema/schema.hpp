#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jsonschema/dialect.hpp"
#include "platform/json/value.hpp"

namespace quorvex::jsonschema {

namespace internal {
struct Document;
struct CompiledSchema;
struct RegistryAccess;
}  // namespace internal

// Thrown when a document cannot be read as a schema: an unsupported
// "$schema", a keyword value of the wrong shape, a pattern that does not
// compile, a "$ref" that names nothing known, or a malformed "$id". The
// message says what and where.
class SchemaReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One error raised at a result node: the keyword and a message naming the
// expected and the actual value. The texts live at least as long as the
// ResultTree.
struct ResultError {
  std::string_view keyword;
  std::string_view message;
  friend bool operator==(const ResultError&, const ResultError&) = default;
};

// A node of the detailed result tree: one evaluated subschema at one
// instance location. Only failing subschemas appear below the root, so every
// invalid node is explained by its own errors, its invalid children, or
// both. Paths are JSON Pointer texts ("" for the root, "/properties/a",
// "/a"); the evaluation path runs through "$ref" and its kin. Texts, errors
// and children belong to the ResultTree.
struct ResultNode {
  bool valid = true;
  std::string_view evaluation_path;
  std::string_view instance_location;
  std::span<const ResultError> errors;
  std::span<const ResultNode> children;
};

namespace internal {
struct ArenaBlock;
}  // namespace internal

// What Schema::Evaluate returns: the result tree, which owns its nodes and
// texts (a few blocks of memory for the whole tree). It holds no reference
// to the instance or the schema, so it may outlive both. The root, and every
// node, error and text below it, stay in place for the tree's lifetime,
// moves included; views and pointers into the tree end with it.
class ResultTree {
 public:
  ResultTree(ResultTree&& other) noexcept
      : root_(other.root_), blocks_(std::exchange(other.blocks_, nullptr)) {}
  ResultTree& operator=(ResultTree&& other) noexcept;
  ~ResultTree();

  const ResultNode& root() const { return *root_; }
  // The root's verdict, equal to Schema::Validate.
  bool valid() const { return root_->valid; }

 private:
  friend class Schema;
  ResultTree(const ResultNode* root, internal::ArenaBlock* blocks)
      : root_(root), blocks_(blocks) {}

  const ResultNode* root_;
  internal::ArenaBlock* blocks_;
};

// Schema documents by canonical absolute URI, for "$ref" resolution. A
// document is indexed with every resource and anchor it embeds. Adding the
// same document under the same URI again changes nothing. Nothing is ever
// fetched: a reference resolves only to what was added here or to the
// embedded meta-schemas of the supported dialects. A registry is not
// synchronised; compiled schemas do not depend on it after compiling.
class SchemaRegistry {
 public:
  SchemaRegistry();
  ~SchemaRegistry();
  SchemaRegistry(SchemaRegistry&&) noexcept;
  SchemaRegistry& operator=(SchemaRegistry&&) noexcept;

  // Registers `document` under the absolute URI `uri` (its retrieval URI;
  // its "$id", when it has one, names it too). `default_dialect` applies
  // when the document has no "$schema". Throws SchemaReadError when `uri`
  // is not absolute, when another document is already registered under it,
  // or when an embedded "$id" is malformed.
  void Add(std::string_view uri, json::Value document,
           Dialect default_dialect = Dialect::kDraft202012);
  // Registers `document` under its own "$id", which must be absolute.
  void Add(json::Value document,
           Dialect default_dialect = Dialect::kDraft202012);

  // True when `uri` names a registered document, embedded resource or
  // anchor (the embedded meta-schemas included).
  bool Contains(std::string_view uri) const;

 private:
  friend struct internal::RegistryAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct CompileOptions {
  // The dialect of resources without "$schema".
  Dialect default_dialect = Dialect::kDraft202012;
  // The retrieval URI of the document; relative "$id" and "$ref" values
  // resolve against it. Empty means a private placeholder URI.
  std::string base_uri;
};

// A compiled schema: immutable, cheap to copy (copies share the compiled
// form), safe to evaluate from several threads at once. It keeps what it
// needs of the registry's documents, so the registry may go away.
class Schema {
 public:
  // Reads `document` as a schema, resolving its references through
  // `registry`. Throws SchemaReadError.
  static Schema Compile(const json::Value& document,
                        const SchemaRegistry& registry,
                        const CompileOptions& options = {});
  static Schema Compile(const json::Value& document,
                        const CompileOptions& options = {});

  // Flag mode: whether `instance` is valid; stops at the first failure. It
  // allocates nothing for ordinary instances (only for "unevaluated*"
  // bookkeeping of objects and arrays beyond 64 entries, "uniqueItems" of
  // long arrays, and checks of internationalized names, IRIs and JSON
  // content).
  bool Validate(const json::Value& instance) const;

  // Detailed mode: the result tree. Its root's `valid` equals Validate. Each
  // subschema is tried in flag mode first, so the parts of an instance that
  // pass cost about what Validate costs. A valid instance allocates nothing;
  // an invalid one allocates its tree in a few blocks.
  ResultTree Evaluate(const json::Value& instance) const;

 private:
  explicit Schema(std::shared_ptr<const internal::CompiledSchema> compiled);
  std::shared_ptr<const internal::CompiledSchema> compiled_;
};

// Every error that explains a failed result tree, depth first: a node's
// own errors, then those of its invalid children. The pointers point into
// the tree, which must outlive them. Empty for a valid tree.
struct LocatedError {
  const ResultNode* node;
  const ResultError* error;
};
std::vector<LocatedError> CollectErrors(const ResultNode& root);
inline std::vector<LocatedError> CollectErrors(const ResultTree& tree) {
  return CollectErrors(tree.root());
}

}  // namespace quorvex::jsonschema

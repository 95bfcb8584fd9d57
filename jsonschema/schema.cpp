/*
 * Compiles a schema document and evaluates instances in two modes. Compile wraps the document,
 * then a Compiler fills a shared CompiledSchema whose root every evaluation starts from. Validate
 * runs a plain Evaluator for a yes or no; Evaluate also gives it an arena and this thread's detail
 * state, then hands the arena's blocks to the ResultTree, which frees them. CollectErrors walks
 * the invalid nodes depth first.
 */
#include "jsonschema/schema.hpp"

#include "jsonschema/compiled.hpp"
#include "jsonschema/compiler.hpp"
#include "jsonschema/evaluator.hpp"
#include "jsonschema/result_arena.hpp"

namespace quorvex::jsonschema {

Schema::Schema(std::shared_ptr<const internal::CompiledSchema> compiled)
    : compiled_(std::move(compiled)) {}

Schema Schema::Compile(const json::Value& document,
                       const SchemaRegistry& registry,
                       const CompileOptions& options) {
  auto compiled = std::make_shared<internal::CompiledSchema>();
  auto doc = internal::MakeDocument(document, options.base_uri,
                                    options.default_dialect);
  internal::Compiler compiler(registry, *compiled);
  compiled->root = compiler.CompileDocument(std::move(doc));
  return Schema(std::move(compiled));
}

Schema Schema::Compile(const json::Value& document,
                       const CompileOptions& options) {
  // This registry is only needed while compiling; the compiled schema does not depend on it
  // afterwards.
  SchemaRegistry empty;
  return Compile(document, empty, options);
}

bool Schema::Validate(const json::Value& instance) const {
  internal::Evaluator evaluator(*compiled_);
  return evaluator.Run(*compiled_->root, instance);
}

ResultTree Schema::Evaluate(const json::Value& instance) const {
  internal::ResultArena arena;
  internal::Evaluator evaluator(*compiled_, &arena,
                                &internal::Evaluator::ThreadDetail());
  const ResultNode* root = evaluator.BuildTree(*compiled_->root, instance);
  // Release must come before the arena goes out of scope, or its destructor would free the tree's
  // memory.
  return ResultTree(root, arena.Release());
}

ResultTree& ResultTree::operator=(ResultTree&& other) noexcept {
  if (this != &other) {
    // This tree's own blocks are freed first; nulling the other's pointer leaves its destructor
    // nothing to free.
    internal::FreeArenaBlocks(blocks_);
    root_ = other.root_;
    blocks_ = std::exchange(other.blocks_, nullptr);
  }
  return *this;
}

ResultTree::~ResultTree() { internal::FreeArenaBlocks(blocks_); }

namespace {

void Collect(const ResultNode& node, std::vector<LocatedError>& out) {
  // A valid node is skipped together with its whole subtree.
  if (node.valid) return;
  for (const auto& error : node.errors) out.push_back({&node, &error});
  for (const auto& child : node.children) Collect(child, out);
}

}  // namespace

std::vector<LocatedError> CollectErrors(const ResultNode& root) {
  std::vector<LocatedError> out;
  Collect(root, out);
  return out;
}

}  // namespace quorvex::jsonschema

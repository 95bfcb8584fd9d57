#include "jsonschema/schema.hpp"

#include "jsonschema/compiled.hpp"
#include "jsonschema/compiler.hpp"
#include "jsonschema/evaluator.hpp"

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
  SchemaRegistry empty;
  return Compile(document, empty, options);
}

bool Schema::Validate(const json::Value& instance) const {
  internal::Evaluator evaluator(*compiled_);
  return evaluator.Run(*compiled_->root, instance);
}

ResultNode Schema::Evaluate(const json::Value& instance) const {
  ResultNode root;
  internal::Evaluator::Detail detail;
  internal::Evaluator evaluator(*compiled_, &root, &detail);
  evaluator.Run(*compiled_->root, instance);
  return root;
}

namespace {

void Collect(const ResultNode& node, std::vector<LocatedError>& out) {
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

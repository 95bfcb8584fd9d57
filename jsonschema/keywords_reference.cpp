// References: "$ref", "$dynamicRef" (2020-12) and "$recursiveRef" (2019-09).
// Targets are resolved when compiling; the dynamic forms pick their final
// target from the dynamic scope when evaluating.
#include <string>
#include <string_view>

#include "jsonschema/compiler.hpp"
#include "jsonschema/evaluator.hpp"
#include "jsonschema/instance.hpp"
#include "jsonschema/messages.hpp"

namespace quorvex::jsonschema::internal {
namespace {

// Evaluates against the target resolved at compile time, passing the raw reference text along for
// error reporting.
class RefKeyword final : public Keyword {
 public:
  RefKeyword(const Node* target, std::string_view reference)
      : target_(target), reference_(reference) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    return ev.Reference(*target_, v, ann, "$ref", reference_);
  }

 private:
  const Node* target_;
  // Holds no copy; it views the reference string inside the schema value that ReadReference
  // returned.
  std::string_view reference_;
};

class DynamicRefKeyword final : public Keyword {
 public:
  DynamicRefKeyword(const Node* target, std::string anchor,
                    std::string_view reference)
      : target_(target), anchor_(std::move(anchor)), reference_(reference) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    // Starts from the static target; when an anchor name is set, a node found in the dynamic scope
    // by FindDynamicAnchor replaces it, and otherwise the static target stays.
    const Node* target = target_;
    if (!anchor_.empty()) {
      if (const Node* dynamic = ev.FindDynamicAnchor(anchor_)) target = dynamic;
    }
    // With no static target and no dynamic match, evaluation aborts with an unresolved-reference
    // message rather than failing normally.
    if (target == nullptr) {
      ev.Abort("$dynamicRef", Message::kUnresolvedDynamicReference,
               {QuotedArg(reference_)});
      return false;
    }
    return ev.Reference(*target, v, ann, "$dynamicRef", reference_);
  }

 private:
  // Null when only the dynamic scope can supply the target.
  const Node* target_;
  std::string anchor_;  // empty when the reference resolves statically
  std::string_view reference_;
};

class RecursiveRefKeyword final : public Keyword {
 public:
  explicit RecursiveRefKeyword(const Node* target) : target_(target) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    const Node* target = target_;
    // The outer node from FindRecursiveAnchor replaces the static "#" target only when that
    // target's resource declares a recursive anchor.
    if (target->resource != nullptr && target->resource->recursive_anchor) {
      if (const Node* outer = ev.FindRecursiveAnchor()) target = outer;
    }
    return ev.Reference(*target, v, ann, "$recursiveRef", "#");
  }

 private:
  const Node* target_;
};

// A non-string value fails compilation; otherwise the result refers into the schema value rather
// than being a copy.
const std::string& ReadReference(Compiler& c, std::string_view keyword,
                                 const json::Value& v) {
  if (!v.is_string())
    c.Fail(keyword, "expected a URI reference but found " + Describe(v));
  return v.as_string();
}

}  // namespace

void CompileReferenceKeywords(Compiler& c, Node& node) {
  const json::Value& s = c.schema();
  const DialectSpec& d = c.dialect();
  if (const auto* v = s.Find("$ref")) {
    const std::string& reference = ReadReference(c, "$ref", *v);
    // The resolved node is kept on the node itself as well as inside the keyword.
    node.ref_target = c.ResolveReference("$ref", reference).node;
    node.keywords.push_back(
        std::make_unique<RefKeyword>(node.ref_target, reference));
  }
  if (d.dialect == Dialect::kDraft201909) {
    if (const auto* v = s.Find("$recursiveRef")) {
      const std::string& reference = ReadReference(c, "$recursiveRef", *v);
      // Only "#" is supported, so any other value fails compilation before the reference is
      // resolved.
      if (reference != "#")
        c.Fail("$recursiveRef",
               "only \"#\" is supported but found \"" + reference + "\"");
      node.keywords.push_back(std::make_unique<RecursiveRefKeyword>(
          c.ResolveReference("$recursiveRef", "#").node));
      // Records that evaluation will consult the dynamic scope, which FindRecursiveAnchor relies
      // on.
      c.UseDynamicScope();
    }
  }
  if (d.AtLeast(Dialect::kDraft202012)) {
    if (const auto* v = s.Find("$dynamicRef")) {
      const std::string& reference = ReadReference(c, "$dynamicRef", *v);
      // 2020-12 looks at the dynamic scope only when the static target
      // declares the name as its "$dynamicAnchor"; later drafts always do
      // for a plain-name fragment.
      bool always_dynamic = d.AtLeast(Dialect::kDraftNext);
      Compiler::Target target =
          always_dynamic ? c.ResolveDynamicReference("$dynamicRef", reference)
                         : c.ResolveReference("$dynamicRef", reference);
      // In 2020-12 the anchor is cleared unless the static target declares it as "$dynamicAnchor",
      // so the keyword then behaves like a plain "$ref" to the static node.
      if (!always_dynamic && !target.dynamic_anchor) target.anchor.clear();
      // The dynamic scope is requested only when an anchor remains to be looked up at evaluation
      // time.
      if (!target.anchor.empty()) c.UseDynamicScope();
      node.keywords.push_back(std::make_unique<DynamicRefKeyword>(
          target.node, std::move(target.anchor), reference));
    }
  }
}

}  // namespace quorvex::jsonschema::internal

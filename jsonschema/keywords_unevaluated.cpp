// "unevaluatedProperties" and "unevaluatedItems": they apply to what no
// other keyword of their schema, nor any in-place subschema that passed,
// has evaluated. Their node collects that in Annotations (see
// Evaluator::EvaluateNode); these keywords run last in the node.
#include "jsonschema/compiler.hpp"
#include "jsonschema/evaluator.hpp"

namespace quorvex::jsonschema::internal {
namespace {

class UnevaluatedPropertiesKeyword final : public Keyword {
 public:
  explicit UnevaluatedPropertiesKeyword(const Node* node) : node_(node) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_object()) return true;
    const auto& members = v.as_object();
    bool ok = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (ann->PropertyEvaluated(i)) continue;
      if (!ev.Apply(*node_, members[i].value, nullptr, "unevaluatedProperties",
                    Step::None(), Step::Name(members[i].name))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
    }
    if (ok) ann->properties.InsertAll(members.size());
    return ok;
  }

 private:
  const Node* node_;
};

class UnevaluatedItemsKeyword final : public Keyword {
 public:
  explicit UnevaluatedItemsKeyword(const Node* node) : node_(node) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_array()) return true;
    const auto& items = v.as_array();
    bool ok = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (ann->ItemEvaluated(i)) continue;
      if (!ev.Apply(*node_, items[i], nullptr, "unevaluatedItems", Step::None(),
                    Step::Index(i))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
    }
    if (ok) ann->all_items = true;
    return ok;
  }

 private:
  const Node* node_;
};

}  // namespace

void CompileUnevaluatedKeywords(Compiler& c, Node& node) {
  if (!c.dialect().AtLeast(Dialect::kDraft201909) ||
      !c.dialect().Has(kUnevaluated))
    return;
  const json::Value& s = c.schema();
  if (const auto* v = s.Find("unevaluatedItems")) {
    node.keywords.push_back(std::make_unique<UnevaluatedItemsKeyword>(
        c.Subschema("unevaluatedItems", *v)));
    node.tracks_items = true;
  }
  if (const auto* v = s.Find("unevaluatedProperties")) {
    node.keywords.push_back(std::make_unique<UnevaluatedPropertiesKeyword>(
        c.Subschema("unevaluatedProperties", *v)));
    node.tracks_properties = true;
  }
}

}  // namespace quorvex::jsonschema::internal

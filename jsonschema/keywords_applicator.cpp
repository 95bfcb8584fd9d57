// Applicators: keywords that apply subschemas to the value itself (allOf,
// anyOf, oneOf, not, if/then/else, dependentSchemas, propertyDependencies)
// or to its members and items (properties and their kin, items and their
// kin, contains, propertyNames).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jsonschema/compiler.hpp"
#include "jsonschema/evaluator.hpp"
#include "jsonschema/instance.hpp"
#include "jsonschema/messages.hpp"
#include "jsonschema/name_map.hpp"
#include "jsonschema/regex.hpp"

namespace quorvex::jsonschema::internal {
namespace {

class AllOfKeyword final : public Keyword {
 public:
  explicit AllOfKeyword(std::vector<const Node*> branches)
      : branches_(std::move(branches)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    bool ok = true;
    for (std::size_t i = 0; i < branches_.size(); ++i) {
      if (!ev.Apply(*branches_[i], v, ann, "allOf", Step::Index(i))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
    }
    return ok;
  }

 private:
  std::vector<const Node*> branches_;
};

// "anyOf" and "oneOf" try their branches without a result tree; only when
// the keyword fails are the branches evaluated again to explain why, so
// that branches which do not matter cost no messages. Inside a subschema
// known to fail, where most branches fail too, each branch is evaluated in
// detail at once instead, and what the failed ones logged is taken back
// when the keyword passes after all.
class AnyOfKeyword final : public Keyword {
 public:
  explicit AnyOfKeyword(std::vector<const Node*> branches)
      : branches_(std::move(branches)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (ev.detailed() && ev.inside_failure()) [[unlikely]]
      return Attempt(ev, v, ann);
    bool any = false;
    for (const Node* branch : branches_) {
      if (ann == nullptr) {
        if (ev.Test(*branch, v, nullptr)) return true;
        continue;
      }
      // Every passing branch contributes what it evaluated.
      Annotations evaluated;
      if (ev.Test(*branch, v, &evaluated)) {
        any = true;
        ann->Merge(evaluated);
      }
    }
    if (!any) {
      for (std::size_t i = 0; i < branches_.size(); ++i)
        ev.Explain(*branches_[i], v, "anyOf", Step::Index(i));
    }
    return any;
  }

 private:
  bool Attempt(Evaluator& ev, const json::Value& v, Annotations* ann) const {
    const std::size_t mark = ev.LogMark();
    bool any = false;
    for (std::size_t i = 0; i < branches_.size(); ++i) {
      if (ann == nullptr) {
        if (ev.Attempt(*branches_[i], v, nullptr, "anyOf", Step::Index(i))) {
          ev.DropLog(mark);
          return true;
        }
        continue;
      }
      Annotations evaluated;
      if (ev.Attempt(*branches_[i], v, &evaluated, "anyOf", Step::Index(i))) {
        any = true;
        ann->Merge(evaluated);
      }
    }
    if (any) ev.DropLog(mark);
    return any;
  }

  std::vector<const Node*> branches_;
};

class OneOfKeyword final : public Keyword {
 public:
  explicit OneOfKeyword(std::vector<const Node*> branches)
      : branches_(std::move(branches)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (ann == nullptr && !ev.detailed()) {
      // Flag mode without annotations: the verdict alone. Branches tagged by
      // the same member look it up once.
      std::size_t passed = 0;
      std::string_view tag_name;
      const json::Value* tag = nullptr;
      for (const Node* branch : branches_) {
        if (branch->tag_value != nullptr && v.is_object()) {
          if (tag_name.data() == nullptr ||
              !SameName(tag_name, branch->tag_name)) {
            tag_name = branch->tag_name;
            tag = FindMember(v, tag_name);
          }
          if (tag == nullptr || !tag->is_string() ||
              tag->as_string() != *branch->tag_value)
            continue;
        }
        if (ev.ApplyFlag(*branch, v, nullptr) && ++passed > 1) return false;
      }
      return passed == 1;
    }
    if (!ev.detailed()) {
      // Flag mode collecting annotations: what the one passing branch
      // evaluated goes straight to `ann`; should a second branch pass, the
      // keyword fails and its caller drops `ann` anyway.
      bool passed = false;
      for (const Node* branch : branches_) {
        if (!MayPass(*branch, v)) continue;
        Annotations evaluated;
        if (!ev.ApplyFlag(*branch, v, &evaluated)) continue;
        if (passed) return false;
        passed = true;
        ann->Merge(evaluated);
      }
      return passed;
    }
    // Detailed mode. Where the keyword may well pass, the branches are
    // tried in flag mode and explained only when none passes; inside a
    // subschema known to fail they are attempted in detail at once.
    const bool attempt = ev.inside_failure();
    const std::size_t mark = ev.LogMark();
    std::size_t passed = 0;
    bool skipped = false;
    std::string passing;
    Annotations chosen;
    for (std::size_t i = 0; i < branches_.size(); ++i) {
      if (!MayPass(*branches_[i], v)) {
        skipped = true;
        continue;
      }
      Annotations evaluated;
      Annotations* const into = ann != nullptr ? &evaluated : nullptr;
      if (attempt ? !ev.Attempt(*branches_[i], v, into, "oneOf", Step::Index(i))
                  : !ev.Test(*branches_[i], v, into))
        continue;
      ++passed;
      if (passed == 1 && ann != nullptr) chosen = std::move(evaluated);
      if (!passing.empty()) passing += ", ";
      passing += "/oneOf/" + std::to_string(i);
    }
    if (passed == 1) {
      ev.DropLog(mark);
      if (ann != nullptr) ann->Merge(chosen);
      return true;
    }
    if (passed > 1) {
      ev.DropLog(mark);
      ev.Error("oneOf", Message::kOneOf, {CountArg(passed), passing});
    } else if (!attempt || skipped) {
      // Every branch is explained in its place, those the tag ruled out
      // included.
      ev.DropLog(mark);
      for (std::size_t i = 0; i < branches_.size(); ++i)
        ev.Explain(*branches_[i], v, "oneOf", Step::Index(i));
    }
    return false;
  }

 private:
  // False when the branch's tag already rules the object out.
  static bool MayPass(const Node& branch, const json::Value& v) {
    if (branch.tag_value == nullptr || !v.is_object()) return true;
    const json::Value* member = FindMember(v, branch.tag_name);
    return member != nullptr && member->is_string() &&
           member->as_string() == *branch.tag_value;
  }

  std::vector<const Node*> branches_;
};

class NotKeyword final : public Keyword {
 public:
  explicit NotKeyword(const Node* node) : node_(node) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!ev.Test(*node_, v, nullptr)) return true;
    if (ev.detailed()) ev.Error("not", Message::kNot);
    return false;
  }

 private:
  const Node* node_;
};

class IfKeyword final : public Keyword {
 public:
  IfKeyword(const Node* condition, const Node* then_node, const Node* else_node)
      : if_(condition), then_(then_node), else_(else_node) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (ann == nullptr) {
      if (then_ == nullptr && else_ == nullptr) return true;
      if (ev.Test(*if_, v, nullptr))
        return then_ == nullptr || ev.Apply(*then_, v, nullptr, "then");
      return else_ == nullptr || ev.Apply(*else_, v, nullptr, "else");
    }
    // A single-member condition marks what it evaluated only when it
    // passes, so it needs no annotations of its own.
    bool passed;
    if (if_->select_value != nullptr && if_->forward == nullptr) {
      passed = ev.Test(*if_, v, ann);
    } else {
      Annotations condition;
      passed = ev.Test(*if_, v, &condition);
      if (passed) ann->Merge(condition);
    }
    if (passed) return then_ == nullptr || ev.Apply(*then_, v, ann, "then");
    return else_ == nullptr || ev.Apply(*else_, v, ann, "else");
  }
  const Node* condition() const { return if_; }
  const Node* then_node() const { return then_; }
  const Node* else_node() const { return else_; }

 private:
  const Node* if_;
  const Node* then_;
  const Node* else_;
};

// Flag mode's form of an "allOf" whose branches are all "if" with a
// condition on a single member ({"if": {"properties": {"country": {"enum":
// [...]}}}, "then": ...}): each member named is looked up once for all the
// conditions on it, and the branch and condition nodes are not entered
// (their guards are kept). Objects with such a member more than once, and
// other values, go to the "allOf" itself.
// A subschema as flag mode applies it. When its flag mode is one assertion
// of a leaf (of the node itself, or at the end of its references when
// `forwarded`), that assertion runs in place of entering the node; known
// only once every node is filled (Resolve).
struct FlagTarget {
  const Node* node = nullptr;
  const Keyword* check = nullptr;
  bool forwarded = false;

  void Resolve() {
    const Node* target = node;
    if (target == nullptr) return;
    forwarded = target->forward != nullptr;
    if (forwarded) target = target->forward;
    if (target->leaf && target->flag_keywords.size() == 1)
      check = target->flag_keywords[0];
  }
  // `forwarding`: Evaluator::forwarding(), read once by the caller.
  bool Run(Evaluator& ev, const json::Value& value, bool forwarding) const {
    if (check != nullptr && (forwarding || !forwarded))
      return check->Evaluate(ev, value, nullptr);
    if (node->constant) return *node->constant;
    return ev.ApplyFlag(*node, value, nullptr);
  }
};

class MemberConditionsKeyword final : public Keyword {
 public:
  static constexpr std::size_t kMaxNames = 8;
  struct Rule {
    std::size_t name;       // index into names_
    const Node* condition;  // a leaf, checked against the member's value
    bool required;          // the condition fails without the member
    const Node* then_node;
    const Node* else_node;
    // The condition's one assertion, run in place; null when it has more.
    const Keyword* check = nullptr;
  };
  MemberConditionsKeyword(std::vector<std::string_view> names,
                          std::vector<Rule> rules, const Keyword* general)
      : names_(std::move(names)), rules_(std::move(rules)), general_(general) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_object()) return general_->Evaluate(ev, v, ann);
    const json::Object& members = v.as_object();
    // Where each name is: members.size() when absent.
    std::size_t at[kMaxNames];
    for (std::size_t n = 0; n < names_.size(); ++n) {
      at[n] = members.size();
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (!SameName(members[i].name, names_[n])) continue;
        if (at[n] != members.size()) return general_->Evaluate(ev, v, ann);
        at[n] = i;
      }
    }
    for (const Rule& rule : rules_) {
      if (!Branch(ev, v, members, at[rule.name], rule, ann)) return false;
    }
    return true;
  }

 private:
  // One branch, as its node and its "if" would evaluate it.
  static bool Branch(Evaluator& ev, const json::Value& v,
                     const json::Object& members, std::size_t at,
                     const Rule& rule, Annotations* ann) {
    if (!ev.Guard()) return false;
    // Without "then" and "else" a condition is looked at only for what it
    // evaluates.
    if (rule.then_node == nullptr && rule.else_node == nullptr &&
        ann == nullptr)
      return true;
    ev.Descend();
    bool passed = false;
    if (ev.Guard()) {
      passed = !rule.required;
      if (at != members.size()) {
        passed =
            rule.check != nullptr
                ? rule.check->Evaluate(ev, members[at].value, nullptr)
                : ev.ApplyFlag(*rule.condition, members[at].value, nullptr);
        if (passed && ann != nullptr) ann->MarkProperty(at);
      }
    }
    const Node* next = passed ? rule.then_node : rule.else_node;
    const bool valid = next == nullptr || ev.ApplyFlag(*next, v, ann);
    ev.Ascend();
    return valid;
  }

  std::vector<std::string_view> names_;
  std::vector<Rule> rules_;
  const Keyword* general_;
};

// "dependentSchemas", and the schema form of "dependencies".
class DependentSchemasKeyword final : public Keyword {
 public:
  DependentSchemasKeyword(
      std::string_view keyword,
      std::vector<std::pair<std::string_view, const Node*>> rules)
      : keyword_(keyword), rules_(std::move(rules)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_object()) return true;
    bool ok = true;
    for (const auto& [name, node] : rules_) {
      if (FindMember(v, name) == nullptr) continue;
      if (!ev.Apply(*node, v, ann, keyword_, Step::Name(name))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
    }
    return ok;
  }

 private:
  std::string_view keyword_;
  std::vector<std::pair<std::string_view, const Node*>> rules_;
};

// "propertyDependencies": a subschema chosen by the string value of a
// property, applied to the whole object.
class PropertyDependenciesKeyword final : public Keyword {
 public:
  struct Choice {
    const Node* node;
    std::string path;  // "/property/value", escaped
  };
  struct Rule {
    std::string_view property;
    std::unordered_map<std::string_view, Choice> by_value;
  };
  explicit PropertyDependenciesKeyword(std::vector<Rule> rules)
      : rules_(std::move(rules)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_object()) return true;
    bool ok = true;
    for (const auto& rule : rules_) {
      const json::Value* value = FindMember(v, rule.property);
      if (value == nullptr || !value->is_string()) continue;
      auto it = rule.by_value.find(value->as_string());
      if (it == rule.by_value.end()) continue;
      if (!ev.Apply(*it->second.node, v, ann, "propertyDependencies",
                    Step::Pointer(it->second.path))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
    }
    return ok;
  }

 private:
  std::vector<Rule> rules_;
};

// "properties", "patternProperties" and "additionalProperties" together:
// one pass over the members decides which subschemas apply to each.
class PropertiesKeyword final : public Keyword {
 public:
  struct Pattern {
    Regex regex;
    const Node* node;
  };
  PropertiesKeyword(NameMap<const Node*> properties,
                    std::vector<Pattern> patterns, const Node* additional)
      : properties_(std::move(properties)),
        patterns_(std::move(patterns)),
        additional_(additional) {}

  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_object()) return true;
    if (patterns_.empty() && additional_ == nullptr)
      return EvaluateProperties(ev, v.as_object(), ann);
    const auto& members = v.as_object();
    bool ok = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const json::Member& m = members[i];
      bool matched = false;
      if (const Node* const* node = properties_.Find(m.name)) {
        matched = true;
        ok = ev.Apply(**node, m.value, nullptr, "properties",
                      Step::Name(m.name), Step::Name(m.name)) &&
             ok;
      }
      for (const auto& pattern : patterns_) {
        Regex::Result r = pattern.regex.Search(m.name);
        if (r == Regex::Result::kNoMatch) continue;
        matched = true;
        if (r == Regex::Result::kLimit) {
          ev.Abort("patternProperties", Message::kPatternLimit,
                   {QuotedArg(m.name), QuotedArg(pattern.regex.source())});
          return false;
        }
        ok = ev.Apply(*pattern.node, m.value, nullptr, "patternProperties",
                      Step::Name(pattern.regex.source()), Step::Name(m.name)) &&
             ok;
      }
      if (!matched && additional_ != nullptr) {
        matched = true;
        ok = ev.Apply(*additional_, m.value, nullptr, "additionalProperties",
                      Step::None(), Step::Name(m.name)) &&
             ok;
      }
      if (!ok && !ev.detailed()) return false;
      if (matched && ann != nullptr) ann->MarkProperty(i);
    }
    return ok;
  }

 private:
  // "properties" alone, the common case, in a simpler loop.
  bool EvaluateProperties(Evaluator& ev, const json::Object& members,
                          Annotations* ann) const {
    bool ok = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const json::Member& m = members[i];
      const Node* const* node = properties_.Find(m.name);
      if (node == nullptr) continue;
      if (!ev.Apply(**node, m.value, nullptr, "properties", Step::Name(m.name),
                    Step::Name(m.name))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
      if (ann != nullptr) ann->MarkProperty(i);
    }
    return ok;
  }

  NameMap<const Node*> properties_;
  std::vector<Pattern> patterns_;
  const Node* additional_;
};

// Flag mode's form of "properties" without "patternProperties", with the
// node's "additionalProperties" and "required" folded in: a verdict needs
// no order, so one pass over the members settles all three. A few names
// are found by scanning the members for each, which costs less than a
// lookup per member.
class MemberCheckKeyword final : public Keyword {
 public:
  struct Entry {
    FlagTarget target;           // node null: required, not a property
    std::uint64_t required = 0;  // its bit among the required names
  };
  using Named = std::pair<std::string_view, Entry>;
  static constexpr std::size_t kScanLimit = 4;

  MemberCheckKeyword(std::vector<Named> names, const Node* additional,
                     std::uint64_t all_required)
      : scan_(additional == nullptr && names.size() <= kScanLimit),
        all_required_(all_required),
        additional_{additional},
        map_(names),
        names_(std::move(names)) {}

  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_object()) return true;
    const json::Object& members = v.as_object();
    if (scan_) return Scan(ev, members, ann);
    std::uint64_t seen = 0;
    const bool forwarding = ev.forwarding();
    // Over pointers: the subschemas run in between, so a size would be
    // read again for every member.
    const json::Member* const first = members.data();
    const json::Member* const last = first + members.size();
    for (const json::Member* m = first; m != last; ++m) {
      const Entry* entry = map_.Find(m->name);
      if (entry != nullptr) seen |= entry->required;
      const FlagTarget& target =
          entry != nullptr && entry->target.node != nullptr ? entry->target
                                                            : additional_;
      if (target.node == nullptr) continue;
      if (!target.Run(ev, m->value, forwarding)) return false;
      if (ann != nullptr)
        ann->MarkProperty(static_cast<std::size_t>(m - first));
    }
    return seen == all_required_;
  }

  // Once every node is filled: the assertions run in place.
  void Resolve() {
    map_.ForEachValue([](Entry& entry) { entry.target.Resolve(); });
    for (auto& named : names_) named.second.target.Resolve();
    additional_.Resolve();
  }

 private:
  bool Scan(Evaluator& ev, const json::Object& members,
            Annotations* ann) const {
    const bool forwarding = ev.forwarding();
    const json::Member* const first = members.data();
    const json::Member* const last = first + members.size();
    for (const auto& [name, entry] : names_) {
      bool found = false;
      for (const json::Member* m = first; m != last; ++m) {
        if (!SameName(m->name, name)) continue;
        found = true;
        // Duplicate members are each checked against the property.
        if (entry.target.node == nullptr) break;
        if (!entry.target.Run(ev, m->value, forwarding)) return false;
        if (ann != nullptr)
          ann->MarkProperty(static_cast<std::size_t>(m - first));
      }
      if (!found && entry.required != 0) return false;
    }
    return true;
  }

  bool scan_;
  std::uint64_t all_required_;
  FlagTarget additional_;  // for members outside "properties"
  NameMap<Entry> map_;
  std::vector<Named> names_;
};

class PropertyNamesKeyword final : public Keyword {
 public:
  explicit PropertyNamesKeyword(const Node* node) : node_(node) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_object()) return true;
    bool ok = true;
    for (const auto& m : v.as_object()) {
      if (!ev.Apply(*node_, ev.NameValue(m.name), nullptr, "propertyNames",
                    Step::None(), Step::Name(m.name))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
    }
    return ok;
  }

 private:
  const Node* node_;
};

// "prefixItems" with "items", or the older "items" with "additionalItems".
class ItemsKeyword final : public Keyword {
 public:
  ItemsKeyword(std::vector<const Node*> prefix, std::string_view prefix_keyword,
               const Node* rest, std::string_view rest_keyword)
      : prefix_(std::move(prefix)),
        prefix_keyword_(prefix_keyword),
        rest_(rest),
        rest_keyword_(rest_keyword) {
    for (const Node* node : prefix_) flag_prefix_.push_back({node});
    flag_rest_.node = rest_;
  }
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_array()) return true;
    const auto& items = v.as_array();
    if (!ev.detailed()) return EvaluateFlag(ev, items, ann);
    bool ok = true;
    std::size_t n = std::min(prefix_.size(), items.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!ev.Apply(*prefix_[i], items[i], nullptr, prefix_keyword_,
                    Step::Index(i), Step::Index(i))) {
        ok = false;
        if (!ev.detailed()) return false;
      }
    }
    if (rest_ != nullptr) {
      for (std::size_t i = prefix_.size(); i < items.size(); ++i) {
        if (!ev.Apply(*rest_, items[i], nullptr, rest_keyword_, Step::None(),
                      Step::Index(i))) {
          ok = false;
          if (!ev.detailed()) return false;
        }
      }
    }
    Mark(items, ann);
    return ok;
  }

  // Once every node is filled: the assertions run in place.
  void Resolve() {
    for (FlagTarget& target : flag_prefix_) target.Resolve();
    flag_rest_.Resolve();
  }

 private:
  bool EvaluateFlag(Evaluator& ev, const json::Array& items,
                    Annotations* ann) const {
    const bool forwarding = ev.forwarding();
    const json::Value* item = items.data();
    const json::Value* const last = item + items.size();
    for (const FlagTarget& target : flag_prefix_) {
      if (item == last) break;
      if (!target.Run(ev, *item++, forwarding)) return false;
    }
    if (rest_ != nullptr) {
      for (; item != last; ++item) {
        if (!flag_rest_.Run(ev, *item, forwarding)) return false;
      }
    }
    Mark(items, ann);
    return true;
  }
  void Mark(const json::Array& items, Annotations* ann) const {
    if (ann == nullptr) return;
    ann->item_prefix =
        std::max(ann->item_prefix, std::min(prefix_.size(), items.size()));
    if (rest_ != nullptr && items.size() > prefix_.size())
      ann->all_items = true;
  }

  std::vector<const Node*> prefix_;
  std::string_view prefix_keyword_;
  const Node* rest_;
  std::string_view rest_keyword_;
  std::vector<FlagTarget> flag_prefix_;
  FlagTarget flag_rest_;
};

std::unique_ptr<const Keyword> MakeItems(Compiler& c,
                                         std::vector<const Node*> prefix,
                                         std::string_view prefix_keyword,
                                         const Node* rest,
                                         std::string_view rest_keyword) {
  auto items = std::make_unique<ItemsKeyword>(std::move(prefix), prefix_keyword,
                                              rest, rest_keyword);
  c.AfterCompiling([resolved = items.get()] { resolved->Resolve(); });
  return items;
}

class ContainsKeyword final : public Keyword {
 public:
  ContainsKeyword(const Node* node, std::uint64_t min, bool min_given,
                  std::optional<std::uint64_t> max, bool marks_items)
      : node_(node),
        min_(min),
        min_given_(min_given),
        max_(max),
        marks_items_(marks_items) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations* ann) const override {
    if (!v.is_array()) return true;
    const auto& items = v.as_array();
    bool track = ann != nullptr && marks_items_;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!ev.Test(*node_, items[i], nullptr)) continue;
      ++count;
      if (track) {
        ann->MarkItem(i);
      } else if (max_ ? count > *max_ : count >= min_) {
        break;
      }
    }
    if (count < min_) {
      if (ev.detailed()) {
        ev.Error(min_given_ ? "minContains" : "contains", Message::kMinContains,
                 {CountArg(count), CountArg(min_)});
      }
      return false;
    }
    if (max_ && count > *max_) {
      if (ev.detailed()) {
        ev.Error("maxContains", Message::kMaxContains,
                 {CountArg(count), CountArg(*max_)});
      }
      return false;
    }
    return true;
  }

 private:
  const Node* node_;
  std::uint64_t min_;
  bool min_given_;
  std::optional<std::uint64_t> max_;
  bool marks_items_;
};

std::vector<const Node*> ReadSchemaArray(Compiler& c, std::string_view keyword,
                                         const json::Value& v) {
  if (!v.is_array() || v.as_array().empty()) {
    c.Fail(keyword,
           "expected a non-empty array of schemas but found " + Describe(v));
  }
  std::vector<const Node*> nodes;
  for (const auto& item : v.as_array())
    nodes.push_back(c.Subschema(keyword, item));
  return nodes;
}

const json::Object& ReadObject(Compiler& c, std::string_view keyword,
                               const json::Value& v) {
  if (!v.is_object())
    c.Fail(keyword, "expected an object but found " + std::string(TypeOf(v)));
  return v.as_object();
}

// Gives flag mode one MemberCheckKeyword for the node's "properties" (just
// compiled, without patterns), "additionalProperties" and "required".
void FoldForFlagMode(
    Compiler& c, Node& node,
    const std::vector<std::pair<std::string_view, const Node*>>& by_name,
    const Node* additional) {
  using Entry = MemberCheckKeyword::Entry;
  std::vector<MemberCheckKeyword::Named> names;
  auto entry_of = [&](std::string_view name) -> Entry& {
    for (auto& [n, e] : names) {
      if (n == name) return e;
    }
    return names.emplace_back(name, Entry{}).second;
  };
  // A later property of the same name replaces an earlier one.
  for (const auto& [name, sub] : by_name) entry_of(name).target.node = sub;
  std::uint64_t all_required = 0;
  const Keyword* required = c.required_keyword();
  if (required != nullptr) {
    std::size_t bits = 0;
    for (const json::Value& name : node.required_value->as_array()) {
      Entry& e = entry_of(name.as_string());
      if (e.required == 0 && bits++ < 64)
        e.required = std::uint64_t{1} << (bits - 1);
      all_required |= e.required;
    }
    if (bits > 64) {
      // Too many names for the mask: "required" keeps its own keyword.
      all_required = 0;
      for (auto& [n, e] : names) e.required = 0;
      required = nullptr;
    }
  }
  std::erase_if(names, [](const auto& named) {
    return named.second.target.node == nullptr && named.second.required == 0;
  });
  if (required != nullptr) c.ReplaceInFlagMode(required, nullptr);
  if (names.size() == 1 && additional == nullptr &&
      names[0].second.target.node != nullptr) {
    node.single_property = names[0].second.target.node;
    node.select_name = names[0].first;
    node.select_required = names[0].second.required != 0;
  }
  auto check = std::make_unique<MemberCheckKeyword>(std::move(names),
                                                    additional, all_required);
  c.AfterCompiling([resolved = check.get()] { resolved->Resolve(); });
  c.ReplaceInFlagMode(node.keywords.back().get(), std::move(check));
}

// Gives flag mode a MemberConditionsKeyword in place of `all_of` when every
// branch is a lone "if" on a single member, and the branch nodes enter no
// resource that a reference could look up.
void FoldMemberConditions(const Compiler& c, Node& node, const Keyword* all_of,
                          const std::vector<const Node*>& branches) {
  if (c.uses_dynamic_scope()) return;
  std::vector<std::string_view> names;
  std::vector<MemberConditionsKeyword::Rule> rules;
  for (const Node* branch : branches) {
    if (branch->constant || branch->leaf || branch->forward != nullptr ||
        branch->select_value != nullptr || branch->flag_keywords.size() != 1 ||
        branch->tracks_properties || branch->tracks_items)
      return;
    const auto* rule = dynamic_cast<const IfKeyword*>(branch->flag_keywords[0]);
    if (rule == nullptr) return;
    const Node* condition = rule->condition();
    if (condition->select_value == nullptr) return;
    auto name = std::find(names.begin(), names.end(), condition->select_name);
    if (name == names.end()) {
      if (names.size() == MemberConditionsKeyword::kMaxNames) return;
      name = names.insert(names.end(), condition->select_name);
    }
    const Node* value = condition->select_value;
    rules.push_back(
        {static_cast<std::size_t>(name - names.begin()), value,
         condition->select_required, rule->then_node(), rule->else_node(),
         value->flag_keywords.size() == 1 ? value->flag_keywords[0] : nullptr});
  }
  auto replaced =
      std::find(node.flag_keywords.begin(), node.flag_keywords.end(), all_of);
  if (replaced == node.flag_keywords.end()) return;
  node.flag_only_keywords.push_back(std::make_unique<MemberConditionsKeyword>(
      std::move(names), std::move(rules), all_of));
  *replaced = node.flag_only_keywords.back().get();
}

void CompileProperties(Compiler& c, Node& node) {
  const json::Value& s = c.schema();
  const json::Value* properties = s.Find("properties");
  const json::Value* patterns = s.Find("patternProperties");
  const json::Value* additional = s.Find("additionalProperties");
  if (properties == nullptr && patterns == nullptr && additional == nullptr)
    return;
  std::vector<std::pair<std::string_view, const Node*>> by_name;
  if (properties != nullptr) {
    for (const auto& m : ReadObject(c, "properties", *properties))
      by_name.emplace_back(m.name, c.Subschema("properties", m.value));
  }
  std::vector<PropertiesKeyword::Pattern> compiled;
  if (patterns != nullptr) {
    for (const auto& m : ReadObject(c, "patternProperties", *patterns)) {
      try {
        compiled.push_back(
            {Regex(m.name), c.Subschema("patternProperties", m.value)});
      } catch (const std::invalid_argument& e) {
        c.Fail("patternProperties", e.what());
      }
    }
  }
  const Node* rest = additional != nullptr
                         ? c.Subschema("additionalProperties", *additional)
                         : nullptr;
  const bool patterned = !compiled.empty();
  node.keywords.push_back(std::make_unique<PropertiesKeyword>(
      NameMap<const Node*>(by_name), std::move(compiled), rest));
  node.properties_value = properties;
  if (!patterned) FoldForFlagMode(c, node, by_name, rest);
}

void CompilePropertyDependencies(Compiler& c, Node& node,
                                 const json::Value& value) {
  constexpr std::string_view kKeyword = "propertyDependencies";
  std::vector<PropertyDependenciesKeyword::Rule> rules;
  for (const auto& property : ReadObject(c, kKeyword, value)) {
    PropertyDependenciesKeyword::Rule rule{property.name, {}};
    for (const auto& choice : ReadObject(c, kKeyword, property.value)) {
      std::string path;
      AppendPointerToken(path, property.name);
      AppendPointerToken(path, choice.name);
      rule.by_value[choice.name] = {c.Subschema(kKeyword, choice.value),
                                    std::move(path)};
    }
    rules.push_back(std::move(rule));
  }
  node.keywords.push_back(
      std::make_unique<PropertyDependenciesKeyword>(std::move(rules)));
}

void CompileItems(Compiler& c, Node& node) {
  const json::Value& s = c.schema();
  const json::Value* items = s.Find("items");
  if (c.dialect().AtLeast(Dialect::kDraft202012)) {
    const json::Value* prefix = s.Find("prefixItems");
    if (prefix == nullptr && items == nullptr) return;
    std::vector<const Node*> first;
    if (prefix != nullptr) first = ReadSchemaArray(c, "prefixItems", *prefix);
    const Node* rest =
        items != nullptr ? c.Subschema("items", *items) : nullptr;
    node.keywords.push_back(
        MakeItems(c, std::move(first), "prefixItems", rest, "items"));
    return;
  }
  if (items == nullptr) return;
  if (items->is_array()) {
    std::vector<const Node*> first;
    for (const auto& item : items->as_array())
      first.push_back(c.Subschema("items", item));
    const json::Value* additional = s.Find("additionalItems");
    const Node* rest = additional != nullptr
                           ? c.Subschema("additionalItems", *additional)
                           : nullptr;
    node.keywords.push_back(
        MakeItems(c, std::move(first), "items", rest, "additionalItems"));
    return;
  }
  node.keywords.push_back(
      MakeItems(c, {}, "items", c.Subschema("items", *items), "items"));
}

void CompileContains(Compiler& c, Node& node) {
  const json::Value& s = c.schema();
  const json::Value* contains = s.Find("contains");
  if (contains == nullptr) return;
  std::uint64_t min = 1;
  bool min_given = false;
  std::optional<std::uint64_t> max;
  if (c.dialect().AtLeast(Dialect::kDraft201909) &&
      c.dialect().Has(kValidation)) {
    if (const auto* v = s.Find("minContains")) {
      min = ReadCount(c, "minContains", *v);
      min_given = true;
    }
    if (const auto* v = s.Find("maxContains"))
      max = ReadCount(c, "maxContains", *v);
  }
  node.keywords.push_back(std::make_unique<ContainsKeyword>(
      c.Subschema("contains", *contains), min, min_given, max,
      c.dialect().AtLeast(Dialect::kDraft202012)));
}

}  // namespace

void CompileApplicatorKeywords(Compiler& c, Node& node) {
  const json::Value& s = c.schema();
  const DialectSpec& d = c.dialect();
  if (!d.Has(kApplicator)) return;
  if (const auto* v = s.Find("allOf")) {
    std::vector<const Node*> branches = ReadSchemaArray(c, "allOf", *v);
    node.keywords.push_back(std::make_unique<AllOfKeyword>(branches));
    const Keyword* all_of = node.keywords.back().get();
    c.AfterCompiling([&c, &node, all_of, branches] {
      FoldMemberConditions(c, node, all_of, branches);
    });
  }
  if (const auto* v = s.Find("anyOf"))
    node.keywords.push_back(
        std::make_unique<AnyOfKeyword>(ReadSchemaArray(c, "anyOf", *v)));
  if (const auto* v = s.Find("oneOf"))
    node.keywords.push_back(
        std::make_unique<OneOfKeyword>(ReadSchemaArray(c, "oneOf", *v)));
  if (const auto* v = s.Find("not"))
    node.keywords.push_back(
        std::make_unique<NotKeyword>(c.Subschema("not", *v)));
  if (d.AtLeast(Dialect::kDraft7)) {
    if (const auto* v = s.Find("if")) {
      const json::Value* then_value = s.Find("then");
      const json::Value* else_value = s.Find("else");
      node.keywords.push_back(std::make_unique<IfKeyword>(
          c.Subschema("if", *v),
          then_value != nullptr ? c.Subschema("then", *then_value) : nullptr,
          else_value != nullptr ? c.Subschema("else", *else_value) : nullptr));
    }
  }
  // "dependencies" is kept beside its 2019-09 successors for older schemas.
  for (std::string_view keyword : {"dependentSchemas", "dependencies"}) {
    if (keyword == "dependentSchemas" && !d.AtLeast(Dialect::kDraft201909))
      continue;
    const json::Value* v = s.Find(keyword);
    if (v == nullptr) continue;
    std::vector<std::pair<std::string_view, const Node*>> rules;
    for (const auto& m : ReadObject(c, keyword, *v)) {
      if (m.value.is_array() && keyword == "dependencies") continue;
      rules.emplace_back(m.name, c.Subschema(keyword, m.value));
    }
    if (!rules.empty())
      node.keywords.push_back(
          std::make_unique<DependentSchemasKeyword>(keyword, std::move(rules)));
  }
  if (d.dialect == Dialect::kDraftNext) {
    if (const auto* v = s.Find("propertyDependencies"))
      CompilePropertyDependencies(c, node, *v);
  }
  CompileProperties(c, node);
  if (const auto* v = s.Find("propertyNames")) {
    node.keywords.push_back(std::make_unique<PropertyNamesKeyword>(
        c.Subschema("propertyNames", *v)));
  }
  CompileItems(c, node);
  CompileContains(c, node);
}

}  // namespace quorvex::jsonschema::internal

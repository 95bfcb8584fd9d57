#include "jsonschema/evaluator.hpp"

#include <new>
#include <utility>

#include "jsonschema/instance.hpp"
#include "jsonschema/messages.hpp"
#include "jsonschema/name_map.hpp"

namespace quorvex::jsonschema::internal {
namespace {

void AppendStep(std::string& out, const Step& step) {
  if (step.kind == Step::Kind::kName) AppendPointerToken(out, step.name);
  if (step.kind == Step::Kind::kIndex) AppendPointerIndex(out, step.index);
  if (step.kind == Step::Kind::kPointer) out += step.name;
}

// Why a node failed that has nothing else to say: a false schema.
std::string_view ExplainFalse(ResultArena& arena, std::string& scratch,
                              std::string_view keyword,
                              const Step& instance_step) {
  if (instance_step.kind == Step::Kind::kName) {
    const MessageArg name = QuotedArg(instance_step.name);
    if (keyword == "unevaluatedProperties")
      return SpellMessage(arena, scratch,
                          Message::kUnevaluatedPropertyNotAllowed, {name});
    if (keyword == "propertyNames")
      return SpellMessage(arena, scratch, Message::kPropertyNameNotAllowed,
                          {name});
    return SpellMessage(arena, scratch, Message::kPropertyNotAllowed, {name});
  }
  if (instance_step.kind == Step::Kind::kIndex) {
    const MessageArg index = CountArg(instance_step.index);
    if (keyword == "unevaluatedItems")
      return SpellMessage(arena, scratch, Message::kUnevaluatedItemNotAllowed,
                          {index});
    return SpellMessage(arena, scratch, Message::kItemNotAllowed, {index});
  }
  return SpellMessage(arena, scratch, Message::kFalseSchema);
}

bool Mentions(const ResultNode& node, const ResultError& error) {
  for (const auto& e : node.errors) {
    if (e == error) return true;
  }
  for (const auto& child : node.children) {
    if (Mentions(child, error)) return true;
  }
  return false;
}

// Working space kept by threads beyond this is given back after use.
constexpr std::size_t kKeptNodes = 1024;
constexpr std::size_t kKeptErrors = 1024;
constexpr std::size_t kKeptText = 16 * 1024;

template <typename T>
void Release(T& container, std::size_t kept) {
  if (container.capacity() > kept) T().swap(container);
}

// Gives back what large evaluations made the thread keep, checked every
// so many evaluations.
void Trim(Evaluator::Detail& d) {
  if ((++d.evaluations & 63) != 0) return;
  Release(d.frames, kKeptNodes);
  Release(d.evaluation_path, kKeptText);
  Release(d.instance_location, kKeptText);
  Release(d.nodes, kKeptNodes);
  Release(d.errors, kKeptErrors);
  Release(d.scratch, kKeptText);
}

}  // namespace

Evaluator::Detail& Evaluator::ThreadDetail() {
  thread_local Detail detail;
  // Already empty unless the last evaluation threw.
  detail.frames.clear();
  detail.spelt_frames = 0;
  detail.evaluation_path.clear();
  detail.instance_location.clear();
  detail.nodes.clear();
  detail.errors.clear();
  detail.abort_error = {};
  return detail;
}

const ResultNode* Evaluator::BuildTree(const Node& node,
                                       const json::Value& instance) {
  static constexpr ResultNode kValidRoot;
  Detail& d = *detail_;
  detailed_ = true;
  const bool valid = EvaluateNode(node, instance, nullptr) && !aborted_;
  detailed_ = false;
  if (aborted_ && !MentionsAbort()) d.errors.push_back(d.abort_error);
  const bool empty = d.errors.empty() && d.nodes.empty();
  if (valid && empty) {
    Trim(d);
    return &kValidRoot;
  }
  if (!valid && empty) {
    d.errors.push_back(
        {node.constant ? "false" : "",
         Spell(node.constant ? Message::kFalseSchema : Message::kNotValid)});
  }
  ResultNode root = Finish(0, 0);
  root.valid = valid;
  Trim(d);
  return new (arena_->Allocate<ResultNode>(1)) ResultNode(root);
}

ResultNode Evaluator::Finish(std::size_t first_node, std::size_t first_error) {
  Detail& d = *detail_;
  ResultNode out;
  out.valid = false;
  out.children = MoveToArena(d.nodes, first_node);
  out.errors = MoveToArena(d.errors, first_error);
  return out;
}

bool Evaluator::MentionsAbort() const {
  const Detail& d = *detail_;
  for (const auto& e : d.errors) {
    if (e == d.abort_error) return true;
  }
  for (const auto& child : d.nodes) {
    if (Mentions(child, d.abort_error)) return true;
  }
  return false;
}

bool Evaluator::EvaluateNode(const Node& node, const json::Value& instance,
                             Annotations* annotations) {
  if (aborted_) return false;
  if (node.plain && !dynamic_scope_ && !detailed_) [[likely]] {
    if (depth_ >= kMaxDepth || ++steps_ > kMaxSteps) [[unlikely]] {
      StopAtLimit();
      return false;
    }
    // Flag mode's loop in place: most nodes are entered here.
    ++depth_;
    bool valid = true;
    for (const Keyword* keyword : node.flag_keywords) {
      if (!keyword->Evaluate(*this, instance, annotations)) {
        valid = false;
        break;
      }
    }
    --depth_;
    return valid;
  }
  if (node.constant) return *node.constant;
  if (node.leaf) return EvaluateKeywords(node, instance, annotations);
  if (depth_ >= kMaxDepth || ++steps_ > kMaxSteps) [[unlikely]] {
    StopAtLimit();
    return false;
  }
  if (dynamic_scope_ || node.tracks_properties || node.tracks_items)
      [[unlikely]] {
    return EvaluateScoped(node, instance, annotations);
  }
  ++depth_;
  const bool valid = EvaluateKeywords(node, instance, annotations);
  --depth_;
  return valid;
}

bool Evaluator::Select(const Node& node, const json::Value& instance,
                       Annotations* annotations) {
  // The guards of EvaluateNode, for the same verdicts at the limits.
  if (!Guard()) return false;
  if (!instance.is_object()) return true;
  const json::Object& members = instance.as_object();
  const std::string_view name = node.select_name;
  bool found = false;
  for (const json::Member& m : members) {
    if (!SameName(m.name, name)) continue;
    // Duplicate members are each checked.
    if (!CheckLeaf(*node.select_value, m.value)) return false;
    found = true;
  }
  if (!found) return !node.select_required;
  if (annotations != nullptr) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (SameName(members[i].name, name)) annotations->MarkProperty(i);
    }
  }
  return true;
}

void Evaluator::StopAtLimit() {
  if (depth_ >= kMaxDepth) {
    Abort("$ref", Message::kDepthLimit, {CountArg(kMaxDepth)});
  } else {
    Abort("$ref", Message::kWorkLimit, {CountArg(kMaxSteps)});
  }
}

bool Evaluator::EvaluateScoped(const Node& node, const json::Value& instance,
                               Annotations* annotations) {
  ++depth_;
  bool entered =
      dynamic_scope_ && (scope_.empty() || scope_.back() != node.resource);
  if (entered) scope_.push_back(node.resource);
  bool valid;
  if ((node.tracks_properties && instance.is_object()) ||
      (node.tracks_items && instance.is_array())) {
    Annotations local;
    valid = EvaluateKeywords(node, instance, &local);
    if (valid && annotations != nullptr) annotations->Merge(local);
  } else {
    valid = EvaluateKeywords(node, instance, annotations);
  }
  if (entered) scope_.pop_back();
  --depth_;
  return valid;
}

bool Evaluator::EvaluateKeywords(const Node& node, const json::Value& instance,
                                 Annotations* annotations) {
  if (!detailed()) {
    for (const Keyword* keyword : node.flag_keywords) {
      if (!keyword->Evaluate(*this, instance, annotations)) return false;
    }
    return true;
  }
  bool valid = true;
  for (const auto& keyword : node.keywords) {
    if (!keyword->Evaluate(*this, instance, annotations)) {
      valid = false;
    }
  }
  return valid;
}

bool Evaluator::ApplyDetailed(const Node& node, const json::Value& instance,
                              Annotations* annotations,
                              std::string_view keyword, Step schema_step,
                              Step instance_step, bool known_invalid) {
  // A subschema that passes leaves nothing in the tree, so each is tried in
  // flag mode first and evaluated again in detail only when it fails.
  // A node whose only keyword is a static "$ref" fails exactly when the
  // target does: once it is known to fail, its target is not tried again.
  const bool known = known_invalid || std::exchange(ref_known_invalid_, false);
  if (!known && Test(node, instance, annotations)) return true;
  Detail& d = *detail_;
  d.frames.push_back({keyword, schema_step, instance_step});
  // The node's children and errors are what is added from here on.
  const std::size_t first_node = d.nodes.size();
  const std::size_t first_error = d.errors.size();
  ref_known_invalid_ =
      known && node.ref_target != nullptr && node.keywords.size() == 1;
  const bool valid = EvaluateNode(node, instance, annotations);
  ref_known_invalid_ = false;
  if (!valid) {
    for (; d.spelt_frames < d.frames.size(); ++d.spelt_frames) {
      Frame& frame = d.frames[d.spelt_frames];
      // Keyword names hold neither '~' nor '/'.
      d.evaluation_path += '/';
      d.evaluation_path += frame.keyword;
      AppendStep(d.evaluation_path, frame.schema_step);
      AppendStep(d.instance_location, frame.instance_step);
      frame.path_end = d.evaluation_path.size();
      frame.location_end = d.instance_location.size();
    }
    if (d.errors.size() == first_error && d.nodes.size() == first_node) {
      d.errors.push_back({arena_->Copy(keyword),
                          node.constant ? ExplainFalse(*arena_, d.scratch,
                                                       keyword, instance_step)
                                        : Spell(Message::kNotValid)});
    }
    ResultNode result = Finish(first_node, first_error);
    result.evaluation_path = arena_->Copy(d.evaluation_path);
    result.instance_location = arena_->Copy(d.instance_location);
    d.nodes.push_back(result);
  } else {
    d.nodes.resize(first_node);
    d.errors.resize(first_error);
  }
  d.frames.pop_back();
  if (d.spelt_frames > d.frames.size()) {
    d.spelt_frames = d.frames.size();
    d.evaluation_path.resize(d.frames.empty() ? 0 : d.frames.back().path_end);
    d.instance_location.resize(d.frames.empty() ? 0
                                                : d.frames.back().location_end);
  }
  return valid;
}

bool Evaluator::Reference(const Node& target, const json::Value& instance,
                          Annotations* annotations, std::string_view keyword,
                          std::string_view reference) {
  if (loop_free_) return Apply(target, instance, annotations, keyword);
  for (std::size_t i = 0; i < references_.size(); ++i) {
    if (references_[i].target == &target &&
        references_[i].instance == &instance) {
      Abort(keyword, Message::kReferenceLoop, {QuotedArg(reference)});
      return false;
    }
  }
  references_.push_back({&target, &instance});
  bool valid = Apply(target, instance, annotations, keyword);
  references_.pop_back();
  return valid;
}

void Evaluator::Error(std::string_view keyword, Message id,
                      std::initializer_list<MessageArg> args) {
  if (!detailed_) return;
  detail_->errors.push_back(
      SpellError(*arena_, detail_->scratch, keyword, id, args));
}

void Evaluator::Abort(std::string_view keyword, Message id,
                      std::initializer_list<MessageArg> args) {
  if (aborted_) return;
  aborted_ = true;
  if (detail_ == nullptr) return;
  detail_->abort_error =
      SpellError(*arena_, detail_->scratch, keyword, id, args);
  if (detailed_) detail_->errors.push_back(detail_->abort_error);
}

const Node* Evaluator::FindDynamicAnchor(std::string_view name) const {
  for (std::size_t i = 0; i < scope_.size(); ++i) {
    if (const Node* node = scope_[i]->FindDynamicAnchor(name)) return node;
  }
  return nullptr;
}

const Node* Evaluator::FindRecursiveAnchor() const {
  for (std::size_t i = 0; i < scope_.size(); ++i) {
    if (scope_[i]->recursive_anchor) return scope_[i]->root;
  }
  return nullptr;
}

}  // namespace quorvex::jsonschema::internal

#include "jsonschema/evaluator.hpp"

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

std::string IndexText(std::size_t i) {
  std::string out;
  AppendPointerIndex(out, i);
  return out.substr(1);
}

// Why a node failed that has nothing else to say: a false schema.
std::string ExplainFalse(std::string_view keyword, const Step& instance_step) {
  if (instance_step.kind == Step::Kind::kName) {
    if (keyword == "unevaluatedProperties") {
      return FormatMessage(Message::kUnevaluatedPropertyNotAllowed,
                           {Quote(instance_step.name)});
    }
    if (keyword == "propertyNames")
      return FormatMessage(Message::kPropertyNameNotAllowed,
                           {Quote(instance_step.name)});
    return FormatMessage(Message::kPropertyNotAllowed,
                         {Quote(instance_step.name)});
  }
  if (instance_step.kind == Step::Kind::kIndex) {
    if (keyword == "unevaluatedItems") {
      return FormatMessage(Message::kUnevaluatedItemNotAllowed,
                           {IndexText(instance_step.index)});
    }
    return FormatMessage(Message::kItemNotAllowed,
                         {IndexText(instance_step.index)});
  }
  return FormatMessage(Message::kFalseSchema);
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

}  // namespace

bool Evaluator::Run(const Node& node, const json::Value& instance) {
  ResultNode* root = current_;
  bool valid = EvaluateNode(node, instance, nullptr) && !aborted_;
  if (root != nullptr && aborted_ && !Mentions(*root, detail_->abort_error))
    root->errors.push_back(detail_->abort_error);
  if (current_ != nullptr) {
    current_->valid = valid;
    if (!valid && current_->errors.empty() && current_->children.empty()) {
      current_->errors.push_back({node.constant ? "false" : "",
                                  node.constant
                                      ? FormatMessage(Message::kFalseSchema)
                                      : FormatMessage(Message::kNotValid)});
    }
  }
  return valid;
}

bool Evaluator::EvaluateNode(const Node& node, const json::Value& instance,
                             Annotations* annotations) {
  if (aborted_) return false;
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
  bool valid = true;
  if (!detailed()) {
    // Flag mode's loop in place: most nodes are entered here.
    for (const Keyword* keyword : node.flag_keywords) {
      if (!keyword->Evaluate(*this, instance, annotations)) {
        valid = false;
        break;
      }
    }
  } else {
    valid = EvaluateKeywords(node, instance, annotations);
  }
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
  // Filled in place: nothing else is added to the parent's children until
  // this node is done.
  ResultNode* parent = current_;
  ResultNode& result = parent->children.emplace_back();
  current_ = &result;
  ref_known_invalid_ =
      known && node.ref_target != nullptr && node.keywords.size() == 1;
  bool valid = EvaluateNode(node, instance, annotations);
  ref_known_invalid_ = false;
  current_ = parent;
  if (!valid) {
    result.valid = false;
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
    result.evaluation_path = d.evaluation_path;
    result.instance_location = d.instance_location;
    if (result.errors.empty() && result.children.empty()) {
      result.errors.push_back(
          {std::string(keyword), node.constant
                                     ? ExplainFalse(keyword, instance_step)
                                     : FormatMessage(Message::kNotValid)});
    }
  } else {
    parent->children.pop_back();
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
  if (current_ != nullptr)
    current_->errors.push_back({std::string(keyword), FormatMessage(id, args)});
}

void Evaluator::Abort(std::string_view keyword, Message id,
                      std::initializer_list<MessageArg> args) {
  if (aborted_) return;
  aborted_ = true;
  if (detail_ == nullptr) return;
  detail_->abort_error = {std::string(keyword), FormatMessage(id, args)};
  if (current_ != nullptr) current_->errors.push_back(detail_->abort_error);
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

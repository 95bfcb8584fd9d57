/*
 * Runs a compiled node tree against a JSON instance in two modes. Flag mode stops at the first
 * failing keyword and logs nothing. Detailed mode, entered through BuildTree, evaluates every
 * keyword and appends to a per-thread log, where an entry that opens a subschema stores the log
 * index just past its own subtree; BuildNode rebuilds the tree from the log by jumping from entry
 * to entry. Depth and step counters bound the work, and reaching a limit or a reference loop
 * aborts the whole evaluation with a single error. Result nodes and text are allocated in the
 * arena.
 */
#include "jsonschema/evaluator.hpp"

#include <charconv>
#include <new>
#include <utility>

#include "jsonschema/instance.hpp"
#include "jsonschema/messages.hpp"
#include "jsonschema/name_map.hpp"

namespace quorvex::jsonschema::internal {
namespace {

// The most bytes a step adds to a JSON Pointer.
std::size_t StepBound(const Step& step) {
  // A name needs the '/' plus up to two bytes per character, because '~' and '/' are escaped as
  // two. An index needs the '/' plus at most the 20 digits given to to_chars below. Pointer text
  // is already escaped.
  switch (step.kind) {
    case Step::Kind::kNone:
      return 0;
    case Step::Kind::kName:
      return 1 + 2 * step.size;
    case Step::Kind::kIndex:
      return 21;
    case Step::Kind::kPointer:
      return step.size;
  }
  return 0;
}

// Writes the step as JSON Pointer text at `out` and returns its end.
char* PutStep(char* out, const Step& step) {
  switch (step.kind) {
    case Step::Kind::kNone:
      return out;
    case Step::Kind::kName:
      return PutPointerToken(out, step.name());
    case Step::Kind::kIndex:
      *out++ = '/';
      if (step.index() < 10) {
        *out++ = static_cast<char>('0' + step.index());
        return out;
      }
      return std::to_chars(out, out + 20, step.index()).ptr;
    case Step::Kind::kPointer:
      return PutText(out, step.name());
  }
  return out;
}

// Why a node failed that has nothing else to say: a false schema.
std::string_view ExplainFalse(ResultArena& arena, std::string& scratch,
                              std::string_view keyword,
                              const Step& instance_step) {
  // The message follows the instance step: a property name is quoted and an item index is counted,
  // and the keyword picks the wording for unevaluated and property-name failures.
  if (instance_step.kind == Step::Kind::kName) {
    const MessageArg name = QuotedArg(instance_step.name());
    if (keyword == "unevaluatedProperties")
      return SpellMessage(arena, scratch,
                          Message::kUnevaluatedPropertyNotAllowed, {name});
    if (keyword == "propertyNames")
      return SpellMessage(arena, scratch, Message::kPropertyNameNotAllowed,
                          {name});
    return SpellMessage(arena, scratch, Message::kPropertyNotAllowed, {name});
  }
  if (instance_step.kind == Step::Kind::kIndex) {
    const MessageArg index = CountArg(instance_step.index());
    if (keyword == "unevaluatedItems")
      return SpellMessage(arena, scratch, Message::kUnevaluatedItemNotAllowed,
                          {index});
    return SpellMessage(arena, scratch, Message::kItemNotAllowed, {index});
  }
  return SpellMessage(arena, scratch, Message::kFalseSchema);
}

// Working space kept by threads beyond this is given back after use.
constexpr std::size_t kKeptEntries = 1024;
constexpr std::size_t kKeptText = 16 * 1024;

template <typename T>
void Release(T& container, std::size_t kept) {
  // Swapping with an empty container gives the memory back, which clear would not.
  if (container.capacity() > kept) T().swap(container);
}

// Gives back what large evaluations made the thread keep, checked every
// so many evaluations.
void Trim(Evaluator::Detail& d) {
  // Masking the counter with 63 makes the release run once every 64 evaluations on a thread.
  if ((++d.evaluations & 63) != 0) return;
  Release(d.log, kKeptEntries);
  Release(d.scratch, kKeptText);
}

}  // namespace

Evaluator::Detail& Evaluator::ThreadDetail() {
  // One Detail per thread, reused so that the log and scratch keep their capacity between
  // evaluations.
  thread_local Detail detail;
  // Already empty unless the last evaluation threw.
  detail.log.clear();
  detail.abort_error = {};
  return detail;
}

const ResultNode* Evaluator::BuildTree(const Node& node,
                                       const json::Value& instance) {
  // Every valid result with nothing logged shares this one static root, so nothing is allocated
  // for it.
  static constexpr ResultNode kValidRoot;
  Detail& d = *detail_;
  detailed_ = true;
  // An abort makes the verdict invalid even when the node returned true.
  const bool valid = EvaluateNode(node, instance, nullptr) && !aborted_;
  detailed_ = false;
  // Makes sure the abort error appears in the result even when it is not among the logged entries.
  if (aborted_ && !MentionsAbort()) LogError(d.abort_error);
  if (valid && d.log.empty()) {
    Trim(d);
    return &kValidRoot;
  }
  // An invalid result needs at least one error: "false" with the false-schema message for a
  // constant node, otherwise the generic message with an empty keyword.
  if (!valid && d.log.empty()) {
    LogError(
        {node.constant ? "false" : "",
         Spell(node.constant ? Message::kFalseSchema : Message::kNotValid)});
  }
  ResultNode* root = new (arena_->Allocate<ResultNode>(1)) ResultNode();
  BuildNode(*root, 0, d.log.size());
  root->valid = valid;
  Trim(d);
  return root;
}

void Evaluator::BuildNode(ResultNode& out, std::size_t begin, std::size_t end) {
  const LogEntry* const log = detail_->log.data();
  out.valid = false;
  if (end == begin + 1 && log[begin].is_error()) {
    BuildLeaf(out, log[begin]);
    return;
  }
  std::size_t children = 0;
  std::size_t errors = 0;
  // Jumping by each entry's end skips nested entries, so only the direct members of the range are
  // counted, and the arrays below are sized exactly from these counts.
  for (std::size_t i = begin; i < end; i = log[i].end) {
    if (log[i].is_error()) {
      ++errors;
    } else {
      ++children;
    }
  }
  if (errors != 0) {
    ResultError* at = arena_->Allocate<ResultError>(errors);
    out.errors = {at, errors};
    for (std::size_t i = begin; i < end; i = log[i].end) {
      if (log[i].is_error()) *at++ = {log[i].keyword, log[i].message()};
    }
  }
  if (children == 0) return;
  ResultNode* at = arena_->Allocate<ResultNode>(children);
  out.children = {at, children};
  for (std::size_t i = begin; i < end; i = log[i].end) {
    const LogEntry& entry = log[i];
    if (entry.is_error()) continue;
    // The evaluation path first: the first child's then continues it in
    // place, unless a location was spelt in between.
    // Keyword names hold neither '~' nor '/'.
    const std::string_view path = arena_->Extend(
        out.evaluation_path,
        1 + entry.keyword.size() + StepBound(entry.schema_step),
        [&entry](char* p) {
          *p++ = '/';
          return PutStep(PutText(p, entry.keyword), entry.schema_step);
        });
    // A child with no instance step shares the parent's location view instead of extending it.
    const std::string_view location =
        entry.instance_step.kind == Step::Kind::kNone
            ? out.instance_location
            : arena_->Extend(out.instance_location,
                             StepBound(entry.instance_step), [&entry](char* p) {
                               return PutStep(p, entry.instance_step);
                             });
    ResultNode* child = new (at++) ResultNode{false, path, location, {}, {}};
    // A child whose subtree is a single error becomes a leaf directly; otherwise the range between
    // it and its end is built recursively.
    if (entry.end == i + 2 && log[i + 1].is_error()) {
      BuildLeaf(*child, log[i + 1]);
    } else {
      BuildNode(*child, i + 1, entry.end);
    }
  }
}

bool Evaluator::MentionsAbort() const {
  for (const LogEntry& entry : detail_->log) {
    if (entry.is_error() &&
        ResultError{entry.keyword, entry.message()} == detail_->abort_error)
      return true;
  }
  return false;
}

bool Evaluator::EvaluateNode(const Node& node, const json::Value& instance,
                             Annotations* annotations) {
  if (aborted_) return false;
  // Plain nodes in flag mode skip the constant, leaf and scoping checks below. The limit check
  // comes before depth is raised, and every node entered costs one step.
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
  // Dynamic scope and annotation tracking need the slower path, which maintains the scope stack
  // and local annotations.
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
  // Non-objects pass, and a missing member passes unless select_required is set.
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
  // Every member with the name is marked evaluated, duplicates included, and only after all of
  // them have passed.
  if (annotations != nullptr) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (SameName(members[i].name, name)) annotations->MarkProperty(i);
    }
  }
  return true;
}

void Evaluator::StopAtLimit() {
  // Depth is checked first, so when both limits are reached the depth message is reported.
  if (depth_ >= kMaxDepth) {
    Abort("$ref", Message::kDepthLimit, {CountArg(kMaxDepth)});
  } else {
    Abort("$ref", Message::kWorkLimit, {CountArg(kMaxSteps)});
  }
}

bool Evaluator::EvaluateScoped(const Node& node, const json::Value& instance,
                               Annotations* annotations) {
  ++depth_;
  // The resource is pushed only when it differs from the innermost scope entry, so nested nodes of
  // one resource enter it once.
  bool entered =
      dynamic_scope_ && (scope_.empty() || scope_.back() != node.resource);
  if (entered) scope_.push_back(node.resource);
  bool valid;
  if ((node.tracks_properties && instance.is_object()) ||
      (node.tracks_items && instance.is_array())) {
    // Annotations gathered locally are merged only on success, so properties or items evaluated by
    // a failed subschema do not reach the caller.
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
  // Detailed mode runs the full keyword list without stopping, so every failure is logged.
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
                              Step instance_step) {
  std::vector<LogEntry>& log = detail_->log;
  // The node's errors and failed subschemas are what is logged from here
  // on.
  const std::size_t at = log.size();
  // The entry's end stays zero unless the node fails; on success the log is cut back to here,
  // dropping everything the node logged.
  log.push_back({keyword, schema_step, instance_step, 0, false});
  // A node whose only keyword is a static "$ref" fails exactly when the
  // target does: its target is not tried again.
  ref_known_invalid_ = node.ref_target != nullptr && node.keywords.size() == 1;
  // inside_failure_ is restored to its outer value afterwards, while ref_known_invalid_ is simply
  // cleared.
  const bool outer = std::exchange(inside_failure_, true);
  const bool valid = EvaluateNode(node, instance, annotations);
  inside_failure_ = outer;
  ref_known_invalid_ = false;
  if (valid) {
    log.resize(at);
    return true;
  }
  // A failing node that logged nothing gets one explaining error, so its entry never closes an
  // empty subtree.
  if (log.size() == at + 1) {
    LogError({keyword, node.constant ? ExplainFalse(*arena_, detail_->scratch,
                                                    keyword, instance_step)
                                     : Spell(Message::kNotValid)});
  }
  log[at].end = static_cast<std::uint32_t>(log.size());
  return false;
}

bool Evaluator::Reference(const Node& target, const json::Value& instance,
                          Annotations* annotations, std::string_view keyword,
                          std::string_view reference) {
  if (loop_free_) return Apply(target, instance, annotations, keyword);
  // A loop is the same target applied again to the same instance value while the first application
  // is still on the stack. Pairs are compared by address and popped on return; with loop_free_ set
  // this check is skipped.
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
  LogError(SpellError(*arena_, detail_->scratch, keyword, id, args));
}

void Evaluator::ErrorText(std::string_view keyword, std::string_view message) {
  if (!detailed_) return;
  // The message is copied into the arena, so the caller's buffer need not outlive the result.
  LogError({keyword, arena_->Copy(message)});
}

void Evaluator::Abort(std::string_view keyword, Message id,
                      std::initializer_list<MessageArg> args) {
  // Only the first abort is recorded; without a detail_ only the flag is set.
  if (aborted_) return;
  aborted_ = true;
  if (detail_ == nullptr) return;
  detail_->abort_error =
      SpellError(*arena_, detail_->scratch, keyword, id, args);
  if (detailed_) LogError(detail_->abort_error);
}

const Node* Evaluator::FindDynamicAnchor(std::string_view name) const {
  // Scope is searched from index 0, the outermost entry, so the outermost resource that defines
  // the name wins.
  for (std::size_t i = 0; i < scope_.size(); ++i) {
    if (const Node* node = scope_[i]->FindDynamicAnchor(name)) return node;
  }
  return nullptr;
}

const Node* Evaluator::FindRecursiveAnchor() const {
  // As with dynamic anchors, the outermost resource with a recursive anchor supplies its root.
  for (std::size_t i = 0; i < scope_.size(); ++i) {
    if (scope_[i]->recursive_anchor) return scope_[i]->root;
  }
  return nullptr;
}

}  // namespace quorvex::jsonschema::internal

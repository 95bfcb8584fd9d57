#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "jsonschema/compiled.hpp"
#include "jsonschema/messages.hpp"
#include "jsonschema/schema.hpp"

namespace quorvex::jsonschema::internal {

// A stack that lives inline up to N entries and spills to the heap beyond,
// so that ordinary evaluations allocate nothing for their bookkeeping. The
// inline slots are left unset until pushed: every evaluation builds one of
// these, and clearing them would cost more than many small validations.
template <typename T, std::size_t N>
class InlineStack {
  static_assert(std::is_trivially_default_constructible_v<T>);

 public:
  void push_back(const T& v) {
    if (size_ < N) {
      inline_[size_] = v;
    } else {
      spill_.push_back(v);
    }
    ++size_;
  }
  void pop_back() {
    --size_;
    if (size_ >= N) spill_.pop_back();
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const {
    return i < N ? inline_[i] : spill_[i - N];
  }
  const T& back() const { return (*this)[size_ - 1]; }

 private:
  std::array<T, N> inline_;
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

// One step of a path below a keyword: nothing, a member name, an index, or
// several steps at once as an escaped JSON Pointer text ("/a/b"). A name's
// length and an index share one word, which keeps the log's entries small.
struct Step {
  enum class Kind : unsigned char { kNone, kName, kIndex, kPointer };
  Kind kind = Kind::kNone;
  const char* text = nullptr;
  std::size_t size = 0;  // the text's length, or the index

  std::string_view name() const { return {text, size}; }
  std::size_t index() const { return size; }

  static Step None() { return {}; }
  static Step Name(std::string_view n) {
    return {Kind::kName, n.data(), n.size()};
  }
  static Step Index(std::size_t i) { return {Kind::kIndex, nullptr, i}; }
  static Step Pointer(std::string_view p) {
    return {Kind::kPointer, p.data(), p.size()};
  }
};

// One entry of the log that detailed mode keeps while it evaluates: a
// failed subschema, whose errors and failed subschemas are the entries that
// follow it up to `end`, or an error of the innermost subschema before it
// (its `end` is the next entry).
// The tree is built from the log once the evaluation is over, so a
// subschema that turns out to pass costs only the entries it drops.
struct LogEntry {
  std::string_view keyword;
  Step schema_step;    // a subschema's; an error's message is its name
  Step instance_step;  // a subschema's
  std::uint32_t end = 0;
  bool error = false;

  bool is_error() const { return error; }
  std::string_view message() const { return schema_step.name(); }
};

// The state of one evaluation of one instance: the dynamic scope, the
// active references (for loop detection), the depth, and in detailed mode
// the log of what failed. Keywords call back into it to apply subschemas.
// Single use, single thread.
// Keyword names given to it are static texts (the names this library
// knows), so errors refer to them in place, and so may the trees.
class Evaluator {
 public:
  // Hard bound on nested subschema evaluations.
  static constexpr std::size_t kMaxDepth = 1000;
  // Hard bound on subschema evaluations of one instance, against schemas
  // whose branches multiply through references.
  static constexpr std::size_t kMaxSteps = 5'000'000;

  // What only detailed mode needs, kept apart so that flag mode neither
  // builds nor destroys it: working space, reused from one evaluation to
  // the next on the same thread (ThreadDetail). The log holds what failed
  // so far.
  struct Detail {
    std::vector<LogEntry> log;
    std::string scratch;
    ResultError abort_error;
    // Evaluations so far, for trimming the working space now and then.
    std::size_t evaluations = 0;
  };
  // This thread's Detail, emptied.
  static Detail& ThreadDetail();

  // Flag mode. The dynamic scope is kept only when a reference reads it.
  explicit Evaluator(const CompiledSchema& schema)
      : dynamic_scope_(schema.dynamic_scope),
        forwarding_(!schema.dynamic_scope),
        loop_free_(schema.loop_free) {}
  // Detailed mode: the tree is stored in `arena`; `detail` is working
  // space.
  Evaluator(const CompiledSchema& schema, ResultArena* arena, Detail* detail)
      : arena_(arena),
        detail_(detail),
        dynamic_scope_(schema.dynamic_scope),
        forwarding_(schema.loop_free),
        loop_free_(schema.loop_free) {}

  // Flag mode: the verdict.
  bool Run(const Node& node, const json::Value& instance) {
    return EvaluateNode(node, instance, nullptr) && !aborted_;
  }
  // Detailed mode: the root of the result tree, in the arena (or a shared
  // empty root for a valid instance, which allocates nothing).
  const ResultNode* BuildTree(const Node& node, const json::Value& instance);

  // True while a result tree is being built; keywords build messages only
  // then.
  bool detailed() const { return detailed_; }

  // Applies subschema `node` found under `keyword` (and `schema_step`) to
  // `instance`, which sits `instance_step` below the current location.
  // `annotations` must be null unless instance_step is kNone.
  bool Apply(const Node& node, const json::Value& instance,
             Annotations* annotations, std::string_view keyword,
             Step schema_step = Step::None(),
             Step instance_step = Step::None()) {
    if (!detailed_) [[likely]]
      return Check(node, instance, annotations);
    // A subschema that passes leaves nothing in the tree, so each is tried
    // in flag mode first and evaluated again in detail only when it fails.
    // A false schema needs no try, and neither does the target of a
    // reference-only node known to fail (ApplyDetailed).
    if (!ref_known_invalid_ && !node.IsFalse() &&
        TestInDetail(node, instance, annotations))
      return true;
    return ApplyDetailed(node, instance, annotations, keyword, schema_step,
                         instance_step);
  }

  // Adds to the result tree why `node` fails, for a caller that has already
  // found that it does (branches of a failed "anyOf" or "oneOf"); nothing in
  // flag mode.
  void Explain(const Node& node, const json::Value& instance,
               std::string_view keyword, Step schema_step) {
    if (detailed_)
      ApplyDetailed(node, instance, nullptr, keyword, schema_step,
                    Step::None());
  }

  // Detailed mode: evaluates `node` in detail at once, without the
  // flag-mode try, for a caller whose subschemas mostly fail ("oneOf"): its
  // failure is logged as Apply would log it, until DropLog takes it back.
  bool Attempt(const Node& node, const json::Value& instance,
               Annotations* annotations, std::string_view keyword,
               Step schema_step) {
    return ApplyDetailed(node, instance, annotations, keyword, schema_step,
                         Step::None());
  }
  // Detailed mode: whether the subschema being evaluated failed its try or
  // is an attempted branch inside one that did (false at the root), so that
  // a keyword whose subschemas then mostly fail may Attempt them.
  bool inside_failure() const { return inside_failure_; }
  // Detailed mode: where the log ends now, and taking back what was logged
  // since.
  std::size_t LogMark() const { return detail_->log.size(); }
  void DropLog(std::size_t mark) { detail_->log.resize(mark); }

  // Follows a reference to `target` at the same location. A reference that
  // comes back to the same target without moving through the instance
  // fails instead of recursing for ever.
  bool Reference(const Node& target, const json::Value& instance,
                 Annotations* annotations, std::string_view keyword,
                 std::string_view reference);

  // Whether flag mode evaluates a reference-only node's target in its
  // place (Node::forward).
  bool forwarding() const { return forwarding_; }

  // Applies `node` in flag mode, for the keywords that only flag mode runs
  // (Node::flag_keywords of their own).
  bool ApplyFlag(const Node& node, const json::Value& instance,
                 Annotations* annotations) {
    return Check(node, instance, annotations);
  }

  // For flag-mode keywords that stand in for nodes they skip: the guards a
  // node's evaluation passes (false once the evaluation is stopped), and
  // the level it nests at, so that limits fall where they would.
  bool Guard() {
    if (aborted_) return false;
    if (depth_ >= kMaxDepth || ++steps_ > kMaxSteps) [[unlikely]] {
      StopAtLimit();
      return false;
    }
    return true;
  }
  void Descend() { ++depth_; }
  void Ascend() { --depth_; }

  // Test while a tree is being built, out of line so that the flag-mode
  // path of Apply stays small.
  [[gnu::noinline]] bool TestInDetail(const Node& node,
                                      const json::Value& instance,
                                      Annotations* annotations) {
    detailed_ = false;
    const bool valid = Check(node, instance, annotations);
    detailed_ = true;
    return valid;
  }

  // Pass or fail of a subschema, never reported in the result tree ("not",
  // "if", "contains", and branches of "anyOf" and "oneOf" until they
  // matter).
  bool Test(const Node& node, const json::Value& instance,
            Annotations* annotations) {
    if (!detailed_) return Check(node, instance, annotations);
    return TestInDetail(node, instance, annotations);
  }

  // Records an error at the current node (detailed mode only): message `id`
  // with its arguments, spelt by the evaluator.
  void Error(std::string_view keyword, Message id,
             std::initializer_list<MessageArg> args = {});
  // Records an error whose message is already spelt (detailed mode only).
  void ErrorText(std::string_view keyword, std::string_view message);
  // Stops the evaluation for a guard (depth, work, reference loop, regex
  // limits): the instance is refused whatever negations enclose the point
  // where it happened. Rare, so its message is always built.
  void Abort(std::string_view keyword, Message id,
             std::initializer_list<MessageArg> args = {});

  // A string value holding `name`, for "propertyNames". There is one, reused
  // for every name: the subschema of the names sees only strings, so no use
  // of it nests inside another.
  const json::Value& NameValue(std::string_view name) {
    if (!name_.is_string()) name_ = json::Value(std::string());
    name_.as_string().assign(name);
    return name_;
  }

  // The outermost resource of the dynamic scope with dynamic anchor `name`.
  const Node* FindDynamicAnchor(std::string_view name) const;
  // The outermost resource of the dynamic scope with "$recursiveAnchor".
  const Node* FindRecursiveAnchor() const;

 private:
  struct ActiveReference {
    const Node* target;
    const json::Value* instance;
  };

  // Flag mode. The assertions of a leaf run in place: a leaf neither nests
  // nor enters a resource, and an aborted evaluation fails whatever it
  // answers.
  bool Check(const Node& start, const json::Value& instance,
             Annotations* annotations) {
    // A reference loop through forwarded nodes ends at the depth limit
    // rather than at the loop check: the same verdict for another reason,
    // so detailed mode forwards only where no reference can loop.
    const Node& node =
        start.forward != nullptr && forwarding_ ? *start.forward : start;
    if (node.select_value != nullptr)
      return Select(node, instance, annotations);
    if (!node.leaf) return EvaluateNode(node, instance, annotations);
    return CheckLeaf(node, instance);
  }
  bool CheckLeaf(const Node& node, const json::Value& instance) {
    for (const Keyword* keyword : node.flag_keywords) {
      if (!keyword->Evaluate(*this, instance, nullptr)) return false;
    }
    return true;
  }
  // Node::select_value. Marks the member evaluated only when it passes,
  // so that a failed "if" leaves no trace.
  bool Select(const Node& node, const json::Value& instance,
              Annotations* annotations);

  bool EvaluateNode(const Node& node, const json::Value& instance,
                    Annotations* annotations);
  // EvaluateNode for nodes that enter the dynamic scope or collect
  // evaluated members and items, kept out of the common path.
  [[gnu::noinline]] bool EvaluateScoped(const Node& node,
                                        const json::Value& instance,
                                        Annotations* annotations);
  // Aborts for the depth or work limit.
  [[gnu::noinline, gnu::cold]] void StopAtLimit();
  bool EvaluateKeywords(const Node& node, const json::Value& instance,
                        Annotations* annotations);
  // Evaluates `node` in detail, without a try: what it fails on is
  // logged, and taken back should it pass after all.
  bool ApplyDetailed(const Node& node, const json::Value& instance,
                     Annotations* annotations, std::string_view keyword,
                     Step schema_step, Step instance_step);

  // The message spelt into the arena.
  std::string_view Spell(Message id,
                         std::initializer_list<MessageArg> args = {}) {
    return SpellMessage(*arena_, detail_->scratch, id, args);
  }
  void LogError(const ResultError& error) {
    std::vector<LogEntry>& log = detail_->log;
    log.push_back({error.keyword, Step::Name(error.message), Step::None(),
                   static_cast<std::uint32_t>(log.size() + 1), true});
  }
  // Fills `out` with the errors and failed subschemas logged in
  // [begin, end), whose paths continue those of `out`.
  void BuildNode(ResultNode& out, std::size_t begin, std::size_t end);
  // BuildNode for a failed leaf with one error, the most common node.
  void BuildLeaf(ResultNode& out, const LogEntry& error) {
    ResultError* at = arena_->Allocate<ResultError>(1);
    *at = {error.keyword, error.message()};
    out.errors = {at, 1};
  }
  // Whether the abort error is already in the tree.
  bool MentionsAbort() const;

  // Set while a result tree is being built (off inside Test).
  bool detailed_ = false;
  // Set while a reference-only node known to fail is evaluated in detail;
  // the Apply of its reference takes it.
  bool ref_known_invalid_ = false;
  // Set while a subschema is evaluated in detail (see inside_failure).
  bool inside_failure_ = false;
  ResultArena* arena_ = nullptr;  // detailed mode only
  Detail* detail_ = nullptr;      // detailed mode only
  bool dynamic_scope_;
  // Ref-only nodes are skipped (Node::forward).
  bool forwarding_;
  // References need no loop check.
  bool loop_free_;
  InlineStack<const Resource*, 16> scope_;
  InlineStack<ActiveReference, 32> references_;
  std::size_t depth_ = 0;
  std::size_t steps_ = 0;
  bool aborted_ = false;
  json::Value name_;
};

}  // namespace quorvex::jsonschema::internal

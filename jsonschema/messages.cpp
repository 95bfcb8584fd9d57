/*
 * Turns a message id and its arguments into error text. A table holds one template per Message in
 * enum order, and at compile time each template is cut into pieces of literal text, each followed
 * by the argument it names. WriteMessage walks those pieces and writes each argument through
 * MessageArg::Write. Callers first reserve MessageBound bytes (the template's length plus every
 * argument's Bound), then write, then shrink to the real end, into a std::string (AppendMessage)
 * or a ResultArena (SpellMessage). Static assertions tie the table to the enum and keep every
 * template within the limits of its parsed form.
 */
#include "jsonschema/messages.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "jsonschema/instance.hpp"

namespace quorvex::jsonschema::internal {
namespace {

// Pairs a message with its template; the id is stored only so the table's order can be checked
// against the enum.
struct Template {
  Message id;
  std::string_view text;
};

// Indexed by a Message's numeric value. Placeholders may appear in any order in the text, as
// kConst writes {1} before {0}.
constexpr std::array kTemplates = {
    Template{Message::kType, "Expected type {0} but found \"{1}\"."},
    Template{Message::kEnum, "Value {0} is not one of {1}."},
    Template{Message::kConst, "Expected the constant {1} but found {0}."},
    Template{Message::kMultipleOf, "Expected a multiple of {1} but found {0}."},
    Template{Message::kMaximum,
             "Expected a value of at most {1} but found {0}."},
    Template{Message::kExclusiveMaximum,
             "Expected a value less than {1} but found {0}."},
    Template{Message::kMinimum,
             "Expected a value of at least {1} but found {0}."},
    Template{Message::kExclusiveMinimum,
             "Expected a value greater than {1} but found {0}."},
    Template{Message::kMaxLength,
             "Expected at most {1} characters but found {0}."},
    Template{Message::kMinLength,
             "Expected at least {1} characters but found {0}."},
    Template{Message::kPattern, "Value {0} does not match the pattern {1}."},
    Template{Message::kPatternLimit,
             "Value {0} could not be matched against the pattern {1} within "
             "the matching limits."},
    Template{Message::kFormat, "Value {0} is not a valid \"{1}\"."},
    Template{Message::kContentEncoding,
             "Value {0} is not valid \"{1}\" content."},
    Template{Message::kContentMediaType,
             "Value {0} is not a valid \"{1}\" document."},
    Template{Message::kMaxItems, "Expected at most {1} items but found {0}."},
    Template{Message::kMinItems, "Expected at least {1} items but found {0}."},
    Template{Message::kUniqueItems,
             "Expected unique items but the items at {0} and {1} are equal."},
    Template{
        Message::kMinContains,
        "Expected at least {1} items matching \"contains\" but found {0}."},
    Template{Message::kMaxContains,
             "Expected at most {1} items matching \"contains\" but found {0}."},
    Template{Message::kMaxProperties,
             "Expected at most {1} properties but found {0}."},
    Template{Message::kMinProperties,
             "Expected at least {1} properties but found {0}."},
    Template{Message::kRequired, "Required property {0} is missing."},
    Template{Message::kDependentRequired,
             "Property {1} is required when property {0} is present."},
    Template{Message::kNot,
             "Expected the value not to match the \"not\" schema."},
    Template{Message::kOneOf,
             "Expected exactly one schema of \"oneOf\" to match but found {0} "
             "(at {1})."},
    Template{Message::kFalseSchema, "No value is allowed here."},
    Template{Message::kPropertyNotAllowed, "Property {0} is not allowed."},
    Template{Message::kUnevaluatedPropertyNotAllowed,
             "Property {0} is not allowed: no subschema evaluated it."},
    Template{Message::kItemNotAllowed, "Item {0} is not allowed."},
    Template{Message::kUnevaluatedItemNotAllowed,
             "Item {0} is not allowed: no subschema evaluated it."},
    Template{Message::kPropertyNameNotAllowed,
             "Property name {0} is not allowed."},
    Template{Message::kReferenceLoop,
             "Reference {0} loops back to itself without advancing through the "
             "value."},
    Template{Message::kUnresolvedDynamicReference,
             "Reference {0} finds no \"$dynamicAnchor\" of its name in the "
             "dynamic scope."},
    Template{Message::kDepthLimit,
             "Evaluation is nested deeper than {0} levels."},
    Template{Message::kWorkLimit,
             "Evaluation took more than {0} steps and was stopped."},
    Template{Message::kNotValid, "Value does not match the schema."},
};

// True only when entry i has id i, so kTemplates[static_cast<size_t>(id)] is always id's own
// template.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kTemplates.size(); ++i) {
    if (static_cast<std::size_t>(kTemplates[i].id) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder(), "message templates must follow the enum order");
// Together with the order check, kNotValid being last makes this one template for each enumerator.
static_assert(kTemplates.size() ==
                  static_cast<std::size_t>(Message::kNotValid) + 1,
              "every message needs a template");

// A template cut at its placeholders once, at compile time: each piece is
// literal text followed by the argument it names (or none).
struct Piece {
  // Offsets into the template fit a byte because ShortTemplates rejects texts over 255 bytes.
  std::uint8_t start = 0;
  std::uint8_t length = 0;
  // -1 marks a piece with no argument after it, which is always the last piece.
  std::int8_t arg = -1;
};
struct Parsed {
  // Room for three placeholders plus the trailing text; ShortTemplates allows no more than three.
  std::array<Piece, 4> pieces{};
  std::size_t count = 0;
};

// Example: "Item {0} is not allowed." (24 bytes) gives {start 0, length 5, arg 0} for "Item ",
// then done becomes 8, and the tail {8, 16, -1}. Only "{" digit "}" counts as a placeholder; any
// other brace stays literal.
constexpr Parsed Parse(std::string_view text) {
  Parsed out;
  std::size_t done = 0;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '{' || text[i + 2] != '}' || text[i + 1] < '0' ||
        text[i + 1] > '9')
      continue;
    out.pieces[out.count++] = {static_cast<std::uint8_t>(done),
                               static_cast<std::uint8_t>(i - done),
                               static_cast<std::int8_t>(text[i + 1] - '0')};
    done = i + 3;
  }
  // Always added, with length 0 when the template ends at a placeholder, so count is at least one.
  out.pieces[out.count++] = {static_cast<std::uint8_t>(done),
                             static_cast<std::uint8_t>(text.size() - done), -1};
  return out;
}

// Checks what Parse and MessageBound rely on: byte-sized offsets, at most four pieces, and no
// digit used twice, so that each argument is written at most once.
constexpr bool ShortTemplates() {
  for (const Template& t : kTemplates) {
    if (t.text.size() > 255) return false;
    std::size_t placeholders = 0;
    bool seen[10] = {};
    for (std::size_t i = 0; i + 2 < t.text.size(); ++i) {
      if (t.text[i] != '{' || t.text[i + 2] != '}' || t.text[i + 1] < '0' ||
          t.text[i + 1] > '9')
        continue;
      if (seen[t.text[i + 1] - '0']) return false;
      seen[t.text[i + 1] - '0'] = true;
      ++placeholders;
    }
    if (placeholders > 3) return false;
  }
  return true;
}
static_assert(ShortTemplates(),
              "templates must fit their parsed form, each placeholder once");

// Built during constant evaluation, index for index with kTemplates.
constexpr auto kParsed = [] {
  std::array<Parsed, kTemplates.size()> out{};
  for (std::size_t i = 0; i < kTemplates.size(); ++i)
    out[i] = Parse(kTemplates[i].text);
  return out;
}();

// The most bytes of a quoted or described text, cut included.
constexpr std::size_t kCutBound = kDescribeLimit + 3;

// Printable ASCII other than the quote and the backslash.
bool IsPlain(char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

// `text` quoted when it is printable ASCII without '"' and '\\', which
// the JSON writer copies as it is; cut as Quote cuts. Null otherwise. A
// short text is checked while it is copied.
char* PutPlainQuoted(char* out, std::string_view text) {
  *out++ = '"';
  // A short text is copied and checked in one pass. A null return leaves partial bytes behind,
  // which Write overwrites because it writes again from the same `out`.
  if (text.size() + 2 <= kDescribeLimit) {
    for (const char c : text) {
      if (!IsPlain(c)) return nullptr;
      *out++ = c;
    }
    *out++ = '"';
    return out;
  }
  // A long text is checked in full before copying, so a bad byte past the cut still gives null.
  // The cut form is the quote, kDescribeLimit - 1 bytes and "..." with no closing quote, which is
  // kDescribeLimit + 3 bytes, exactly kCutBound.
  for (const char c : text) {
    if (!IsPlain(c)) return nullptr;
  }
  out = PutText(out, text.substr(0, kDescribeLimit - 1));
  return PutText(out, "...");
}

}  // namespace

// Upper bounds that MessageBound adds up. A count needs at most 20 bytes because the largest
// uint64 has 20 decimal digits.
std::size_t MessageArg::Bound() const {
  switch (kind_) {
    case Kind::kText:
      return text_.size();
    case Kind::kQuoted:
    case Kind::kJson:
      return kCutBound;
    case Kind::kCount:
      return 20;
  }
  return 0;
}

// Quoted and JSON arguments try the plain copy first. Otherwise they are formatted into `scratch`,
// which is cleared each time so one buffer serves every argument, and then copied to `out`.
char* MessageArg::Write(char* out, std::string& scratch) const {
  switch (kind_) {
    case Kind::kText:
      return PutText(out, text_);
    case Kind::kQuoted:
      if (char* end = PutPlainQuoted(out, text_)) return end;
      scratch.clear();
      AppendQuoted(scratch, text_);
      return PutText(out, scratch);
    case Kind::kJson:
      // Only string values can take the plain path; every other value is described.
      if (value_->is_string()) {
        if (char* end = PutPlainQuoted(out, value_->as_string())) return end;
      }
      scratch.clear();
      AppendDescribed(scratch, *value_);
      return PutText(out, scratch);
    case Kind::kCount:
      // The 20-byte room matches Bound for kCount.
      return std::to_chars(out, out + 20, count_).ptr;
  }
  return out;
}

namespace {

// Writes the message at `out`, which has room for MessageBound.
char* WriteMessage(char* out, std::string& scratch, Message id,
                   std::initializer_list<MessageArg> args) {
  const std::size_t index = static_cast<std::size_t>(id);
  const char* text = kTemplates[index].text.data();
  const Parsed& parsed = kParsed[index];
  for (std::size_t i = 0; i < parsed.count; ++i) {
    const Piece& piece = parsed.pieces[i];
    out = PutText(out, {text + piece.start, piece.length});
    // A placeholder whose argument was not passed writes nothing.
    if (piece.arg >= 0 && static_cast<std::size_t>(piece.arg) < args.size())
      out = (args.begin() + piece.arg)->Write(out, scratch);
  }
  return out;
}

// Every placeholder occurs at most once, so the arguments' bounds add up.
std::size_t MessageBound(Message id, std::initializer_list<MessageArg> args) {
  // The template's length still counts its "{n}" placeholders, so the bound exceeds the written
  // size by a few bytes.
  std::size_t bound = kTemplates[static_cast<std::size_t>(id)].text.size();
  for (const MessageArg& arg : args) bound += arg.Bound();
  return bound;
}

}  // namespace

// Grows `out` by the bound, writes after its existing content, then trims the unused tail. Earlier
// content is kept.
void AppendMessage(std::string& out, Message id,
                   std::initializer_list<MessageArg> args) {
  const std::size_t start = out.size();
  out.resize(start + MessageBound(id, args));
  std::string scratch;
  char* end = WriteMessage(out.data() + start, scratch, id, args);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string_view SpellMessage(ResultArena& arena, std::string& scratch,
                              Message id,
                              std::initializer_list<MessageArg> args) {
  // Reserves the bound in the arena and commits only up to where writing ended. The caller's
  // `scratch` is reused across calls.
  char* out = arena.ReserveText(MessageBound(id, args));
  return arena.CommitText(WriteMessage(out, scratch, id, args));
}

ResultError SpellError(ResultArena& arena, std::string& scratch,
                       std::string_view keyword, Message id,
                       std::initializer_list<MessageArg> args) {
  // Pairs the keyword view with the message text spelt into the same arena.
  return {keyword, SpellMessage(arena, scratch, id, args)};
}

}  // namespace quorvex::jsonschema::internal

// Assertions on one value: type, enum, const, numbers, strings, counts,
// required properties and format.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "jsonschema/compiler.hpp"
#include "jsonschema/decimal.hpp"
#include "jsonschema/evaluator.hpp"
#include "jsonschema/format.hpp"
#include "jsonschema/instance.hpp"
#include "jsonschema/messages.hpp"
#include "jsonschema/name_map.hpp"
#include "jsonschema/regex.hpp"

namespace quorvex::jsonschema::internal {
namespace {

enum TypeBit : unsigned {
  kNullBit = 1,
  kBooleanBit = 2,
  kObjectBit = 4,
  kArrayBit = 8,
  kNumberBit = 16,
  kStringBit = 32,
  kIntegerBit = 64,
};

struct TypeName {
  std::string_view name;
  unsigned bit;
};
constexpr TypeName kTypeNames[] = {
    {"null", kNullBit},       {"boolean", kBooleanBit}, {"object", kObjectBit},
    {"array", kArrayBit},     {"number", kNumberBit},   {"string", kStringBit},
    {"integer", kIntegerBit},
};

class TypeKeyword final : public Keyword {
 public:
  TypeKeyword(unsigned mask, std::string expected)
      : kinds_(KindsOf(mask)), integer_(mask & kIntegerBit) {
    // The message for every type a value can be found to have, spelt
    // once: by kind, then integers apart from other numbers.
    for (std::size_t kind = 0; kind < kIntegerSlot; ++kind) {
      messages_.Add(Message::kType,
                    {expected, json::KindName(static_cast<json::Kind>(kind))});
    }
    messages_.Add(Message::kType, {expected, "integer"});
  }
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    bool ok = (kinds_ & KindBit(v.kind())) != 0 ||
              (integer_ && v.is_number() && IsIntegral(v.as_number()));
    if (!ok && ev.detailed()) {
      const bool integral = v.is_number() && IsIntegral(v.as_number());
      ev.ErrorText("type",
                   messages_[integral ? kIntegerSlot
                                      : static_cast<std::size_t>(v.kind())]);
    }
    return ok;
  }

 private:
  static constexpr std::size_t kIntegerSlot = 7;
  static unsigned KindBit(json::Kind kind) {
    return 1u << static_cast<unsigned>(kind);
  }
  // The kinds of value that pass whatever their content: every kind named,
  // numbers only for "number" ("integer" looks at the value).
  static unsigned KindsOf(unsigned mask) {
    constexpr std::pair<unsigned, json::Kind> kKinds[] = {
        {kNullBit, json::Kind::kNull},     {kBooleanBit, json::Kind::kBoolean},
        {kObjectBit, json::Kind::kObject}, {kArrayBit, json::Kind::kArray},
        {kNumberBit, json::Kind::kNumber}, {kStringBit, json::Kind::kString},
    };
    unsigned kinds = 0;
    for (const auto& [bit, kind] : kKinds) {
      if (mask & bit) kinds |= KindBit(kind);
    }
    return kinds;
  }

  unsigned kinds_;  // bits by json::Kind
  bool integer_;
  MessageTable messages_;
};

class EnumKeyword final : public Keyword {
 public:
  explicit EnumKeyword(const json::Value& values) : values_(values) {
    std::vector<std::pair<std::string_view, bool>> strings;
    for (const auto& candidate : values.as_array()) {
      if (candidate.is_string())
        strings.emplace_back(candidate.as_string(), true);
    }
    all_strings_ = strings.size() == values.as_array().size();
    if (all_strings_) strings_ = NameMap<bool>(strings);
  }
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    // Enumerations are mostly of strings, which are looked up directly.
    if (all_strings_) {
      if (v.is_string() && strings_.Find(v.as_string()) != nullptr) return true;
    } else {
      for (const auto& candidate : values_.as_array()) {
        if (JsonEqual(candidate, v)) return true;
      }
    }
    if (ev.detailed())
      ev.Error("enum", Message::kEnum, {JsonArg(v), JsonArg(values_)});
    return false;
  }

 private:
  const json::Value& values_;
  bool all_strings_ = false;
  NameMap<bool> strings_;  // the values when all are strings
};

class ConstKeyword final : public Keyword {
 public:
  explicit ConstKeyword(const json::Value& value) : value_(value) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    // Constants are mostly strings, which compare directly.
    const bool equal =
        value_.is_string()
            ? v.is_string() && v.as_string() == value_.as_string()
            : JsonEqual(value_, v);
    if (equal) return true;
    if (ev.detailed())
      ev.Error("const", Message::kConst, {JsonArg(v), JsonArg(value_)});
    return false;
  }

 private:
  const json::Value& value_;
};

// A number literal without exponent whose integer part fits 18 digits,
// read as its sign, integer part and whether any fraction digit is not 0.
struct PlainNumber {
  std::int64_t whole = 0;
  bool negative = false;
  bool fraction = false;
};
// Inlined into each caller: it runs for every number checked.
[[gnu::always_inline]] inline bool ReadPlainNumber(std::string_view text,
                                                   PlainNumber& out) {
  std::size_t i = 0;
  out.negative = !text.empty() && text[0] == '-';
  if (out.negative) ++i;
  const std::size_t start = i;
  const std::size_t stop = std::min(text.size(), start + 18);
  std::int64_t whole = 0;
  for (; i < stop && text[i] >= '0' && text[i] <= '9'; ++i)
    whole = whole * 10 + (text[i] - '0');
  if (i == start) return false;
  if (i < text.size() && text[i] >= '0' && text[i] <= '9') return false;
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      fraction = fraction || text[i] != '0';
  }
  if (i != text.size()) return false;
  out.whole = whole;
  out.fraction = fraction;
  return true;
}

// The sign of `n` minus `limit`: a value with a fraction lies strictly
// between its integer part and the next integer away from zero.
int CompareWithInteger(const PlainNumber& n, std::int64_t limit) {
  const std::int64_t whole = n.negative ? -n.whole : n.whole;
  if (!n.fraction) return (whole > limit) - (whole < limit);
  if (n.negative) return whole <= limit ? -1 : 1;
  return whole >= limit ? 1 : -1;
}

class BoundKeyword final : public Keyword {
 public:
  enum class Kind { kMaximum, kExclusiveMaximum, kMinimum, kExclusiveMinimum };
  BoundKeyword(Kind kind, std::string_view keyword, const std::string& limit)
      : kind_(kind),
        keyword_(keyword),
        text_(limit),
        limit_(limit),
        small_limit_(ReadSmallInteger(limit, small_)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_number()) return true;
    const std::string& text = v.as_number().text();
    PlainNumber n;
    int cmp = small_limit_ && ReadPlainNumber(text, n)
                  ? CompareWithInteger(n, small_)
                  : Compare(Decimal(text), limit_);
    bool ok = false;
    Message message = Message::kMaximum;
    switch (kind_) {
      case Kind::kMaximum:
        ok = cmp <= 0;
        break;
      case Kind::kExclusiveMaximum:
        ok = cmp < 0;
        message = Message::kExclusiveMaximum;
        break;
      case Kind::kMinimum:
        ok = cmp >= 0;
        message = Message::kMinimum;
        break;
      case Kind::kExclusiveMinimum:
        ok = cmp > 0;
        message = Message::kExclusiveMinimum;
        break;
    }
    if (!ok && ev.detailed())
      ev.Error(keyword_, message, {v.as_number().text(), text_});
    return ok;
  }
  Kind kind() const { return kind_; }
  // The limit when it is an integer that plain literals compare with.
  const std::int64_t* small_limit() const {
    return small_limit_ ? &small_ : nullptr;
  }

 private:
  Kind kind_;
  std::string_view keyword_;
  std::string_view text_;
  Decimal limit_;
  std::int64_t small_ = 0;
  bool small_limit_;  // the limit is small_, and integers compare as such
};

class MultipleOfKeyword final : public Keyword {
 public:
  explicit MultipleOfKeyword(const std::string& divisor)
      : text_(divisor),
        divisor_(divisor),
        small_divisor_(ReadSmallInteger(divisor, small_)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_number()) return true;
    const std::string& text = v.as_number().text();
    // Multiples of an integer are integers.
    PlainNumber n;
    const bool multiple = small_divisor_ && ReadPlainNumber(text, n)
                              ? !n.fraction && n.whole % small_ == 0
                              : IsMultipleOf(Decimal(text), divisor_);
    if (multiple) return true;
    if (ev.detailed())
      ev.Error("multipleOf", Message::kMultipleOf,
               {v.as_number().text(), text_});
    return false;
  }
  const std::int64_t* small_divisor() const {
    return small_divisor_ ? &small_ : nullptr;
  }

 private:
  std::string_view text_;
  Decimal divisor_;
  std::int64_t small_ = 0;  // above 0, as the compiler checks
  bool small_divisor_;      // the divisor is small_
};

// Flag mode's form of a schema's numeric assertions ("type": "integer" or
// "number", bounds, "multipleOf") when all have integer limits: the
// literal is read once for all of them. Literals that are not plain
// (exponents, long integer parts) go to the keywords themselves.
class NumberCheckKeyword final : public Keyword {
 public:
  using Kind = BoundKeyword::Kind;
  struct Bound {
    Kind kind;
    std::int64_t limit;
  };
  NumberCheckKeyword(bool typed, bool integer, const std::vector<Bound>& bounds,
                     std::int64_t divisor, std::vector<const Keyword*> checks)
      : typed_(typed),
        integer_(integer),
        divisor_(divisor),
        checks_(std::move(checks)) {
    // Limits have at most 18 digits, so twice them stays in range.
    for (const Bound& bound : bounds) {
      const std::int64_t twice = 2 * bound.limit;
      switch (bound.kind) {
        case Kind::kMaximum:
          high_ = std::min(high_, twice);
          break;
        case Kind::kExclusiveMaximum:
          high_ = std::min(high_, twice - 1);
          break;
        case Kind::kMinimum:
          low_ = std::max(low_, twice);
          break;
        case Kind::kExclusiveMinimum:
          low_ = std::max(low_, twice + 1);
          break;
      }
    }
  }
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_number()) return !typed_;
    PlainNumber n;
    if (!ReadPlainNumber(v.as_number().text(), n)) {
      for (const Keyword* check : checks_) {
        if (!check->Evaluate(ev, v, nullptr)) return false;
      }
      return true;
    }
    if (integer_ && n.fraction) return false;
    // Twice the value, plus one away from zero when it has a fraction: it
    // then lies strictly between two integers, and so between their doubles.
    const std::int64_t sign = -static_cast<std::int64_t>(n.negative);
    const std::int64_t twice = ((2 * n.whole + n.fraction) ^ sign) - sign;
    if (!((twice >= low_) & (twice <= high_))) return false;
    return divisor_ == 0 || (!n.fraction && n.whole % divisor_ == 0);
  }

 private:
  bool typed_;            // non-numbers fail
  bool integer_;          // numbers with a fraction fail
  std::int64_t divisor_;  // 0 for none
  // The bounds as one inclusive range of doubled values.
  std::int64_t low_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t high_ = std::numeric_limits<std::int64_t>::max();
  std::vector<const Keyword*> checks_;  // the keywords folded in, in order
};

// minLength, maxLength, minItems, maxItems, minProperties, maxProperties.
class CountKeyword final : public Keyword {
 public:
  enum class Target { kLength, kItems, kProperties };
  CountKeyword(Target target, bool is_max, std::string_view keyword,
               std::uint64_t limit)
      : target_(target), is_max_(is_max), keyword_(keyword), limit_(limit) {}
  bool is_max() const { return is_max_; }
  std::uint64_t limit() const { return limit_; }
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    std::uint64_t n = 0;
    switch (target_) {
      case Target::kLength:
        if (!v.is_string()) return true;
        // A code point takes one to four bytes: skip counting when the
        // byte count decides.
        if (is_max_ && v.as_string().size() <= limit_) return true;
        if (!is_max_ && (v.as_string().size() + 3) / 4 >= limit_) return true;
        n = CodePointCount(v.as_string());
        break;
      case Target::kItems:
        if (!v.is_array()) return true;
        n = v.as_array().size();
        break;
      case Target::kProperties:
        if (!v.is_object()) return true;
        n = v.as_object().size();
        break;
    }
    bool ok = is_max_ ? n <= limit_ : n >= limit_;
    if (!ok && ev.detailed()) {
      Message message = Message::kMaxLength;
      if (target_ == Target::kLength)
        message = is_max_ ? Message::kMaxLength : Message::kMinLength;
      if (target_ == Target::kItems)
        message = is_max_ ? Message::kMaxItems : Message::kMinItems;
      if (target_ == Target::kProperties)
        message = is_max_ ? Message::kMaxProperties : Message::kMinProperties;
      ev.Error(keyword_, message, {CountArg(n), CountArg(limit_)});
    }
    return ok;
  }

 private:
  Target target_;
  bool is_max_;
  std::string_view keyword_;
  std::uint64_t limit_;
};

class PatternKeyword final : public Keyword {
 public:
  explicit PatternKeyword(Regex regex) : regex_(std::move(regex)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_string()) return true;
    Regex::Result result = regex_.Search(v.as_string());
    if (result == Regex::Result::kMatch) return true;
    if (result == Regex::Result::kLimit) {
      ev.Abort("pattern", Message::kPatternLimit,
               {QuotedArg(v.as_string()), QuotedArg(regex_.source())});
    } else if (ev.detailed()) {
      ev.Error("pattern", Message::kPattern,
               {QuotedArg(v.as_string()), QuotedArg(regex_.source())});
    }
    return false;
  }

 private:
  Regex regex_;
};

class FormatKeyword final : public Keyword {
 public:
  FormatKeyword(std::string_view format, FormatCheck check)
      : format_(format), check_(check) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_string() || check_(v.as_string())) return true;
    if (ev.detailed())
      ev.Error("format", Message::kFormat, {QuotedArg(v.as_string()), format_});
    return false;
  }

 private:
  std::string_view format_;
  FormatCheck check_;
};

// Flag mode's form of a schema's string assertions ("type": "string",
// "minLength", "maxLength", "pattern", "format"): one call with the type
// read once, each assertion run by its own keyword in the same order
// without a virtual call.
class StringCheckKeyword final : public Keyword {
 public:
  StringCheckKeyword(bool typed, std::uint64_t min_length,
                     std::uint64_t max_length, const PatternKeyword* pattern,
                     const FormatKeyword* format)
      : typed_(typed),
        min_length_(min_length),
        max_length_(max_length),
        pattern_(pattern),
        format_(format) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_string()) return !typed_;
    const std::string& text = v.as_string();
    // A code point takes one to four bytes: count only when the byte count
    // does not decide.
    if (text.size() > max_length_ && CodePointCount(text) > max_length_)
      return false;
    if ((text.size() + 3) / 4 < min_length_ &&
        CodePointCount(text) < min_length_)
      return false;
    if (pattern_ != nullptr && !pattern_->Evaluate(ev, v, nullptr))
      return false;
    return format_ == nullptr || format_->Evaluate(ev, v, nullptr);
  }

 private:
  bool typed_;  // non-strings fail
  std::uint64_t min_length_;
  std::uint64_t max_length_;
  const PatternKeyword* pattern_;
  const FormatKeyword* format_;
};

class UniqueItemsKeyword final : public Keyword {
 public:
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_array()) return true;
    const auto& items = v.as_array();
    std::size_t first = 0, second = 0;
    if (!FindDuplicate(items, first, second)) return true;
    if (ev.detailed())
      ev.Error("uniqueItems", Message::kUniqueItems,
               {CountArg(first), CountArg(second)});
    return false;
  }

 private:
  // Small arrays are compared pairwise; larger ones by hash groups, so a
  // long array costs n log n rather than n squared.
  static bool FindDuplicate(const json::Array& items, std::size_t& first,
                            std::size_t& second) {
    constexpr std::size_t kPairwiseLimit = 16;
    if (items.size() <= kPairwiseLimit) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
          if (JsonEqual(items[i], items[j])) {
            first = i;
            second = j;
            return true;
          }
        }
      }
      return false;
    }
    std::vector<std::pair<std::size_t, std::size_t>> hashed;
    hashed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
      hashed.emplace_back(JsonHash(items[i]), i);
    std::sort(hashed.begin(), hashed.end());
    bool found = false;
    for (std::size_t start = 0; start < hashed.size();) {
      std::size_t end = start + 1;
      while (end < hashed.size() && hashed[end].first == hashed[start].first)
        ++end;
      for (std::size_t a = start; a < end; ++a) {
        for (std::size_t b = a + 1; b < end; ++b) {
          std::size_t i = hashed[a].second, j = hashed[b].second;
          if (JsonEqual(items[i], items[j]) &&
              (!found || std::min(i, j) < first)) {
            first = std::min(i, j);
            second = std::max(i, j);
            found = true;
          }
        }
      }
      start = end;
    }
    return found;
  }
};

class RequiredKeyword final : public Keyword {
 public:
  explicit RequiredKeyword(std::vector<std::string_view> names)
      : names_(std::move(names)) {
    std::vector<std::pair<std::string_view, std::size_t>> indexes;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      indexes.emplace_back(names_[i], i);
      messages_.Add(Message::kRequired, {QuotedArg(names_[i])});
    }
    index_ = NameMap<std::size_t>(indexes);
  }
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_object()) return true;
    // A few names are looked up one by one; against longer lists one pass
    // over the members is cheaper.
    if (names_.size() <= kLookUpLimit) {
      bool ok = true;
      // A range loop keeps flag mode's scan tight; each name's message sits
      // at the name's index.
      for (const std::string_view& name : names_) {
        if (FindMember(v, name) != nullptr) continue;
        ok = false;
        if (!ev.detailed()) return false;
        ev.ErrorText(
            "required",
            messages_[static_cast<std::size_t>(&name - names_.data())]);
      }
      return ok;
    }
    IndexSet present;
    std::size_t count = 0;
    for (const auto& member : v.as_object()) {
      const std::size_t* i = index_.Find(member.name);
      if (i != nullptr && !present.Contains(*i)) {
        present.Insert(*i);
        ++count;
      }
    }
    if (count == index_.size()) return true;
    if (ev.detailed()) {
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!present.Contains(*index_.Find(names_[i])))
          ev.ErrorText("required", messages_[i]);
      }
    }
    return false;
  }

 private:
  static constexpr std::size_t kLookUpLimit = 3;
  std::vector<std::string_view> names_;
  MessageTable messages_;       // each name's
  NameMap<std::size_t> index_;  // name to its (last) index in names_
};

// "dependentRequired", and the array form of "dependencies".
class DependentRequiredKeyword final : public Keyword {
 public:
  struct Rule {
    std::string_view property;
    std::vector<std::string_view> required;
  };
  DependentRequiredKeyword(std::string_view keyword, std::vector<Rule> rules)
      : keyword_(keyword), rules_(std::move(rules)) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    if (!v.is_object()) return true;
    bool ok = true;
    for (const auto& rule : rules_) {
      if (FindMember(v, rule.property) == nullptr) continue;
      for (std::string_view name : rule.required) {
        if (FindMember(v, name) != nullptr) continue;
        ok = false;
        if (!ev.detailed()) return false;
        ev.Error(keyword_, Message::kDependentRequired,
                 {QuotedArg(rule.property), QuotedArg(name)});
      }
    }
    return ok;
  }

 private:
  std::string_view keyword_;
  std::vector<Rule> rules_;
};

std::vector<std::string_view> ReadStrings(Compiler& c, std::string_view keyword,
                                          const json::Value& value) {
  if (!value.is_array())
    c.Fail(keyword, "expected an array of strings but found " +
                        std::string(TypeOf(value)));
  std::vector<std::string_view> names;
  for (const auto& item : value.as_array()) {
    if (!item.is_string())
      c.Fail(keyword, "expected an array of strings but found an item " +
                          Describe(item));
    names.push_back(item.as_string());
  }
  return names;
}

const std::string& ReadNumber(Compiler& c, std::string_view keyword,
                              const json::Value& value) {
  if (!value.is_number())
    c.Fail(keyword, "expected a number but found " + Describe(value));
  return value.as_number().text();
}

unsigned CompileType(Compiler& c, Node& node, const json::Value& value) {
  unsigned mask = 0;
  std::string expected;
  auto add = [&](const json::Value& name) {
    bool known = false;
    if (name.is_string()) {
      for (const auto& t : kTypeNames) {
        if (t.name == name.as_string()) {
          mask |= t.bit;
          known = true;
        }
      }
    }
    if (!known)
      c.Fail("type", "expected a type name but found " + Describe(name));
    if (!expected.empty()) expected += " or ";
    expected += "\"" + name.as_string() + "\"";
  };
  if (value.is_array()) {
    for (const auto& item : value.as_array()) add(item);
  } else {
    add(value);
  }
  node.keywords.push_back(
      std::make_unique<TypeKeyword>(mask, std::move(expected)));
  return mask;
}

// Gives flag mode one NumberCheckKeyword for the node's numeric assertions
// when there are at least two and every limit is a small integer.
void FoldNumbersForFlagMode(Compiler& c, const Keyword* type, unsigned mask,
                            const std::vector<const BoundKeyword*>& bounds,
                            const MultipleOfKeyword* multiple) {
  const bool numeric_type =
      type != nullptr && (mask & ~(kNumberBit | kIntegerBit)) == 0;
  std::vector<const Keyword*> checks;
  if (numeric_type) checks.push_back(type);
  std::vector<NumberCheckKeyword::Bound> limits;
  for (const BoundKeyword* bound : bounds) {
    if (bound->small_limit() == nullptr) return;
    limits.push_back({bound->kind(), *bound->small_limit()});
    checks.push_back(bound);
  }
  std::int64_t divisor = 0;
  if (multiple != nullptr) {
    if (multiple->small_divisor() == nullptr) return;
    divisor = *multiple->small_divisor();
    checks.push_back(multiple);
  }
  if (checks.size() < 2) return;
  const bool integer = numeric_type && (mask & kNumberBit) == 0;
  auto fused = std::make_unique<NumberCheckKeyword>(numeric_type, integer,
                                                    limits, divisor, checks);
  c.ReplaceInFlagMode(checks[0], std::move(fused));
  for (std::size_t i = 1; i < checks.size(); ++i)
    c.ReplaceInFlagMode(checks[i], nullptr);
}

// Gives flag mode one StringCheckKeyword for the node's string assertions
// when there are at least two.
void FoldStringsForFlagMode(Compiler& c, const Keyword* type, unsigned mask,
                            std::vector<const CountKeyword*> lengths,
                            const PatternKeyword* pattern,
                            const FormatKeyword* format) {
  std::vector<const Keyword*> checks;
  const bool typed = type != nullptr && mask == kStringBit;
  if (typed) checks.push_back(type);
  checks.insert(checks.end(), lengths.begin(), lengths.end());
  if (pattern != nullptr) checks.push_back(pattern);
  if (format != nullptr) checks.push_back(format);
  if (checks.size() < 2) return;
  std::uint64_t min_length = 0;
  std::uint64_t max_length = std::numeric_limits<std::uint64_t>::max();
  for (const CountKeyword* length : lengths) {
    if (length->is_max()) {
      max_length = std::min(max_length, length->limit());
    } else {
      min_length = std::max(min_length, length->limit());
    }
  }
  c.ReplaceInFlagMode(checks[0],
                      std::make_unique<StringCheckKeyword>(
                          typed, min_length, max_length, pattern, format));
  for (std::size_t i = 1; i < checks.size(); ++i)
    c.ReplaceInFlagMode(checks[i], nullptr);
}

}  // namespace

void CompileValidationKeywords(Compiler& c, Node& node) {
  const json::Value& s = c.schema();
  const DialectSpec& d = c.dialect();
  const Keyword* type = nullptr;
  unsigned type_mask = 0;
  std::vector<const CountKeyword*> lengths;
  const PatternKeyword* pattern = nullptr;
  const FormatKeyword* format = nullptr;
  if (d.Has(kValidation)) {
    if (const auto* v = s.Find("type")) {
      type_mask = CompileType(c, node, *v);
      type = node.keywords.back().get();
    }
    if (const auto* v = s.Find("enum")) {
      if (!v->is_array())
        c.Fail("enum",
               "expected an array but found " + std::string(TypeOf(*v)));
      node.keywords.push_back(std::make_unique<EnumKeyword>(*v));
    }
    if (const auto* v = s.Find("const")) {
      node.keywords.push_back(std::make_unique<ConstKeyword>(*v));
      node.const_value = v;
    }
    using Bound = BoundKeyword::Kind;
    constexpr std::pair<std::string_view, Bound> kBounds[] = {
        {"maximum", Bound::kMaximum},
        {"exclusiveMaximum", Bound::kExclusiveMaximum},
        {"minimum", Bound::kMinimum},
        {"exclusiveMinimum", Bound::kExclusiveMinimum},
    };
    std::vector<const BoundKeyword*> bounds;
    for (const auto& [name, kind] : kBounds) {
      if (const auto* v = s.Find(name)) {
        auto bound =
            std::make_unique<BoundKeyword>(kind, name, ReadNumber(c, name, *v));
        bounds.push_back(bound.get());
        node.keywords.push_back(std::move(bound));
      }
    }
    const MultipleOfKeyword* multiple = nullptr;
    if (const auto* v = s.Find("multipleOf")) {
      const std::string& text = ReadNumber(c, "multipleOf", *v);
      Decimal divisor(text);
      if (divisor.is_zero() || divisor.negative())
        c.Fail("multipleOf", "expected a number above 0 but found " + text);
      auto keyword = std::make_unique<MultipleOfKeyword>(text);
      multiple = keyword.get();
      node.keywords.push_back(std::move(keyword));
    }
    FoldNumbersForFlagMode(c, type, type_mask, bounds, multiple);
    using Target = CountKeyword::Target;
    constexpr std::tuple<std::string_view, Target, bool> kCounts[] = {
        {"maxLength", Target::kLength, true},
        {"minLength", Target::kLength, false},
        {"maxItems", Target::kItems, true},
        {"minItems", Target::kItems, false},
        {"maxProperties", Target::kProperties, true},
        {"minProperties", Target::kProperties, false},
    };
    for (const auto& [name, target, is_max] : kCounts) {
      if (const auto* v = s.Find(name)) {
        auto count = std::make_unique<CountKeyword>(target, is_max, name,
                                                    ReadCount(c, name, *v));
        if (target == Target::kLength) lengths.push_back(count.get());
        node.keywords.push_back(std::move(count));
      }
    }
    if (const auto* v = s.Find("pattern")) {
      if (!v->is_string())
        c.Fail("pattern",
               "expected a string but found " + std::string(TypeOf(*v)));
      try {
        auto keyword = std::make_unique<PatternKeyword>(Regex(v->as_string()));
        pattern = keyword.get();
        node.keywords.push_back(std::move(keyword));
      } catch (const std::invalid_argument& e) {
        c.Fail("pattern", e.what());
      }
    }
    if (const auto* v = s.Find("uniqueItems")) {
      if (!v->is_bool())
        c.Fail("uniqueItems",
               "expected a boolean but found " + std::string(TypeOf(*v)));
      if (v->as_bool())
        node.keywords.push_back(std::make_unique<UniqueItemsKeyword>());
    }
    if (const auto* v = s.Find("required")) {
      auto names = ReadStrings(c, "required", *v);
      if (!names.empty()) {
        node.keywords.push_back(
            std::make_unique<RequiredKeyword>(std::move(names)));
        node.required_value = v;
        c.set_required_keyword(node.keywords.back().get());
      }
    }
    // "dependencies" is kept beside its 2019-09 successors for older schemas.
    for (std::string_view keyword : {"dependentRequired", "dependencies"}) {
      if (keyword == "dependentRequired" && !d.AtLeast(Dialect::kDraft201909))
        continue;
      const json::Value* dependent = s.Find(keyword);
      if (dependent == nullptr) continue;
      if (!dependent->is_object())
        c.Fail(keyword, "expected an object but found " +
                            std::string(TypeOf(*dependent)));
      std::vector<DependentRequiredKeyword::Rule> rules;
      for (const auto& member : dependent->as_object()) {
        // "dependencies" also holds schemas; those are applicators.
        if (keyword == "dependencies" && !member.value.is_array()) continue;
        rules.push_back({member.name, ReadStrings(c, keyword, member.value)});
      }
      if (!rules.empty())
        node.keywords.push_back(std::make_unique<DependentRequiredKeyword>(
            keyword, std::move(rules)));
    }
  }
  if (d.Has(kFormat)) {
    if (const auto* v = s.Find("format")) {
      if (!v->is_string())
        c.Fail("format",
               "expected a string but found " + std::string(TypeOf(*v)));
      if (FormatCheck check = FindFormatCheck(v->as_string())) {
        auto keyword = std::make_unique<FormatKeyword>(v->as_string(), check);
        format = keyword.get();
        node.keywords.push_back(std::move(keyword));
      }
    }
  }
  FoldStringsForFlagMode(c, type, type_mask, std::move(lengths), pattern,
                         format);
}

}  // namespace quorvex::jsonschema::internal

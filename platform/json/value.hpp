#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex::json {

class Value;

namespace detail {
// The reader's value builder, which constructs values in place.
class ValueBuilder;
// Only the builder can make one, so only it can call the constructors that
// take one (they skip the checks and copies of the public ones).
class BuildKey {
  friend class ValueBuilder;
  BuildKey() = default;
};
}  // namespace detail

// One member of a JSON object. Objects keep their members in document order
// and keep duplicate names; lookups by name take the last occurrence.
struct Member;

using Array = std::vector<Value>;
using Object = std::vector<Member>;

enum class Kind : std::uint8_t {
  kUndefined,  // never set: distinct from JSON null
  kNull,
  kBoolean,
  kNumber,
  kString,
  kArray,
  kObject,
};

// A JSON number kept as the exact literal text it was read or built from, so
// "1e400", "12345678901234567890123" and "1.10" are written back unchanged.
// Conversions are checked: they answer nothing when the value does not fit.
class Number {
 public:
  // `literal` must be a valid JSON number literal (use FromLiteral to check).
  explicit Number(std::string literal) : text_(std::move(literal)) {}
  Number(detail::BuildKey, std::string_view literal) : text_(literal) {}
  static std::optional<Number> FromLiteral(std::string_view text);
  static Number FromInt(std::int64_t value);
  // Shortest text that reads back as `value`; `value` must be finite.
  static Number FromDouble(double value);

  const std::string& text() const { return text_; }

  // Exact integers only: "1.0" and "1e2" count as integers, "1.5" does not.
  std::optional<std::int32_t> ToInt32() const;
  std::optional<std::int64_t> ToInt64() const;
  // Nearest double; nothing when the literal overflows to infinity.
  std::optional<double> ToDouble() const;

  friend bool operator==(const Number&, const Number&) = default;

 private:
  std::string text_;
};

// A JSON value that owns all of its data. Values are cheap to move and deep
// to copy. Equality is structural and exact: numbers compare by literal text,
// object members by name, value and order.
class Value {
 public:
  // Constructors are defined below Member, which they need complete.
  Value();  // undefined
  Value(std::nullptr_t);
  Value(bool b);
  Value(Number n);
  Value(std::int64_t i);
  Value(std::int32_t i);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);

  static Value MakeArray();
  static Value MakeObject();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_undefined() const { return kind() == Kind::kUndefined; }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBoolean; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // Accessors throw std::bad_variant_access on the wrong kind.
  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The value of the last member named `name`, or nullptr when this is not an
  // object or has no such member. The pointer lives as long as this value is
  // not modified.
  const Value* Find(std::string_view name) const;
  Value* Find(std::string_view name);

  // Appends to an array / object. Throws std::bad_variant_access on the
  // wrong kind.
  void PushBack(Value v);
  void Add(std::string name, Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class detail::ValueBuilder;

  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  std::variant<std::monostate, Null, bool, Number, std::string, Array, Object>
      data_;
};

struct Member {
  Member(std::string n, Value v) : name(std::move(n)), value(std::move(v)) {}
  // Named, with the value still undefined.
  Member(detail::BuildKey, std::string_view n) : name(n) {}

  std::string name;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) : data_(Null{}) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(Number n) : data_(std::move(n)) {}
inline Value::Value(std::int64_t i) : data_(Number::FromInt(i)) {}
inline Value::Value(std::int32_t i) : data_(Number::FromInt(i)) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline Value Value::MakeArray() { return Value(Array{}); }
inline Value Value::MakeObject() { return Value(Object{}); }

// Spelling of a kind for messages: "undefined", "null", "boolean", ...
std::string_view KindName(Kind kind);

}  // namespace quorvex::json

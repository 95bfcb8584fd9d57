#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvex::logging {

// A property value of a log event, kept typed so that sinks can store it as
// what it is (a number stays a number). Owns its text.
class Value {
 public:
  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t,
                            double, std::string>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  template <class T>
  requires std::same_as<T, bool> Value(T b) : data_(b) {}
  template <class T>
  requires(std::signed_integral<T> && !std::same_as<T, char>) Value(T i)
      : data_(static_cast<std::int64_t>(i)) {}
  template <class T>
  requires(std::unsigned_integral<T> && !std::same_as<T, bool>) Value(T u)
      : data_(static_cast<std::uint64_t>(u)) {}
  template <class T>
  requires std::floating_point<T> Value(T d) : data_(static_cast<double>(d)) {}
  Value(char c) : data_(std::string(1, c)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}

  const Data& data() const { return data_; }
  bool is_null() const { return data_.index() == 0; }
  // Accessors throw std::bad_variant_access on the wrong kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const std::string* if_string() const {
    return std::get_if<std::string>(&data_);
  }

  // Appends the culture-invariant text of the value: null as "null", booleans
  // as "true"/"false", numbers through to_chars (1.5, never 1,5), text as it
  // is. `format` is a hole's format: for numbers "0.00"-style patterns, F<n>,
  // D<n>, X<n>; anything else renders the default form.
  void AppendTo(std::string& out, std::string_view format = {}) const;
  std::string ToString(std::string_view format = {}) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Data data_;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// Turns a logging argument into a Value. Arithmetic and text types convert
// directly; std::optional is null or its value; enums become their
// underlying integer; other types need a ToString() member (UUIDs, for one)
// or a ToLogValue(const T&) found by argument-dependent lookup.
template <class T>
Value MakeValue(T&& arg) {
  using D = std::remove_cvref_t<T>;
  if constexpr (requires { ToLogValue(arg); }) {
    return Value(ToLogValue(arg));
  } else if constexpr (std::is_constructible_v<Value, T&&>) {
    return Value(std::forward<T>(arg));
  } else if constexpr (detail::IsOptional<D>::value) {
    if (!arg.has_value()) return Value();
    return MakeValue(*std::forward<T>(arg));
  } else if constexpr (std::is_enum_v<D>) {
    return Value(static_cast<std::underlying_type_t<D>>(arg));
  } else if constexpr (requires { arg.ToString(); }) {
    return Value(arg.ToString());
  } else {
    static_assert(sizeof(D) == 0,
                  "no log value for this type: give it ToString() or "
                  "ToLogValue()");
  }
}

}  // namespace quorvex::logging

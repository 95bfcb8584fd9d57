#pragma once

// The JSON contract frame: every type that travels in a request or response
// body has one declarative table, `Contract<T>::kMembers`, whose rows give
// the JSON name, the member (a data member, or a getter for a member that is
// only written), the value kind and the role on reading. One generic reader
// and one generic writer walk these tables; there is no per-type code.
//
// Reading (ReadBody, Read): JSON names match without regard to ASCII case;
// members no row knows are skipped whatever they hold; a member given twice
// is decoded twice and the last wins; a member the body leaves out keeps
// what creation gave it. Writing (Write): every row in table order, a value
// that is not there as null, compact, at most kMaxAnswerDepth levels deep.
//
// Tables and kinds are constant expressions; contracts are shared read-only
// by all threads and cost nothing to look up.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/contracts/wire_text.hpp"
#include "application/services/entity_references.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/ascii.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/infrastructure/json/json_converters.hpp"
#include "shared/models/timestamp.hpp"

namespace quorvex::api::contracts {

// The one failure of reading a body: the text is not JSON, or a value does
// not fit its contract. The message says where ("$.meta.pagination.limit")
// and what was expected; it never repeats the value sent. Nothing read
// before the failure is handed on.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The table of type T. Each supported type specialises it with
//   static constexpr auto kMembers = Rows(...);     // or WithBase(...)
// and, for a type built by a constructor with parameters,
//   static constexpr auto kCreation = ConstructWith("a", "b", ...);
// or, for one created empty except for members that start otherwise,
//   static constexpr auto kCreation = CreateEmptyExcept(StartsAs(&T::m, v));
// Without kCreation a type is created empty (value-initialised).
template <typename T>
struct Contract;

template <typename T>
concept HasContract = requires {
  Contract<T>::kMembers;
};

// How a row takes part in reading.
enum class Role : std::uint8_t {
  kSet,        // assigned after creation
  kCreation,   // read only as an argument of the constructor
  kWriteOnly,  // written, never read: a JSON member of its name is skipped
};

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
inline constexpr bool kIsOptional = IsOptional<T>::value;

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// Raised while reading; the path grows outwards as it passes each level and
// ReadBody turns it into a ReadError.
class Mismatch : public std::runtime_error {
 public:
  explicit Mismatch(const std::string& reason) : std::runtime_error(reason) {}
  void Prepend(std::string_view segment) { path_.insert(0, segment); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

[[noreturn]] void ThrowExpected(std::string_view expected,
                                const json::Value& token);
[[noreturn]] void ThrowMismatch(const std::string& reason);
void PrependMember(Mismatch& mismatch, std::string_view name);
void PrependIndex(Mismatch& mismatch, std::size_t index);
[[noreturn]] void ThrowTooDeep();

}  // namespace detail

// Answers nest deeper than requests may: a payload read within the 64-level
// limit can carry expanded references, each a further such payload wrapped
// once, down to the expansion backstop; the envelope around it adds a few
// levels. Everything the service accepted can therefore be written back.
inline constexpr std::size_t kMaxAnswerDepth =
    application::services::ExpansionChain::kMaxExpandedDepth + 8;

namespace detail {

// The depth at which a container of the written body sits; 0 is the body.
inline void CheckWriteDepth(std::size_t depth) {
  if (depth >= kMaxAnswerDepth) ThrowTooDeep();
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Value kinds. Each kind names the JSON form of a member and which C++
// storage it may be bound to (`Accepts`); `Read` takes a token that the
// reader owns (strings and JSON values are moved out of it), `Write` appends
// the compact text. A kind whose `kHandlesNull` is false leaves JSON null of
// a std::optional member to the frame (null reads as nothing, nothing is
// written as null).

namespace kinds {

struct Boolean {
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, bool>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    if (!token.is_bool()) detail::ThrowExpected("true or false", token);
    return token.as_bool();
  }
  static void Write(std::string& out, bool value, std::size_t) {
    out += value ? "true" : "false";
  }
};

// A JSON number without fraction or exponent, or a JSON string holding
// exactly such an integer, within the 32-bit range.
struct Int32 {
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, std::int32_t>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    std::optional<std::int32_t> value;
    if (token.is_number()) {
      value = ParseInt32Text(token.as_number().text());
    } else if (token.is_string()) {
      value = ParseInt32Text(token.as_string());
    }
    if (!value) {
      detail::ThrowExpected("an integer within the 32-bit range", token);
    }
    return *value;
  }
  static void Write(std::string& out, std::int32_t value, std::size_t) {
    AppendInt32(out, value);
  }
};

// A JSON string. JSON null gives no text; a member that cannot hold "no
// text" (a plain std::string) reads it as the empty text.
struct Text {
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, std::string> ||
           std::is_same_v<S, std::optional<std::string>>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    if (token.is_null()) return S{};
    if (!token.is_string()) detail::ThrowExpected("a string", token);
    return S(std::move(token.as_string()));
  }
  static void Write(std::string& out, const std::string& value, std::size_t) {
    json::WriteString(out, value);
  }
};

// Exactly the 36-character hyphenated form, hex digits in either case.
struct Uuid {
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, quorvex::Uuid>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    if (!token.is_string()) detail::ThrowExpected("a UUID string", token);
    const auto id = quorvex::Uuid::ParseStrict(token.as_string());
    if (!id) detail::ThrowMismatch("expected a UUID in the 8-4-4-4-12 form.");
    return *id;
  }
  static void Write(std::string& out, const quorvex::Uuid& value, std::size_t) {
    char text[36];
    value.WriteTo(text);
    out.push_back('"');
    out.append(text, sizeof text);
    out.push_back('"');
  }
};

// The lenient optional UUID of the shared converter: null or "" is no
// value. A text that is no UUID fails the read like any other mismatch.
struct OptionalUuid {
  static constexpr bool kHandlesNull = true;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, std::optional<quorvex::Uuid>>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    if (!token.is_null() && !token.is_string()) {
      detail::ThrowExpected("a UUID string or null", token);
    }
    try {
      return shared::infrastructure::converters::JsonNullableGuidConverter::
          Read(token);
    } catch (const UuidFormatError&) {
      detail::ThrowMismatch("expected a UUID, null or an empty string.");
    }
  }
  static void Write(std::string& out, const std::optional<quorvex::Uuid>& value,
                    std::size_t) {
    shared::infrastructure::converters::JsonNullableGuidConverter::WriteTo(
        out, value);
  }
};

// UTC date and time in the ISO form of wire_text.hpp.
struct Timestamp {
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, shared::models::Timestamp>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    if (!token.is_string()) detail::ThrowExpected("a date-time string", token);
    const auto value = ParseTimestamp(token.as_string());
    if (!value) detail::ThrowMismatch("expected an ISO 8601 date and time.");
    return *value;
  }
  static void Write(std::string& out, shared::models::Timestamp value,
                    std::size_t) {
    out.push_back('"');
    AppendTimestamp(out, value);
    out.push_back('"');
  }
};

// A JSON document held as it was sent (a payload, a schema definition). JSON
// null reads as the undefined value, which is written as {}.
struct JsonValue {
  static constexpr bool kHandlesNull = true;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, json::Value>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    return shared::infrastructure::converters::JsonElementDefaultConverter::
        Read(std::move(token));
  }
  static void Write(std::string& out, const json::Value& value,
                    std::size_t depth) {
    // The core writer writes the undefined value as {}, as the converter
    // does; it is called directly to carry the remaining depth.
    json::WriteTo(out, value, kMaxAnswerDepth - depth);
  }
};

// The value of a condition: any JSON value as sent; null is no value, and no
// value is written as null.
struct AnyValue {
  static constexpr bool kHandlesNull = true;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, json::Value>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    if (token.is_null()) return json::Value();
    return std::move(token);
  }
  static void Write(std::string& out, const json::Value& value,
                    std::size_t depth) {
    if (value.is_undefined()) {
      out += "null";
      return;
    }
    json::WriteTo(out, value, kMaxAnswerDepth - depth);
  }
};

// An enumeration with its explicit name table. Written as the member's name,
// or as a number for a value the table does not hold. Read from a name
// (exact), an integer text, comma-separated names (ASCII case ignored,
// combined by bitwise or) or a JSON integer; any number is taken as it is.
template <const auto& kNames>
struct Enum {
  using E = decltype(kNames[0].value);
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, E>;
  }
  template <typename S>
  static S Read(json::Value& token) {
    if (token.is_number()) {
      const auto number = ParseInt32Text(token.as_number().text());
      if (!number) {
        detail::ThrowMismatch("expected an integer within the 32-bit range.");
      }
      return static_cast<E>(*number);
    }
    if (!token.is_string())
      detail::ThrowExpected("a name or an integer", token);
    const std::string_view trimmed = text::TrimAsciiSpace(token.as_string());
    for (const auto& entry : kNames) {
      if (entry.name == trimmed) return entry.value;
    }
    if (const auto number = ParseInt32Text(trimmed)) {
      return static_cast<E>(*number);
    }
    std::int32_t combined = 0;
    std::string_view rest = trimmed;
    while (true) {
      const std::size_t comma = rest.find(',');
      const auto value =
          text::ParseName(kNames, text::TrimAsciiSpace(rest.substr(0, comma)));
      if (!value) detail::ThrowMismatch(UnknownName());
      combined |= static_cast<std::int32_t>(*value);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return static_cast<E>(combined);
  }
  static void Write(std::string& out, E value, std::size_t) {
    const std::string_view name = text::NameOf(kNames, value);
    if (name.empty()) {
      AppendInt32(out, static_cast<std::int32_t>(value));
      return;
    }
    out.push_back('"');
    out += name;
    out.push_back('"');
  }

 private:
  static std::string UnknownName() {
    std::string reason = "expected one of ";
    bool first = true;
    for (const auto& entry : kNames) {
      if (!first) reason += ", ";
      first = false;
      reason += entry.name;
    }
    reason += " or an integer.";
    return reason;
  }
};

// A scalar kind that also takes JSON null, bound to a std::optional.
template <typename K>
struct Nullable : K {
  template <typename S>
  static constexpr bool Accepts() {
    if constexpr (detail::kIsOptional<S>) {
      return K::template Accepts<typename S::value_type>();
    } else {
      return false;
    }
  }
};

// An object by the contract of T; JSON null gives no object.
template <typename T>
struct Object {
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    return std::is_same_v<S, T> || std::is_same_v<S, std::optional<T>>;
  }
  template <typename S>
  static S Read(json::Value& token);
  static void Write(std::string& out, const T& value, std::size_t depth);
};

// A JSON array of elements of kind K, read into a new list in array order. A
// null element is a null element where the element type can hold one.
// JSON null gives no list; a plain std::vector reads it as an empty list.
template <typename K>
struct List {
  static constexpr bool kHandlesNull = false;
  template <typename S>
  static constexpr bool Accepts() {
    if constexpr (detail::kIsOptional<S>) {
      return Accepts<typename S::value_type>();
    } else if constexpr (detail::IsVector<S>::value) {
      return K::template Accepts<typename S::value_type>();
    } else {
      return false;
    }
  }
  template <typename S>
  static S Read(json::Value& token);
  template <typename S>
  static void Write(std::string& out, const std::vector<S>& values,
                    std::size_t depth);
};

}  // namespace kinds

inline constexpr kinds::Boolean kBoolean{};
inline constexpr kinds::Int32 kInt32{};
inline constexpr kinds::Text kText{};
inline constexpr kinds::Uuid kUuid{};
inline constexpr kinds::OptionalUuid kOptionalUuid{};
inline constexpr kinds::Timestamp kTimestamp{};
inline constexpr kinds::Nullable<kinds::Timestamp> kOptionalTimestamp{};
inline constexpr kinds::JsonValue kJsonValue{};
inline constexpr kinds::AnyValue kAnyValue{};
template <const auto& kNames>
inline constexpr kinds::Enum<kNames> kEnum{};
template <const auto& kNames>
inline constexpr kinds::Nullable<kinds::Enum<kNames>> kOptionalEnum{};
template <typename T>
inline constexpr kinds::Object<T> kObject{};
template <typename K>
constexpr kinds::List<K> ListOf(K) {
  return {};
}
inline constexpr kinds::List<kinds::Text> kTexts{};

// ---------------------------------------------------------------------------
// Rows and tables.

namespace detail {

template <typename A>
struct Access;
// A data member.
template <typename Owner, typename M>
struct Access<M Owner::*> {
  using Storage = std::remove_const_t<M>;
  static const Storage& Get(const Owner& object, M Owner::*member) {
    return object.*member;
  }
};
// A getter of a member that is only written.
template <typename Owner, typename R>
struct Access<R (Owner::*)() const> {
  using Storage = std::remove_cvref_t<R>;
  static decltype(auto) Get(const Owner& object, R (Owner::*getter)() const) {
    return (object.*getter)();
  }
};
template <typename Owner, typename R>
struct Access<R (Owner::*)() const noexcept> {
  using Storage = std::remove_cvref_t<R>;
  static decltype(auto) Get(const Owner& object,
                            R (Owner::*getter)() const noexcept) {
    return (object.*getter)();
  }
};

}  // namespace detail

template <typename A, typename K, Role kRoleOfRow>
struct Row {
  using Storage = typename detail::Access<A>::Storage;
  using Kind = K;
  static constexpr Role kRole = kRoleOfRow;
  static_assert(K::template Accepts<Storage>(),
                "the value kind does not fit the member's type");

  std::string_view name;
  A access;
};

// A member read by assignment after creation.
template <typename M, typename Owner, typename K>
constexpr Row<M Owner::*, K, Role::kSet> Field(std::string_view name,
                                               M Owner::*member, K) {
  return {name, member};
}

// A member read only as a constructor argument (see ConstructWith).
template <typename M, typename Owner, typename K>
constexpr Row<M Owner::*, K, Role::kCreation> CreationField(
    std::string_view name, M Owner::*member, K) {
  return {name, member};
}

// A member that is written through its getter and never read.
template <typename Getter, typename K>
requires std::is_member_function_pointer_v<Getter>
constexpr Row<Getter, K, Role::kWriteOnly> WriteOnlyField(std::string_view name,
                                                          Getter getter, K) {
  return {name, getter};
}

template <typename... R>
constexpr std::tuple<R...> Rows(R... rows) {
  return {rows...};
}

// The type's own rows first, then those of its base, as they are written.
template <typename... B, typename... R>
constexpr std::tuple<R..., B...> WithBase(const std::tuple<B...>& base,
                                          R... own) {
  return std::tuple_cat(std::tuple<R...>{own...}, base);
}

// Creation by a constructor with parameters: the JSON names of the rows
// whose values are its arguments, in parameter order. A parameter the body
// does not name gets the zero value of its type.
template <std::size_t N>
struct Construct {
  std::array<std::string_view, N> parameters;
};

template <typename... Names>
constexpr Construct<sizeof...(Names)> ConstructWith(Names... names) {
  return {{std::string_view(names)...}};
}

// Creation empty, except that some members start with a value of their own;
// the body's members are then set over them.
template <typename M, typename Owner>
struct Initial {
  M Owner::*member;
  M value;
};

template <typename M, typename Owner>
constexpr Initial<M, Owner> StartsAs(M Owner::*member,
                                     std::type_identity_t<M> value) {
  return {member, value};
}

template <typename... I>
struct EmptyExcept {
  std::tuple<I...> initials;
};

template <typename... I>
constexpr EmptyExcept<I...> CreateEmptyExcept(I... initials) {
  return {{initials...}};
}

// ---------------------------------------------------------------------------
// The generic reader and writer.

namespace detail {

template <typename K, typename S>
S ReadAs(json::Value& token) {
  if constexpr (kIsOptional<S> && !K::kHandlesNull) {
    if (token.is_null()) return std::nullopt;
    return S(ReadAs<K, typename S::value_type>(token));
  } else {
    return K::template Read<S>(token);
  }
}

template <typename K, typename S>
void WriteAs(std::string& out, const S& value, std::size_t depth) {
  if constexpr (kIsOptional<S> && !K::kHandlesNull) {
    if (!value) {
      out += "null";
      return;
    }
    WriteAs<K>(out, *value, depth);
  } else {
    K::Write(out, value, depth);
  }
}

template <typename T>
constexpr auto& MembersOf() {
  return Contract<T>::kMembers;
}

template <typename T>
constexpr std::size_t kRowCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(Contract<T>::kMembers)>>;

template <typename C>
struct IsConstruct : std::false_type {};
template <std::size_t N>
struct IsConstruct<Construct<N>> : std::true_type {};

template <typename T>
concept ConstructedWithParameters = requires {
  requires IsConstruct<
      std::remove_cvref_t<decltype(Contract<T>::kCreation)>>::value;
};

template <typename T>
concept CreatedWithInitials = requires {
  Contract<T>::kCreation.initials;
};

template <typename R>
auto ReadRowValue(const R& row, json::Member& member) {
  try {
    return ReadAs<typename R::Kind, typename R::Storage>(member.value);
  } catch (Mismatch& mismatch) {
    PrependMember(mismatch, row.name);
    throw;
  }
}

// Assigns `member` to the set-role row it names; true when a row knows the
// name, whether or not it was assigned.
template <typename T, typename R>
bool AssignIfNamed(T& object, json::Member& member, const R& row) {
  if (!text::EqualsIgnoringAsciiCase(member.name, row.name)) {
    return false;
  }
  if constexpr (R::kRole == Role::kSet) {
    object.*row.access = ReadRowValue(row, member);
  }
  return true;
}

template <typename T, std::size_t... I>
void AssignMember(T& object, json::Member& member, std::index_sequence<I...>) {
  constexpr auto& rows = MembersOf<T>();
  (AssignIfNamed(object, member, std::get<I>(rows)) || ...);
}

// Index of the row named `name` (ASCII case ignored), or the row count.
template <typename T, std::size_t... I>
constexpr std::size_t RowIndex(std::string_view name,
                               std::index_sequence<I...>) {
  constexpr auto& rows = MembersOf<T>();
  std::size_t index = sizeof...(I);
  ((text::EqualsIgnoringAsciiCase(std::get<I>(rows).name, name)
        ? (index = I, true)
        : false) ||
   ...);
  return index;
}

template <typename T, std::size_t... I>
constexpr std::size_t CreationRowCount(std::index_sequence<I...>) {
  constexpr auto& rows = MembersOf<T>();
  return ((std::remove_cvref_t<decltype(std::get<I>(rows))>::kRole ==
                   Role::kCreation
               ? 1
               : 0) +
          ... + 0);
}

template <typename T>
constexpr auto ParameterRows() {
  constexpr auto& parameters = Contract<T>::kCreation.parameters;
  std::array<std::size_t, parameters.size()> indices{};
  for (std::size_t p = 0; p < parameters.size(); ++p) {
    indices[p] =
        RowIndex<T>(parameters[p], std::make_index_sequence<kRowCount<T>>());
  }
  return indices;
}

// The argument of one constructor parameter: every JSON member naming its
// row is decoded, the last one wins.
template <typename R>
typename R::Storage ReadArgument(json::Object& members, const R& row) {
  typename R::Storage value{};
  for (json::Member& member : members) {
    if (text::EqualsIgnoringAsciiCase(member.name, row.name)) {
      value = ReadRowValue(row, member);
    }
  }
  return value;
}

template <typename T, std::size_t... P>
T Create(json::Object& members, std::index_sequence<P...>) {
  constexpr auto& rows = MembersOf<T>();
  constexpr auto indices = ParameterRows<T>();
  static_assert(((indices[P] < kRowCount<T>)&&...),
                "a constructor parameter names no row");
  static_assert(
      ((std::remove_cvref_t<decltype(std::get<indices[P]>(rows))>::kRole ==
        Role::kCreation) &&
       ...),
      "a constructor parameter names a row that is not a creation "
      "row");
  static_assert(CreationRowCount<T>(std::make_index_sequence<kRowCount<T>>()) ==
                    sizeof...(P),
                "every creation row must be a constructor parameter");
  return T(ReadArgument(members, std::get<indices[P]>(rows))...);
}

template <typename T>
T ReadObject(json::Value& token) {
  if (!token.is_object()) ThrowExpected("an object", token);
  json::Object& members = token.as_object();
  constexpr auto row_indices = std::make_index_sequence<kRowCount<T>>();
  if constexpr (!ConstructedWithParameters<T>) {
    static_assert(CreationRowCount<T>(row_indices) == 0,
                  "creation rows need a constructor with parameters");
  }
  T object = [&] {
    if constexpr (ConstructedWithParameters<T>) {
      return Create<T>(
          members,
          std::make_index_sequence<Contract<T>::kCreation.parameters.size()>());
    } else if constexpr (CreatedWithInitials<T>) {
      T created{};
      std::apply(
          [&](const auto&... initial) {
            ((created.*initial.member = initial.value), ...);
          },
          Contract<T>::kCreation.initials);
      return created;
    } else {
      return T{};
    }
  }();
  for (json::Member& member : members) {
    AssignMember(object, member, row_indices);
  }
  return object;
}

template <typename T, std::size_t... I>
void WriteMembers(std::string& out, const T& object, std::size_t depth,
                  std::index_sequence<I...>) {
  constexpr auto& rows = MembersOf<T>();
  const auto write_row = [&](const auto& row, bool first) {
    using R = std::remove_cvref_t<decltype(row)>;
    if (!first) out.push_back(',');
    out.push_back('"');
    out += row.name;
    out += "\":";
    WriteAs<typename R::Kind>(
        out, detail::Access<decltype(row.access)>::Get(object, row.access),
        depth);
  };
  (write_row(std::get<I>(rows), I == 0), ...);
}

template <typename T>
void WriteObject(std::string& out, const T& object, std::size_t depth) {
  CheckWriteDepth(depth);
  out.push_back('{');
  WriteMembers(out, object, depth + 1,
               std::make_index_sequence<kRowCount<T>>());
  out.push_back('}');
}

}  // namespace detail

template <typename T>
template <typename S>
S kinds::Object<T>::Read(json::Value& token) {
  if (token.is_null()) detail::ThrowMismatch("null is not allowed here.");
  return detail::ReadObject<T>(token);
}

template <typename T>
void kinds::Object<T>::Write(std::string& out, const T& value,
                             std::size_t depth) {
  detail::WriteObject(out, value, depth);
}

template <typename K>
template <typename S>
S kinds::List<K>::Read(json::Value& token) {
  if (token.is_null()) return S{};
  if (!token.is_array()) detail::ThrowExpected("an array", token);
  json::Array& items = token.as_array();
  S list;
  list.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    try {
      list.push_back(detail::ReadAs<K, typename S::value_type>(items[i]));
    } catch (detail::Mismatch& mismatch) {
      detail::PrependIndex(mismatch, i);
      throw;
    }
  }
  return list;
}

template <typename K>
template <typename S>
void kinds::List<K>::Write(std::string& out, const std::vector<S>& values,
                           std::size_t depth) {
  detail::CheckWriteDepth(depth);
  out.push_back('[');
  bool first = true;
  for (const S& value : values) {
    if (!first) out.push_back(',');
    first = false;
    detail::WriteAs<K>(out, value, depth + 1);
  }
  out.push_back(']');
}

// ---------------------------------------------------------------------------
// The interface of the HTTP layer.

// Reads a request body into T; nothing when the body is the JSON text null.
// Throws ReadError for a text that is not JSON (comments and trailing commas
// included, nesting deeper than 64 levels) and for any value that does not
// fit T's contract.
template <HasContract T>
std::optional<T> ReadBody(std::string_view body) {
  json::Value root;
  try {
    root = json::Parse(body);
  } catch (const json::ParseError& error) {
    throw ReadError(error.what());
  }
  if (root.is_null()) return std::nullopt;
  try {
    return detail::ReadObject<T>(root);
  } catch (const detail::Mismatch& mismatch) {
    throw ReadError("The JSON value at '$" + mismatch.path() +
                    "' does not fit: " + mismatch.what());
  }
}

// As ReadBody, and a body of JSON null is a ReadError too.
template <HasContract T>
T Read(std::string_view body) {
  std::optional<T> value = ReadBody<T>(body);
  if (!value) throw ReadError("The JSON body is null.");
  return std::move(*value);
}

// Appends the compact JSON text of `value`. Throws json::WriteError when it
// nests deeper than kMaxAnswerDepth levels; `out` then holds a partial text, so
// callers write into a buffer of their own and send it only when this returns.
template <HasContract T>
void WriteTo(std::string& out, const T& value) {
  detail::WriteObject(out, value, 0);
}

template <HasContract T>
std::string Write(const T& value) {
  std::string out;
  out.reserve(512);
  WriteTo(out, value);
  return out;
}

// The reader of a route's request body and the writer of its answer,
// instantiated once. A contract header lists its routes' pairs in one macro,
//   #define VELMORA_X_BODIES(BODIES) BODIES(XCommand, XResponse) ...
// and declares them with VELMORA_X_BODIES(VELMORA_EXTERN_BODIES); its .cpp
// instantiates the same list with VELMORA_X_BODIES(VELMORA_INSTANTIATE_BODIES).
// Both are used inside this namespace.
#define VELMORA_EXTERN_BODIES(Request, Response)            \
  extern template std::optional<Request> ReadBody<Request>( \
      std::string_view body);                               \
  extern template void WriteTo<Response>(std::string & out, \
                                         const Response& value);
#define VELMORA_INSTANTIATE_BODIES(Request, Response)                       \
  template std::optional<Request> ReadBody<Request>(std::string_view body); \
  template void WriteTo<Response>(std::string & out, const Response& value);

}  // namespace quorvex::api::contracts

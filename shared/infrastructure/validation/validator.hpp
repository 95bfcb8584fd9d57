#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvex::shared::infrastructure::validators {

// A small rule-based validation layer. A validator derives from
// Validator<T> and declares its rules in its constructor:
//
//   Check("Entities", &Command::entities)
//       .Satisfies([](const auto& e) { return e.has_value(); })
//       .Otherwise("Entities cannot be null.");
//   CheckEach("Entities", &Command::entities).Nested([](auto& item) {
//     item.Check("Payload", &Entity::payload).Satisfies(...).Otherwise(...);
//   });
//
// Validation runs every rule and every check of a rule, in declaration
// order, and reports each failing check with the path of the value it
// concerns: rule names joined with "." ("Query.Filter.Field"), an element's
// position in brackets ("Entities[0].Payload"), and the empty name for a
// rule on the whole object. A validator is immutable once constructed and
// may be shared by concurrent requests.

struct ValidationFailure {
  std::string property_name{};
  std::string error_message{};

  friend bool operator==(const ValidationFailure&,
                         const ValidationFailure&) = default;
};

struct ValidationResult {
  std::vector<ValidationFailure> errors{};

  bool IsValid() const { return errors.empty(); }
};

// "a" + "b" = "a.b"; either side empty gives the other.
inline std::string JoinPath(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  if (name.empty()) return std::string(parent);
  std::string path(parent);
  path += '.';
  path += name;
  return path;
}

// The getter of a rule on the whole validated object.
struct Self {
  template <typename U>
  const U& operator()(const U& value) const {
    return value;
  }
};

template <typename T>
class IValidator {
 public:
  virtual ~IValidator() = default;

  ValidationResult Validate(const T& instance) const {
    ValidationResult result;
    ValidateInto(instance, "", result.errors);
    return result;
  }

  // Appends the failures of `instance`, whose own path is `path`.
  virtual void ValidateInto(const T& instance, std::string_view path,
                            std::vector<ValidationFailure>& failures) const = 0;
};

template <typename T>
class NestedValidator;

namespace detail {

template <typename V>
struct IsOptional : std::false_type {};
template <typename V>
struct IsOptional<std::optional<V>> : std::true_type {};

// The value a rule looks at through optional-like holders, or nullptr when
// the holder is empty: child validators and element rules skip those.
template <typename V>
const auto* Target(const V& value) {
  if constexpr (IsOptional<V>::value) {
    return value ? &*value : nullptr;
  } else if constexpr (std::is_pointer_v<V>) {
    return static_cast<const std::remove_pointer_t<V>*>(value);
  } else if constexpr (requires {
                         value.get();
                         *value;
                       }) {
    return static_cast<const std::remove_cvref_t<decltype(*value)>*>(
        value.get());
  } else {
    return &value;
  }
}

template <typename V>
using TargetType =
    std::remove_cvref_t<decltype(*Target(std::declval<const V&>()))>;

template <typename T>
class RuleBase {
 public:
  virtual ~RuleBase() = default;
  virtual void Run(const T& instance, std::string_view parent,
                   std::vector<ValidationFailure>& failures) const = 0;
};

// The checks and child validators of one rule, applied to a value V of an
// instance T at a path.
template <typename T, typename V>
class Components {
 public:
  using Predicate = std::function<bool(const T&, const V&)>;
  using MessageMaker = std::function<std::string(const T&, const V&)>;
  using Child = std::shared_ptr<const IValidator<TargetType<V>>>;

  void AddCheck(Predicate predicate, std::string display_name) {
    // Appended rather than `"'" + name`: g++ 12 at -O3 reports a false
    // -Wrestrict overlap for a one-character literal plus a string.
    std::string message = "'";
    message += display_name;
    message += "' does not meet its rule.";
    checks_.emplace_back(Check{std::move(predicate),
                               [message = std::move(message)](
                                   const T&, const V&) { return message; }});
  }
  void AddChild(Child child) { checks_.emplace_back(std::move(child)); }
  // Replaces the message of the last check added.
  bool SetLastMessage(MessageMaker message) {
    if (checks_.empty()) return false;
    Check* check = std::get_if<Check>(&checks_.back());
    if (check == nullptr) return false;
    check->message = std::move(message);
    return true;
  }

  void Apply(const T& instance, const V& value, const std::string& path,
             std::vector<ValidationFailure>& failures) const {
    for (const auto& component : checks_) {
      if (const Check* check = std::get_if<Check>(&component)) {
        if (!check->predicate(instance, value)) {
          failures.push_back({path, check->message(instance, value)});
        }
      } else if (const auto* target = Target(value)) {
        std::get<Child>(component)->ValidateInto(*target, path, failures);
      }
    }
  }

 private:
  struct Check {
    Predicate predicate;
    MessageMaker message;
  };
  std::vector<std::variant<Check, Child>> checks_;
};

}  // namespace detail

// The builder returned by Check and CheckEach. V is the type each check
// looks at: the property, or one element of the collection.
template <typename T, typename V>
class RuleBuilder {
 public:
  // Adds a check; `predicate` takes (const V&) or (const T&, const V&) and
  // answers whether the value is valid.
  template <typename Predicate>
  RuleBuilder& Satisfies(Predicate predicate) {
    if constexpr (std::is_invocable_r_v<bool, Predicate, const T&, const V&>) {
      components_.AddCheck(std::move(predicate), name_);
    } else {
      components_.AddCheck(
          [predicate = std::move(predicate)](const T&, const V& value) {
            return predicate(value);
          },
          name_);
    }
    return *this;
  }

  // The message of the last check's failure: a fixed text, or one made from
  // (const T&, const V&).
  RuleBuilder& Otherwise(std::string message) {
    components_.SetLastMessage(
        [message = std::move(message)](const T&, const V&) { return message; });
    return *this;
  }
  template <typename Maker>
  requires std::is_invocable_r_v<std::string, Maker, const T&, const V&>
      RuleBuilder& Otherwise(Maker maker) {
    components_.SetLastMessage(std::move(maker));
    return *this;
  }

  // Runs `validator` on the value (skipped when the value is an empty
  // optional or a null pointer); its paths continue this rule's path.
  RuleBuilder& ValidatedBy(
      std::shared_ptr<const IValidator<detail::TargetType<V>>> validator) {
    components_.AddChild(std::move(validator));
    return *this;
  }

  // Declares the rules of a child validator in place: `build` receives an
  // NestedValidator of the value's type.
  template <typename Build>
  RuleBuilder& Nested(Build build) {
    auto child = std::make_shared<NestedValidator<detail::TargetType<V>>>();
    build(*child);
    return ValidatedBy(std::move(child));
  }

  // The whole rule applies only to instances for which `condition` holds.
  RuleBuilder& OnlyIf(std::function<bool(const T&)> condition) {
    condition_ = std::move(condition);
    return *this;
  }

 protected:
  explicit RuleBuilder(std::string name) : name_(std::move(name)) {}

  bool Applies(const T& instance) const {
    return !condition_ || condition_(instance);
  }

  std::string name_;
  detail::Components<T, V> components_;
  std::function<bool(const T&)> condition_;
};

namespace detail {

template <typename T, typename Getter>
using PropertyOf =
    std::remove_cvref_t<std::invoke_result_t<const Getter&, const T&>>;

template <typename T, typename Getter>
class PropertyRule final : public RuleBase<T>,
                           public RuleBuilder<T, PropertyOf<T, Getter>> {
 public:
  PropertyRule(std::string name, Getter getter)
      : RuleBuilder<T, PropertyOf<T, Getter>>(std::move(name)),
        getter_(std::move(getter)) {}

  void Run(const T& instance, std::string_view parent,
           std::vector<ValidationFailure>& failures) const override {
    if (!this->Applies(instance)) return;
    const auto& value = std::invoke(getter_, instance);
    this->components_.Apply(instance, value, JoinPath(parent, this->name_),
                            failures);
  }

 private:
  Getter getter_;
};

template <typename T, typename Getter>
using ElementOf = std::remove_cvref_t<decltype(*std::begin(
    *Target(std::declval<const PropertyOf<T, Getter>&>())))>;

template <typename T, typename Getter>
class EachRule final : public RuleBase<T>,
                       public RuleBuilder<T, ElementOf<T, Getter>> {
 public:
  EachRule(std::string name, Getter getter)
      : RuleBuilder<T, ElementOf<T, Getter>>(std::move(name)),
        getter_(std::move(getter)) {}

  void Run(const T& instance, std::string_view parent,
           std::vector<ValidationFailure>& failures) const override {
    if (!this->Applies(instance)) return;
    const auto& collection = std::invoke(getter_, instance);
    const auto* items = Target(collection);
    if (items == nullptr) return;
    const std::string path = JoinPath(parent, this->name_);
    std::size_t index = 0;
    for (const auto& item : *items) {
      this->components_.Apply(
          instance, item, path + "[" + std::to_string(index++) + "]", failures);
    }
  }

 private:
  Getter getter_;
};

}  // namespace detail

template <typename T>
class Validator : public IValidator<T> {
 public:
  Validator(const Validator&) = delete;
  Validator& operator=(const Validator&) = delete;

  void ValidateInto(const T& instance, std::string_view path,
                    std::vector<ValidationFailure>& failures) const override {
    for (const auto& rule : rules_) rule->Run(instance, path, failures);
  }

 protected:
  Validator() = default;

  // A rule on the value `getter` yields (a member pointer or a callable
  // taking const T&); `name` is its path segment, "" for the whole object.
  template <typename Getter>
  auto& Check(std::string name, Getter getter) {
    return Add(std::make_unique<detail::PropertyRule<T, Getter>>(
        std::move(name), std::move(getter)));
  }

  // A rule on every element of the collection `getter` yields (a range, or
  // an optional or pointer holding one; nothing is checked when empty).
  template <typename Getter>
  auto& CheckEach(std::string name, Getter getter) {
    return Add(std::make_unique<detail::EachRule<T, Getter>>(
        std::move(name), std::move(getter)));
  }

 private:
  template <typename Rule>
  Rule& Add(std::unique_ptr<Rule> rule) {
    Rule& added = *rule;
    rules_.push_back(std::move(rule));
    return added;
  }

  std::vector<std::unique_ptr<detail::RuleBase<T>>> rules_;
};

// A validator whose rules are declared from outside (Nested).
template <typename T>
class NestedValidator final : public Validator<T> {
 public:
  NestedValidator() = default;
  using Validator<T>::Check;
  using Validator<T>::CheckEach;
};

}  // namespace quorvex::shared::infrastructure::validators

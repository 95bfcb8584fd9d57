#pragma once

#include <optional>

#include "platform/json/value.hpp"
#include "shared/infrastructure/validation/validator.hpp"

// Rules of the instance commands, added to a rule under construction.
namespace quorvex::application::master_data {

// The payload is neither undefined (no "payload" member) nor JSON null.
template <typename T>
shared::infrastructure::validators::RuleBuilder<T, json::Value>&
ValidatePayload(
    shared::infrastructure::validators::RuleBuilder<T, json::Value>& rule) {
  return rule
      .Satisfies([](const json::Value& payload) {
        return !payload.is_undefined() && !payload.is_null();
      })
      .Otherwise("Payload cannot be null or undefined.");
}

// Two checks that fail independently: the list is present, then it is
// present and not empty (so an absent list fails both).
template <typename T, typename List>
shared::infrastructure::validators::RuleBuilder<T, std::optional<List>>&
ValidateEntities(
    shared::infrastructure::validators::RuleBuilder<T, std::optional<List>>&
        rule) {
  return rule
      .Satisfies([](const std::optional<List>& entities) {
        return entities.has_value();
      })
      .Otherwise("Entities cannot be null.")
      .Satisfies([](const std::optional<List>& entities) {
        return entities.has_value() && !entities->empty();
      })
      .Otherwise("Entities cannot be empty.");
}

}  // namespace quorvex::application::master_data

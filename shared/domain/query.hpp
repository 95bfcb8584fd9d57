#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/enums.hpp"
#include "shared/domain/field_type.hpp"

namespace quorvex::shared::domains::entities {

// A compared value as received: a JSON value from a request (undefined when
// the request gave none), or a UUID or a text from a service.
using FilterValue = std::variant<json::Value, Uuid, std::string>;

// One condition. `field_type` is set when the query is bound to its allowed
// fields (Get::SetFiltersType).
struct Filter {
  std::string field{};
  FilterValue value{};
  ComparationOperator operator_ = ComparationOperator::kEq;
  std::optional<FieldType> field_type{};

  friend bool operator==(const Filter&, const Filter&) = default;
};

// One node of the filter tree: sub-queries joined with AND, sub-queries
// joined with OR, and a single condition. `and_` and `or_` carry a trailing
// underscore only because `and` and `or` are C++ keywords.
struct Query {
  std::vector<Query> and_{};
  std::vector<Query> or_{};
  std::optional<Filter> filter{};

  friend bool operator==(const Query&, const Query&) = default;
};

}  // namespace quorvex::shared::domains::entities

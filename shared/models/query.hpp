#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/value.hpp"
#include "shared/models/enums.hpp"

namespace quorvex::shared::models {

// One condition of a request's filter tree. `field` is absent when the
// request gave none; `value` is the undefined JSON value when the request
// gave no value (JSON null on the wire reads as no value too).
struct Filter {
  std::optional<std::string> field{};
  ComparationOperator operator_ = ComparationOperator::kEq;
  json::Value value{};

  friend bool operator==(const Filter&, const Filter&) = default;
};

// The filter tree of a request. Each part is absent unless the request set
// it; an absent part and an empty list are kept apart because the request
// validators count them differently. `and_` and `or_` carry a trailing
// underscore only because `and` and `or` are C++ keywords.
struct Query {
  std::optional<std::vector<Query>> and_{};
  std::optional<std::vector<Query>> or_{};
  std::optional<Filter> filter{};

  friend bool operator==(const Query&, const Query&) = default;
};

}  // namespace quorvex::shared::models

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/domain/get.hpp"
#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::shared::infrastructure::extensions {

namespace domain = shared::domains::entities;

// The tail of a SELECT: WHERE (filter tree and cursor), ORDER BY, LIMIT,
// with the parameters it refers to, in order.
struct FilterQuery {
  std::string text{};
  std::vector<database::Parameter> parameters{};
  // True when the rows come back in descending key order (a previous page
  // read without an ordering of its own): the caller reverses them so that
  // every page is returned in ascending key order.
  bool reverse_rows = false;

  friend bool operator==(const FilterQuery&, const FilterQuery&) = default;
};

// Builds the tail for a Get bound with SetFiltersType. `key_column` is the
// column keyset paging compares, as the caller's SELECT names it;
// `alias` (empty for none) is put before the key column and every condition
// and ordering column; placeholders are numbered from `start_number` + 1.
// Without an ordering of its own the tail orders by the key column (then
// `version_column`, when given) ascending, or descending for kPrev, so that
// following Next and Previous visits every row once. `extra_rows` is added
// to a positive page limit, so a caller can read past the page's end to see
// whether its last entity goes on.
// Only names of ASCII letters, digits and "_" (one "." after an alias) reach
// the text: any other field or column name throws the field-not-found
// std::invalid_argument; values travel as parameters only. Parameter,
// operator and mapping failures are thrown; no partial text is returned.
FilterQuery GetFilterQuery(const domain::Get& get, std::string_view key_column,
                           std::string_view alias, int start_number,
                           std::string_view version_column = {},
                           int extra_rows = 0);

// The filter's bound column (empty when unbound), "alias." in front when an
// alias is given.
std::string GetColumnName(const domain::Filter& filter, std::string_view alias);
std::string GetColumnName(std::string_view column, std::string_view alias);

// "@" + name + number: ("definitionId", 2) gives "@definitionId2".
std::string GetParameterName(std::string_view name, int number);

}  // namespace quorvex::shared::infrastructure::extensions

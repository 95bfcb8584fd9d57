#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/domain/get.hpp"
#include "shared/infrastructure/db/parameter.hpp"
#include "shared/models/get_request_base.hpp"

namespace quorvex::shared::infrastructure::extensions {

namespace domain = shared::domains::entities;

// Request query -> domain query. Operators and directions map by name with
// ASCII case ignored; a request operator without a domain counterpart (none,
// istartsWith) and a pagination whose direction is absent throw
// std::invalid_argument.
domain::Get ToGetMapper(const models::GetRequestBase& request);
domain::Query MapperQuery(const std::optional<models::Query>& query);
std::optional<std::vector<domain::OrderBy>> MapperSort(
    const std::optional<std::vector<models::OrderBy>>& order_bies);
std::optional<domain::Meta> MapperMeta(
    const std::optional<models::MetaRequest>& meta);
std::optional<domain::Pagination> MapperPagination(
    const std::optional<models::PaginationRequest>& pagination);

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
// following Next and Previous visits every row once.
// Only names of ASCII letters, digits and "_" (one "." after an alias) reach
// the text: any other field or column name throws the field-not-found
// std::invalid_argument; values travel as parameters only. Parameter,
// operator and mapping failures are thrown; no partial text is returned.
FilterQuery GetFilterQuery(const domain::Get& get, std::string_view key_column,
                           std::string_view alias, int start_number,
                           std::string_view version_column = {});

// The filter's bound column (empty when unbound), "alias." in front when an
// alias is given.
std::string GetColumnName(const domain::Filter& filter, std::string_view alias);
std::string GetColumnName(std::string_view column, std::string_view alias);

// "@" + name + number: ("definitionId", 2) gives "@definitionId2".
std::string GetParameterName(std::string_view name, int number);

// The typed parameter for a condition value. The value's text is taken
// first (a JSON string's content, a number's literal, True/False, the JSON
// text of an object or array, "" for null or no value, a UUID's 36-character
// form), then parsed culture-invariantly by `type`:
//   DateTime -> TimestampTz (ISO 8601; without an offset the server's local
//     offset applies), Number/NumberArray -> Double ("," as group
//     separator), Integer/IntegerArray -> Integer (32-bit), Guid -> Uuid,
//     Boolean -> Boolean, String -> Text ("%text%" for CONTAINS and
//     ICONTAINS).
// Other types throw NotSupportedException "Type <type> is not supported for
// field <placeholder>."; a text that does not parse throws FormatException
// (UuidFormatError for a UUID); an integer out of range std::overflow_error.
database::Parameter GetParameter(
    std::string placeholder, domain::PropertyType type,
    const domain::FilterValue& value,
    std::optional<domain::ComparationOperator> op = std::nullopt);

}  // namespace quorvex::shared::infrastructure::extensions

/*
 * Converts request models into the domain Get. Operators, order directions and pagination
 * directions are each translated by name, so a request value with no same-named domain value
 * throws std::invalid_argument quoting that name. Query trees are mapped recursively, keeping
 * filter, and_ and or_ at every level. Absent parts stay absent or become empty, and mapped
 * filters leave their field type empty.
 */
#include "shared/infrastructure/query/request_mapping.hpp"

#include <stdexcept>
#include <string>

namespace quorvex::shared::infrastructure::extensions {
namespace {

// Lookup goes by the request name, so the two enums must share spellings; a mismatch such as
// IStartsWith fails here.
domain::ComparationOperator MapOperator(models::ComparationOperator op) {
  const std::string_view name = models::Name(op);
  const auto mapped = domain::ParseComparationOperator(name);
  if (!mapped) {
    throw std::invalid_argument("'" + std::string(name) +
                                "' is not a known value.");
  }
  return *mapped;
}

domain::Query MapQuery(const models::Query& query) {
  domain::Query mapped;
  if (query.filter) {
    const models::Filter& filter = *query.filter;
    // A missing field becomes an empty name and the value is copied as given. The field type is
    // left empty.
    mapped.filter = domain::Filter{filter.field.value_or(""),
                                   filter.value,
                                   MapOperator(filter.operator_),
                                   {}};
  }
  // An absent and_ and an empty one both give an empty list.
  if (query.and_) {
    for (const models::Query& item : *query.and_) {
      mapped.and_.push_back(MapQuery(item));
    }
  }
  if (query.or_) {
    for (const models::Query& item : *query.or_) {
      mapped.or_.push_back(MapQuery(item));
    }
  }
  return mapped;
}

}  // namespace

domain::Get ToGetMapper(const models::GetRequestBase& request) {
  domain::Get get;
  get.query = MapperQuery(request.query);
  get.meta = MapperMeta(request.meta);
  return get;
}

// An absent query maps to an empty query with no filter and no groups.
domain::Query MapperQuery(const std::optional<models::Query>& query) {
  if (!query) return {};
  return MapQuery(*query);
}

std::optional<std::vector<domain::OrderBy>> MapperSort(
    const std::optional<std::vector<models::OrderBy>>& order_bies) {
  if (!order_bies) return std::nullopt;
  std::vector<domain::OrderBy> mapped;
  mapped.reserve(order_bies->size());
  for (const models::OrderBy& item : *order_bies) {
    const std::string_view name = models::Name(item.direction);
    const auto direction = domain::ParseOrderByDirection(name);
    if (!direction) {
      throw std::invalid_argument("'" + std::string(name) +
                                  "' is not a known value.");
    }
    // The third member is always left absent.
    mapped.push_back({item.field, *direction, std::nullopt});
  }
  return mapped;
}

std::optional<domain::Meta> MapperMeta(
    const std::optional<models::MetaRequest>& meta) {
  if (!meta) return std::nullopt;
  // A meta with neither part still maps to a present Meta.
  return domain::Meta{MapperPagination(meta->pagination),
                      MapperSort(meta->order_bies)};
}

std::optional<domain::Pagination> MapperPagination(
    const std::optional<models::PaginationRequest>& pagination) {
  if (!pagination) return std::nullopt;
  // The direction is required; limit and cursor pass through unchecked, so 0 or a negative limit
  // reaches the domain.
  if (!pagination->direction) {
    throw std::invalid_argument(
        "The pagination direction is missing: it must be next or prev.");
  }
  const std::string_view name = models::Name(*pagination->direction);
  const auto direction = domain::ParsePaginationDirection(name);
  if (!direction) {
    throw std::invalid_argument("'" + std::string(name) +
                                "' is not a known value.");
  }
  return domain::Pagination{pagination->limit, *direction, pagination->cursor};
}

}  // namespace quorvex::shared::infrastructure::extensions

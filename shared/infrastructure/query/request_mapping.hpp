#pragma once

#include <optional>
#include <vector>

#include "shared/domain/get.hpp"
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

}  // namespace quorvex::shared::infrastructure::extensions

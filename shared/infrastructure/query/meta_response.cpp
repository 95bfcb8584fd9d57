/*
 * Builds the response metadata for one page. Pagination is always present, echoing the request's
 * limit, direction and cursor when given, otherwise the default limit and the next direction. The
 * page's first and last ids become the new cursor ends.
 */
#include "shared/infrastructure/query/meta_response.hpp"

namespace quorvex::shared::infrastructure::extensions {

models::MetaResponse ToMetaResponse(
    const std::optional<models::MetaRequest>& meta, std::optional<Uuid> first,
    std::optional<Uuid> last, std::int32_t default_limit) {
  // An end is kept only when both are known, so a half-known range reports neither.
  if (!first || !last) {
    first.reset();
    last.reset();
  }
  models::MetaResponse response;
  models::PaginationResponse& pagination = response.pagination.emplace();
  if (meta && meta->pagination) {
    pagination.limit = meta->pagination->limit;
    pagination.direction = meta->pagination->direction;
    // last is passed before first to Cursor.
    pagination.cursor = models::Cursor{meta->pagination->cursor, last, first};
  } else {
    pagination.limit = default_limit;
    pagination.direction = models::PaginationDirection::kNext;
    pagination.cursor = models::Cursor{std::nullopt, last, first};
  }
  // An empty order list is treated like none and left unset.
  if (meta && meta->order_bies && !meta->order_bies->empty()) {
    response.order_bies = *meta->order_bies;
  }
  return response;
}

}  // namespace quorvex::shared::infrastructure::extensions

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uuid/uuid.hpp"
#include "shared/models/enums.hpp"

namespace quorvex::shared::models {

// One ordering item of a request or response.
struct OrderBy {
  std::string field{};
  OrderByDirection direction = OrderByDirection::kAsc;

  friend bool operator==(const OrderBy&, const OrderBy&) = default;
};

// Keyset paging positions of a response page: `current` is the cursor the
// request gave, `next` the id of the page's last item, `previous` the id of
// its first item (JSON name "prev").
struct Cursor {
  std::optional<Uuid> current{};
  std::optional<Uuid> next{};
  std::optional<Uuid> previous{};

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The paging of a request. `direction` may be explicitly absent (JSON null),
// which the mapping to the domain query refuses.
struct PaginationRequest {
  std::optional<Uuid> cursor{};
  std::int32_t limit = 10;
  std::optional<PaginationDirection> direction = PaginationDirection::kNext;

  friend bool operator==(const PaginationRequest&,
                         const PaginationRequest&) = default;
};

// The paging of a response.
struct PaginationResponse {
  std::optional<Cursor> cursor{};
  std::int32_t limit = 10;
  std::optional<PaginationDirection> direction = PaginationDirection::kNext;

  friend bool operator==(const PaginationResponse&,
                         const PaginationResponse&) = default;
};

// Paging and ordering of a query request (`order_bies` is the wire's
// "orderBy").
struct MetaRequest {
  std::optional<PaginationRequest> pagination{};
  std::optional<std::vector<OrderBy>> order_bies{};

  friend bool operator==(const MetaRequest&, const MetaRequest&) = default;
};

// Paging and ordering of a query response.
struct MetaResponse {
  std::optional<PaginationResponse> pagination{};
  std::optional<std::vector<OrderBy>> order_bies{};

  friend bool operator==(const MetaResponse&, const MetaResponse&) = default;
};

}  // namespace quorvex::shared::models

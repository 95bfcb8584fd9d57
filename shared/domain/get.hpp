#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/uuid/uuid.hpp"
#include "shared/domain/enums.hpp"
#include "shared/domain/field_type.hpp"
#include "shared/domain/query.hpp"

namespace quorvex::shared::domains::entities {

// One ordering item; `field_type` is set by Get::SetSortType.
struct OrderBy {
  std::string field{};
  OrderByDirection direction = OrderByDirection::kAsc;
  std::optional<FieldType> field_type{};

  friend bool operator==(const OrderBy&, const OrderBy&) = default;
};

// A page description for keyset paging by id: with kNext only rows whose key
// is greater than `cursor` are read, with kPrev only rows whose key is
// smaller.
struct Pagination {
  std::int32_t limit = 50;
  PaginationDirection direction = PaginationDirection::kNext;
  std::optional<Uuid> cursor{};

  friend bool operator==(const Pagination&, const Pagination&) = default;
};

struct Meta {
  std::optional<Pagination> pagination{};
  std::optional<std::vector<OrderBy>> order_bies{};

  friend bool operator==(const Meta&, const Meta&) = default;
};

// The domain query: filter tree, ordering and paging. A Get belongs to one
// request; binding writes the field descriptions into its own conditions and
// ordering items.
struct Get {
  Get() = default;
  explicit Get(Filter filter) { query.filter = std::move(filter); }
  Get(Query query, std::optional<Meta> meta)
      : query(std::move(query)), meta(std::move(meta)) {}

  // Binds every condition of the tree (depth first: the node's condition,
  // then its And queries, then its Or queries), then every ordering item.
  // A name is matched to the first field whose name is equal under ASCII
  // lower-casing. Throws std::invalid_argument("Field '<name>' not found in
  // provided filters type") at the first name without a field; what was
  // bound before stays bound.
  void SetFiltersType(std::span<const FieldType> fields);
  // Binds every ordering item, with the same matching and failure.
  void SetSortType(std::span<const FieldType> fields);

  Query query{};
  std::optional<Meta> meta{};

  friend bool operator==(const Get&, const Get&) = default;
};

// The first field of `fields` whose name equals `name` under ASCII
// lower-casing, or nullptr.
const FieldType* FindFieldType(std::span<const FieldType> fields,
                               std::string_view name);

// The failure raised for a name that has no field description.
[[noreturn]] void ThrowFieldNotFound(std::string_view name);

}  // namespace quorvex::shared::domains::entities

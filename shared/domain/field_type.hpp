#pragma once

#include <string>

#include "shared/domain/enums.hpp"

namespace quorvex::shared::domains::entities {

// The description of one field a query may filter or order by: the name
// requests use, the SQL column (possibly with its table alias, e.entity_id),
// the value type, and whether the column holds an array.
struct FieldType {
  std::string name{};
  std::string column{};
  PropertyType property_type = PropertyType::kNone;
  bool is_array = false;

  friend bool operator==(const FieldType&, const FieldType&) = default;
};

}  // namespace quorvex::shared::domains::entities

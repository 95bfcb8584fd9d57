#pragma once

#include <optional>

#include "shared/models/timestamp.hpp"

namespace quorvex::shared::models {

// The times of a stored object, carried by the response records that
// describe one.
struct ResponseBase {
  Timestamp created_at{kUnsetTimestamp};
  std::optional<Timestamp> updated_at{};

  friend bool operator==(const ResponseBase&, const ResponseBase&) = default;
};

}  // namespace quorvex::shared::models

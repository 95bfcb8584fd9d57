#pragma once

#include <chrono>
#include <optional>

namespace quorvex::shared::models {

// Points in time of stored data: the database keeps microseconds.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// The times of a stored object, carried by the response records that
// describe one.
struct ResponseBase {
  Timestamp created_at{};
  std::optional<Timestamp> updated_at{};

  friend bool operator==(const ResponseBase&, const ResponseBase&) = default;
};

}  // namespace quorvex::shared::models

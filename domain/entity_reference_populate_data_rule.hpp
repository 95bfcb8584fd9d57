#pragma once

#include <cstdint>

namespace quorvex::domains::entities {

// How a reference node found in a payload is expanded.
enum class EntityReferencePopulateDataRule : std::int32_t {
  // Replaced by {"id", "version", "payload"} of the referenced instance.
  kIdVersionAndPayload = 2,
  // Replaced by the referenced instance's payload.
  kPayloadOnly = 3,
};

}  // namespace quorvex::domains::entities

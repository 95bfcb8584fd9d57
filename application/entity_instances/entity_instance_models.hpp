#pragma once

#include <optional>

#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/models/response_base.hpp"

namespace quorvex::application::entity_instance::models {

// One instance as a create or update request sends it. An absent id or
// version means none was given; `payload` is undefined when the request has
// no "payload" member.
struct RequestEntityDto {
  std::optional<Uuid> id{};
  std::optional<Uuid> version{};
  json::Value payload{};

  friend bool operator==(const RequestEntityDto&,
                         const RequestEntityDto&) = default;
};

// One stored version as the responses describe it.
struct ResponseEntityDto : shared::models::ResponseBase {
  Uuid id{};
  json::Value payload{};
  Uuid version{};

  friend bool operator==(const ResponseEntityDto&,
                         const ResponseEntityDto&) = default;
};

}  // namespace quorvex::application::entity_instance::models

#pragma once

#include <optional>

#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/models/response_base.hpp"

namespace quorvex::application::schema::models {

// A schema as a create or update request sends it: `id` is all zeros when
// the request gives none, `definition` is the JSON Schema document as
// received.
struct SchemaRequestDto {
  Uuid id{};
  json::Value definition{};
  bool is_active = false;

  friend bool operator==(const SchemaRequestDto&,
                         const SchemaRequestDto&) = default;
};

// A stored schema as the responses describe it. No response carries the
// definition id or version: they are read from `definition` again.
struct SchemaResponseDto : SchemaRequestDto {
  shared::models::Timestamp created_at{shared::models::kUnsetTimestamp};
  std::optional<shared::models::Timestamp> updated_at{};

  friend bool operator==(const SchemaResponseDto&,
                         const SchemaResponseDto&) = default;
};

}  // namespace quorvex::application::schema::models

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/uuid/uuid.hpp"
#include "shared/models/response_base.hpp"

namespace quorvex::application::entity_definition::models {

struct KeyDto {
  std::string name{};
  std::vector<std::string> property_paths{};
  bool unique = false;

  friend bool operator==(const KeyDto&, const KeyDto&) = default;
};

struct FilterDto {
  std::optional<std::string> name{};
  std::optional<std::string> property_path{};

  friend bool operator==(const FilterDto&, const FilterDto&) = default;
};

struct EntityReferenceDto {
  Uuid entity_definition_id{};
  std::optional<std::string> property_path{};

  friend bool operator==(const EntityReferenceDto&,
                         const EntityReferenceDto&) = default;
};

// A definition as the requests and responses carry it. The three lists keep
// an absent list (nullopt) apart from an empty one: requests must send
// `keys` and `filters`; `entity_references` may be left out, and responses
// never carry it. `id` is all zeros when a request gives none. A text that
// a request leaves out or sends as null is nothing (nullopt), and reaches
// the store as NULL.
struct EntityDefinitionDto {
  Uuid id{};
  std::optional<std::string> name{};
  std::optional<std::string> slug{};
  Uuid schema_id{};
  bool is_active = false;
  std::optional<std::vector<KeyDto>> keys{};
  std::optional<std::vector<FilterDto>> filters{};
  std::optional<std::vector<EntityReferenceDto>> entity_references{};

  friend bool operator==(const EntityDefinitionDto&,
                         const EntityDefinitionDto&) = default;
};

struct EntityDefinitionRequest : EntityDefinitionDto {
  friend bool operator==(const EntityDefinitionRequest&,
                         const EntityDefinitionRequest&) = default;
};

struct EntityDefinitionResponse : EntityDefinitionDto {
  shared::models::Timestamp created_at{shared::models::kUnsetTimestamp};
  std::optional<shared::models::Timestamp> updated_at{};

  friend bool operator==(const EntityDefinitionResponse&,
                         const EntityDefinitionResponse&) = default;
};

}  // namespace quorvex::application::entity_definition::models

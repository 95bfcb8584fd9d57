#pragma once

#include <optional>

#include "shared/models/timestamp.hpp"

namespace quorvex::shared::domains::entities {

// Points in time of stored data, UTC.
using models::Timestamp;

// Marker of every stored entity.
class IEntity {
 public:
  virtual ~IEntity() = default;

  // Carries nothing, so derived entities can default their comparisons.
  bool operator==(const IEntity&) const = default;

 protected:
  IEntity() = default;
  IEntity(const IEntity&) = default;
  IEntity& operator=(const IEntity&) = default;
};

// The times the database sets on a stored row; `updated_at` is absent until
// the first update.
class Entity : public IEntity {
 public:
  Timestamp created_at{models::kUnsetTimestamp};
  std::optional<Timestamp> updated_at;

  friend bool operator==(const Entity&, const Entity&) = default;

 protected:
  Entity() = default;
};

template <typename TKey>
class EntityWithID : public Entity {
 public:
  TKey id{};

  friend bool operator==(const EntityWithID&, const EntityWithID&) = default;

 protected:
  EntityWithID() = default;
};

}  // namespace quorvex::shared::domains::entities

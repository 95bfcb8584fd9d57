#pragma once

#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "domain/schema.hpp"
#include "jsonschema/schema.hpp"
#include "platform/uuid/uuid.hpp"

namespace quorvex::application::services {

// The compiled form of each cached schema, with every schema its "$ref"
// values reach compiled in, so that a payload is evaluated without reading
// or compiling any schema again. One object for the process, beside the
// schema cache; safe for concurrent use.
//
// An entry belongs to the exact cached Schema object it was compiled from:
// cached schemas are never refreshed, so an entry stays valid for the life
// of the process, and should the cache ever hand out another object for the
// same id, Find answers null and the caller compiles again.
class CompiledSchemas {
 public:
  CompiledSchemas() = default;
  CompiledSchemas(const CompiledSchemas&) = delete;
  CompiledSchemas& operator=(const CompiledSchemas&) = delete;

  // The compiled form of `schema`, or null when none has been added for
  // this object.
  std::shared_ptr<const jsonschema::Schema> Find(
      const std::shared_ptr<const domains::entities::Schema>& schema) const;

  // Keeps `compiled` as the form of `schema` (replacing one kept for an
  // earlier object of the same id) and returns it.
  std::shared_ptr<const jsonschema::Schema> Add(
      std::shared_ptr<const domains::entities::Schema> schema,
      jsonschema::Schema compiled);

 private:
  struct Entry {
    std::shared_ptr<const domains::entities::Schema> source;
    std::shared_ptr<const jsonschema::Schema> compiled;
  };

  mutable std::shared_mutex mutex_;
  std::unordered_map<Uuid, Entry> entries_;
};

}  // namespace quorvex::application::services

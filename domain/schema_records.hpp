#pragma once

#include <string>
#include <vector>

#include "platform/uuid/uuid.hpp"

namespace quorvex::domains::entities {

// Key, filter and reference records with a JSON form of their own; no
// operation of the service uses them.

struct SchemaKey {
  std::string name{};
  std::vector<std::string> property_paths{};
  bool unique = false;

  friend bool operator==(const SchemaKey&, const SchemaKey&) = default;
};

struct SchemaFilter {
  std::string name{};
  std::string property_path{};

  friend bool operator==(const SchemaFilter&, const SchemaFilter&) = default;
};

struct SchemaReference {
  Uuid id{};
  std::string property_path{};

  friend bool operator==(const SchemaReference&,
                         const SchemaReference&) = default;
};

}  // namespace quorvex::domains::entities

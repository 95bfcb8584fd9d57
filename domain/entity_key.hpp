#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::domains::entities {

// A named list of payload paths whose values the definition's index table
// holds, unique or not.
struct EntityKey {
  std::string name{};
  std::vector<std::string> property_paths{};
  bool unique = false;

  // The index-table column of path number `index`: "key_", the name in
  // ASCII lower case, "_", and the path's last segment without "[*]" (its
  // case kept): Region with $.address.Country gives key_region_Country.
  // Throws std::out_of_range for an index outside the paths.
  std::string GetColumnName(std::size_t index) const;

  friend bool operator==(const EntityKey&, const EntityKey&) = default;
};

// A named payload path that queries may filter on. Either text may be
// nothing: the stored form keeps it as JSON null.
struct EntityFilter {
  std::optional<std::string> name{};
  std::optional<std::string> property_path{};

  friend bool operator==(const EntityFilter&, const EntityFilter&) = default;
};

}  // namespace quorvex::domains::entities

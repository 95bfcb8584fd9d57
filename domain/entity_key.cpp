/*
 * Builds the index-table column name of one key path from the key's name and the last segment of
 * that path.
 */
#include "domain/entity_key.hpp"

#include "domain/payload_path.hpp"

namespace quorvex::domains::entities {

std::string EntityKey::GetColumnName(std::size_t index) const {
  const std::string& path = property_paths.at(index);
  // Only the text after the last dot counts: "$.a.b[*]" gives "b", and a path without any dot is
  // used whole.
  const std::size_t dot = path.rfind('.');
  const std::string_view last = dot == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(dot + 1);
  std::string column = "key_";
  for (const char c : name) {
    column += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  column += '_';
  column += WithoutArrayMarks(last);
  return column;
}

}  // namespace quorvex::domains::entities

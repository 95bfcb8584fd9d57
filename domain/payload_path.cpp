/*
 * Splits payload paths into segments and strips array marks, each by repeatedly searching a
 * string_view and trimming its front.
 */
#include "domain/payload_path.hpp"

namespace quorvex::domains::entities {

std::vector<std::string> SplitPayloadPath(std::string_view path) {
  std::vector<std::string> segments;
  while (true) {
    // An empty path, or one ending in a dot, still yields an empty last segment: "a." gives "a"
    // and "".
    if (path.starts_with("$.")) path.remove_prefix(2);
    const std::size_t dot = path.find('.');
    segments.emplace_back(path.substr(0, dot));
    if (dot == std::string_view::npos) return segments;
    path.remove_prefix(dot + 1);
  }
}

std::string WithoutArrayMarks(std::string_view segment) {
  std::string name;
  while (true) {
    const std::size_t mark = segment.find("[*]");
    name += segment.substr(0, mark);
    if (mark == std::string_view::npos) return name;
    segment.remove_prefix(mark + 3);
  }
}

}  // namespace quorvex::domains::entities

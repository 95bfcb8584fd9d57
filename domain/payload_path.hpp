#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::domains::entities {

// The segments of a payload path: "$." (optional) then names separated by
// "."; a "$." at the start of any remaining part of the path is dropped as
// well, so "$.a.$.b" gives a and b. Segments keep their "[*]".
std::vector<std::string> SplitPayloadPath(std::string_view path);

// The segment without any "[*]": "tags[*]" gives "tags".
std::string WithoutArrayMarks(std::string_view segment);

inline bool HasArrayMark(std::string_view segment) {
  return segment.find("[*]") != std::string_view::npos;
}

}  // namespace quorvex::domains::entities

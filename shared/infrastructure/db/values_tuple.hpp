#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::shared::infrastructure::database {

// The tuple of a bulk statement: the first "VALUES" (any letter case)
// followed by optional white space and a parenthesised group whose items
// may hold parentheses one level deep ("now()"), parentheses included. A
// "VALUES" not followed by such a group is passed over for the next one.
// Nothing when there is none. The view points into `text`.
std::optional<std::string_view> GetValuesFromInsert(std::string_view text);

// The items of a tuple: without its outer parentheses, split at every ","
// (a comma inside an item's own parentheses splits too), each trimmed.
std::vector<std::string> GetParameters(std::string_view tuple);

}  // namespace quorvex::shared::infrastructure::database

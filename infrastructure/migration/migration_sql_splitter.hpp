#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::infrastructure::migrations {

// Splits a PostgreSQL script into its statements at the semicolons that end
// them. Semicolons inside quoted text ('...', E'...' with backslash escapes),
// quoted identifiers ("..."), dollar-quoted bodies ($$...$$, $tag$...$tag$),
// line comments (--) and nested block comments (/* /* */ */) do not split.
// Each statement keeps its text as written, comments included, without the
// terminating semicolon; pieces that hold nothing but blanks and comments
// are left out, so an empty or comment-only script has no statement.
std::vector<std::string> SplitSqlStatements(std::string_view script);

}  // namespace quorvex::infrastructure::migrations

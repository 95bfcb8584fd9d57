/*
 * Finds the first VALUES tuple of a SQL text and splits it into items. GetValuesFromInsert tries
 * the keyword at every position with KeywordAt, skips white space and asks GroupLength for the
 * group's extent. A position that fails resumes the scan one character on. Quotes and comments in
 * the text are not taken into account.
 */
#include "shared/infrastructure/db/values_tuple.hpp"

#include "platform/text/ascii.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

using text::IsAsciiSpace;

using text::AsciiLower;

bool KeywordAt(std::string_view text, std::size_t at) {
  constexpr std::string_view kKeyword = "values";
  // This also keeps the loop below inside the text; `at` is below the size, so the subtraction
  // cannot wrap.
  if (text.size() - at < kKeyword.size()) return false;
  for (std::size_t k = 0; k < kKeyword.size(); ++k) {
    if (AsciiLower(text[at + k]) != kKeyword[k]) return false;
  }
  return true;
}

// The length of the group opening at `open`, or 0 when it is not one.
std::size_t GroupLength(std::string_view text, std::size_t open) {
  // An inner group must close before another opens: "(a,f(b))" gives 8, and "(f(g(1)))" gives 0 at
  // its second inner "(".
  std::size_t i = open + 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == ')') return i + 1 - open;
    if (c == '(') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '(' && text[j] != ')') ++j;
      if (j == text.size() || text[j] == '(') return 0;
      i = j + 1;
    } else {
      ++i;
    }
  }
  return 0;
}

}  // namespace

std::optional<std::string_view> GetValuesFromInsert(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!KeywordAt(text, at)) continue;
    // 6 is the length of "values".
    std::size_t open = at + 6;
    while (open < text.size() && IsAsciiSpace(text[open])) ++open;
    if (open >= text.size() || text[open] != '(') continue;
    if (std::size_t length = GroupLength(text, open)) {
      return text.substr(open, length);
    }
  }
  return std::nullopt;
}

std::vector<std::string> GetParameters(std::string_view tuple) {
  std::vector<std::string> items;
  std::string_view inner = tuple.substr(1, tuple.size() - 2);
  std::size_t start = 0;
  while (true) {
    // For the last item comma is npos, so comma - start is large enough that substr takes the
    // rest; "()" thus yields one empty item.
    std::size_t comma = inner.find(',', start);
    items.emplace_back(
        text::TrimAsciiSpace(inner.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace quorvex::shared::infrastructure::database

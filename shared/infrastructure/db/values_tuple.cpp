#include "shared/infrastructure/db/values_tuple.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool KeywordAt(std::string_view text, std::size_t at) {
  constexpr std::string_view kKeyword = "values";
  if (text.size() - at < kKeyword.size()) return false;
  for (std::size_t k = 0; k < kKeyword.size(); ++k) {
    if (Lower(text[at + k]) != kKeyword[k]) return false;
  }
  return true;
}

// The length of the group opening at `open`, or 0 when it is not one.
std::size_t GroupLength(std::string_view text, std::size_t open) {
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

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string_view> GetValuesFromInsert(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!KeywordAt(text, at)) continue;
    std::size_t open = at + 6;
    while (open < text.size() && IsSpace(text[open])) ++open;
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
    std::size_t comma = inner.find(',', start);
    items.emplace_back(Trim(inner.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace quorvex::shared::infrastructure::database

#include "shared/infrastructure/db/placeholders.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "shared/infrastructure/db/parameter_text.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '.'; }
// PostgreSQL identifiers: letters, digits, "_", "$" and every non-ASCII byte.
bool IsIdentifierChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// End of a quoted run starting at `start` (the opening quote); a doubled
// quote stands for itself; with `backslash`, a backslash escapes the next
// character. An unterminated run ends with the text.
std::size_t SkipQuoted(std::string_view text, std::size_t start,
                       bool backslash) {
  char quote = text[start];
  std::size_t i = start + 1;
  while (i < text.size()) {
    char c = text[i];
    if (backslash && c == '\\') {
      i += 2;
    } else if (c == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return text.size();
}

std::size_t SkipBlockComment(std::string_view text, std::size_t start) {
  int depth = 0;
  std::size_t i = start;
  while (i + 1 < text.size()) {
    if (text[i] == '/' && text[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (text[i] == '*' && text[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return text.size();
}

// The end of a dollar-quoted body when one starts at `start`, else 0.
std::size_t SkipDollarQuoted(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  if (i < text.size() && text[i] != '$') {
    if (!IsLetter(text[i]) && static_cast<unsigned char>(text[i]) < 0x80) {
      return 0;
    }
    while (i < text.size() && text[i] != '$' &&
           (IsLetter(text[i]) || IsDigit(text[i]) ||
            static_cast<unsigned char>(text[i]) >= 0x80)) {
      ++i;
    }
  }
  if (i >= text.size() || text[i] != '$') return 0;
  std::string_view tag = text.substr(start, i + 1 - start);
  std::size_t close = text.find(tag, i + 1);
  return close == std::string_view::npos ? text.size() : close + tag.size();
}

}  // namespace

pg::Query BindPlaceholders(std::string_view text,
                           const std::vector<Parameter>& parameters,
                           std::span<const PositionalPlaceholder> positional) {
  pg::Query query;
  query.text.reserve(text.size());
  std::unordered_map<std::size_t, int> numbers;
  auto bind = [&](std::size_t parameter) {
    auto [it, added] =
        numbers.emplace(parameter, static_cast<int>(numbers.size()) + 1);
    if (added) {
      const Parameter& p = parameters.at(parameter);
      query.types.push_back(TypeOid(p.type));
      query.values.push_back(ValueText(p.value));
    }
    query.text += '$';
    query.text += std::to_string(it->second);
  };

  std::size_t next = 0;  // into `positional`
  std::size_t i = 0;
  auto copy_to = [&](std::size_t end) {
    query.text.append(text.substr(i, end - i));
    i = end;
  };
  while (i < text.size()) {
    // A positional placeholder inside a literal or comment stays text.
    while (next < positional.size() && positional[next].offset < i) ++next;
    if (next < positional.size() && positional[next].offset == i) {
      bind(positional[next].parameter);
      i += positional[next].length;
      ++next;
      continue;
    }
    char c = text[i];
    char after = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      copy_to(SkipQuoted(text, i, false));
    } else if (c == '-' && after == '-') {
      std::size_t end = text.find('\n', i);
      copy_to(end == std::string_view::npos ? text.size() : end);
    } else if (c == '/' && after == '*') {
      copy_to(SkipBlockComment(text, i));
    } else if (c == '$' && SkipDollarQuoted(text, i) != 0) {
      copy_to(SkipDollarQuoted(text, i));
    } else if (IsIdentifierChar(c)) {
      std::size_t end = i;
      while (end < text.size() && IsIdentifierChar(text[end])) ++end;
      bool escape_string = end - i == 1 && (c == 'E' || c == 'e') &&
                           end < text.size() && text[end] == '\'';
      copy_to(end);
      if (escape_string) copy_to(SkipQuoted(text, i, true));
    } else if (c == '@' && IsLetter(after)) {
      std::size_t end = i + 1;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      std::string_view name = text.substr(i, end - i);
      std::size_t found = parameters.size();
      int matches = 0;
      for (std::size_t p = 0; p < parameters.size(); ++p) {
        if (parameters[p].name == name) {
          if (matches++ == 0) found = p;
        }
      }
      if (matches > 1) {
        throw std::invalid_argument(
            "The placeholder " + std::string(name) + " is carried by " +
            std::to_string(matches) +
            " parameters of one command and cannot be bound.");
      }
      if (matches == 1) {
        bind(found);
        i = end;
      } else {
        copy_to(end);
      }
    } else {
      query.text += c;
      ++i;
    }
  }
  return query;
}

}  // namespace quorvex::shared::infrastructure::database

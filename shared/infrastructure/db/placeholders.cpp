#include "shared/infrastructure/db/placeholders.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "shared/infrastructure/db/parameter_text.hpp"
#include "shared/infrastructure/db/sql_text.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == '.';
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
  // Placeholders count only in code; literals, quoted names, bodies and
  // comments are copied as they stand, positional placeholders in them
  // included.
  SqlScanner scanner(text);
  SqlSpan span;
  while (scanner.Next(span)) {
    if (span.part != SqlPart::kCode) {
      query.text.append(span.text);
      continue;
    }
    const std::size_t end = span.offset + span.text.size();
    std::size_t i = span.offset;
    while (i < end) {
      while (next < positional.size() && positional[next].offset < i) ++next;
      const std::size_t at = std::min(text.find('@', i), end);
      const std::size_t mark =
          next < positional.size() ? std::min(positional[next].offset, at) : at;
      query.text.append(text.substr(i, mark - i));
      i = mark;
      if (i == end) break;
      if (next < positional.size() && positional[next].offset == i) {
        bind(positional[next].parameter);
        i += positional[next].length;
        ++next;
        continue;
      }
      std::size_t name_end = i + 1;
      while (name_end < end && IsNameChar(text[name_end])) ++name_end;
      if (name_end == i + 1 || !IsLetter(text[i + 1])) {
        query.text += '@';
        ++i;
        continue;
      }
      const std::string_view name = text.substr(i, name_end - i);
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
      } else {
        query.text.append(name);
      }
      i = name_end;
    }
  }
  return query;
}

}  // namespace quorvex::shared::infrastructure::database

#include "shared/infrastructure/db/placeholders.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "shared/infrastructure/db/parameter_text.hpp"
#include "shared/infrastructure/db/sql_text.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= '0' && c <= '9') || c == '.';
}

// One "@..." in code: a positional placeholder (its parameter known) or a
// name to look up.
struct Mark {
  std::size_t offset;
  std::size_t length;
  std::optional<std::size_t> parameter;
};

// Every placeholder candidate of the code spans, in text order.
std::vector<Mark> FindMarks(std::string_view text,
                            std::span<const PositionalPlaceholder> positional) {
  std::vector<Mark> marks;
  std::size_t next = 0;  // into `positional`
  // Placeholders count only in code; literals, quoted names, bodies and
  // comments are copied as they stand, positional placeholders in them
  // included.
  SqlScanner scanner(text);
  SqlSpan span;
  while (scanner.Next(span)) {
    if (span.part != SqlPart::kCode) continue;
    const std::size_t end = span.offset + span.text.size();
    std::size_t i = span.offset;
    while (i < end) {
      while (next < positional.size() && positional[next].offset < i) ++next;
      const std::size_t at = std::min(text.find('@', i), end);
      if (next < positional.size() && positional[next].offset <= at &&
          positional[next].offset < end) {
        marks.push_back({positional[next].offset, positional[next].length,
                         positional[next].parameter});
        i = positional[next].offset + positional[next].length;
        ++next;
        continue;
      }
      if (at == end) break;
      std::size_t name_end = at + 1;
      while (name_end < end && IsNameChar(text[name_end])) ++name_end;
      if (name_end > at + 1) {
        marks.push_back({at, name_end - at, std::nullopt});
      }
      i = name_end;
    }
  }
  return marks;
}

// What binding needs to know of a command text that has no positional
// placeholder: its placeholder candidates and its statements.
struct ScannedText {
  std::vector<Mark> marks;
  std::vector<SqlStatement> statements;
};

// Scanning is most of the work of binding, and the same texts come back
// request after request (a statement template filled for one definition),
// so each thread keeps the scans of the texts it saw last. The reference is
// valid until the thread's next call.
constexpr std::size_t kScannedTexts = 512;
constexpr std::size_t kLongestScannedText = 64 * 1024;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

const ScannedText& Scan(std::string_view text, ScannedText& uncached) {
  if (text.size() > kLongestScannedText) {
    uncached = {FindMarks(text, {}), FindSqlStatements(text)};
    return uncached;
  }
  thread_local std::unordered_map<std::string, ScannedText, TextHash,
                                  std::equal_to<>>
      scanned;
  if (auto it = scanned.find(text); it != scanned.end()) return it->second;
  if (scanned.size() >= kScannedTexts) scanned.clear();
  return scanned
      .emplace(std::string(text),
               ScannedText{FindMarks(text, {}), FindSqlStatements(text)})
      .first->second;
}

[[noreturn]] void ThrowAmbiguous(std::string_view name, std::size_t carried,
                                 std::size_t named) {
  throw std::invalid_argument("The placeholder " + std::string(name) +
                              " is carried by " + std::to_string(carried) +
                              " parameters but named " + std::to_string(named) +
                              " times in one command, so it cannot be bound.");
}

// ResolveMarks for a command of a few parameters, as most are: the same
// rules by plain comparisons, without building maps.
constexpr std::size_t kFewParameters = 8;

std::vector<Mark> ResolveFewMarks(std::string_view text,
                                  std::vector<Mark> marks,
                                  const std::vector<Parameter>& parameters) {
  const std::size_t count = parameters.size();
  // Each parameter's first carrier of its name; per first carrier, how many
  // carry the name, how often the text names it and how many of those
  // have been bound.
  std::array<std::size_t, kFewParameters> first{};
  std::array<std::size_t, kFewParameters> carried{};
  std::array<std::size_t, kFewParameters> named{};
  std::array<std::size_t, kFewParameters> used{};
  for (std::size_t p = 0; p < count; ++p) {
    first[p] = p;
    for (std::size_t q = 0; q < p; ++q) {
      if (parameters[q].name == parameters[p].name) {
        first[p] = first[q];
        break;
      }
    }
    ++carried[first[p]];
  }
  constexpr std::size_t kNobody = kFewParameters;
  std::vector<std::size_t> owner(marks.size(), kNobody);
  for (std::size_t m = 0; m < marks.size(); ++m) {
    if (marks[m].parameter) continue;
    const std::string_view name = text.substr(marks[m].offset, marks[m].length);
    for (std::size_t p = 0; p < count; ++p) {
      if (first[p] == p && parameters[p].name == name) {
        owner[m] = p;
        ++named[p];
        break;
      }
    }
  }
  for (std::size_t p = 0; p < count; ++p) {
    if (first[p] == p && carried[p] > 1 && named[p] > 0 &&
        named[p] != carried[p]) {
      ThrowAmbiguous(parameters[p].name, carried[p], named[p]);
    }
  }

  std::vector<Mark> bound;
  bound.reserve(marks.size());
  for (std::size_t m = 0; m < marks.size(); ++m) {
    Mark& mark = marks[m];
    if (!mark.parameter) {
      const std::size_t p = owner[m];
      if (p == kNobody) continue;  // maybe the @ operator
      // The one carrier of the name, or the next of several in parameter
      // order.
      std::size_t q = p;
      if (carried[p] > 1) {
        for (std::size_t skip = used[p]++; skip > 0;) {
          if (first[++q] == p) --skip;
        }
      }
      mark.parameter = q;
    }
    bound.push_back(mark);
  }
  return bound;
}

// The placeholders of `text` among `marks` that bind, each with its
// parameter, in text order; throws when a name cannot be bound
// unambiguously.
std::vector<Mark> ResolveMarks(std::string_view text, std::vector<Mark> marks,
                               const std::vector<Parameter>& parameters) {
  if (parameters.size() <= kFewParameters) {
    return ResolveFewMarks(text, std::move(marks), parameters);
  }
  // A name carried by several parameters binds them in text order, one per
  // occurrence, as the query builders add their parameters; that needs as
  // many occurrences as parameters.
  std::unordered_map<std::string_view, std::vector<std::size_t>> carriers;
  for (std::size_t p = 0; p < parameters.size(); ++p) {
    carriers[parameters[p].name].push_back(p);
  }
  std::unordered_map<std::string_view, std::size_t> occurrences;
  for (const Mark& mark : marks) {
    if (!mark.parameter) ++occurrences[text.substr(mark.offset, mark.length)];
  }
  for (const auto& [name, carried] : carriers) {
    auto seen = occurrences.find(name);
    if (carried.size() > 1 && seen != occurrences.end() &&
        seen->second != carried.size()) {
      ThrowAmbiguous(name, carried.size(), seen->second);
    }
  }

  std::vector<Mark> bound;
  std::unordered_map<std::string_view, std::size_t> used;
  for (Mark& mark : marks) {
    if (!mark.parameter) {
      const std::string_view name = text.substr(mark.offset, mark.length);
      auto carried = carriers.find(name);
      if (carried == carriers.end()) continue;  // maybe the @ operator
      const std::vector<std::size_t>& list = carried->second;
      mark.parameter = list.size() == 1 ? list.front() : list[used[name]++];
    }
    bound.push_back(mark);
  }
  return bound;
}

// The query of text[begin, end), numbering its own parameters from $1.
pg::Query Emit(std::string_view text, std::size_t begin, std::size_t end,
               std::span<const Mark> marks,
               const std::vector<Parameter>& parameters) {
  pg::Query query;
  query.text.reserve(end - begin);
  std::unordered_map<std::size_t, int> numbers;
  std::size_t copied = begin;
  for (const Mark& mark : marks) {
    if (mark.offset < begin || mark.offset >= end) continue;
    query.text.append(text.substr(copied, mark.offset - copied));
    auto [it, added] =
        numbers.emplace(*mark.parameter, static_cast<int>(numbers.size()) + 1);
    if (added) {
      const Parameter& p = parameters.at(*mark.parameter);
      query.types.push_back(TypeOid(p.type));
      query.values.push_back(ValueText(p.value));
    }
    query.text += '$';
    query.text += std::to_string(it->second);
    copied = mark.offset + mark.length;
  }
  query.text.append(text.substr(copied, end - copied));
  return query;
}

}  // namespace

pg::Query BindPlaceholders(std::string_view text,
                           const std::vector<Parameter>& parameters,
                           std::span<const PositionalPlaceholder> positional) {
  const std::vector<Mark> marks =
      ResolveMarks(text, FindMarks(text, positional), parameters);
  return Emit(text, 0, text.size(), marks, parameters);
}

std::vector<pg::Query> BindStatements(
    std::string_view text, const std::vector<Parameter>& parameters,
    std::span<const PositionalPlaceholder> positional) {
  ScannedText uncached;
  const ScannedText& scanned =
      positional.empty()
          ? Scan(text, uncached)
          : (uncached = {FindMarks(text, positional), FindSqlStatements(text)},
             uncached);
  const std::vector<Mark> marks = ResolveMarks(text, scanned.marks, parameters);
  std::vector<pg::Query> queries;
  queries.reserve(scanned.statements.size());
  for (const SqlStatement& statement : scanned.statements) {
    queries.push_back(Emit(text, statement.offset,
                           statement.offset + statement.length, marks,
                           parameters));
  }
  return queries;
}

}  // namespace quorvex::shared::infrastructure::database

#include "shared/infrastructure/db/placeholders.hpp"

#include <algorithm>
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

const ScannedText& Scan(std::string_view text,
                        std::span<const PositionalPlaceholder> positional,
                        ScannedText& uncached) {
  if (!positional.empty() || text.size() > kLongestScannedText) {
    uncached = {FindMarks(text, positional), FindSqlStatements(text)};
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

// The placeholders of `text` among `marks` that bind, each with its
// parameter, in text order; throws when a name cannot be bound
// unambiguously.
std::vector<Mark> ResolveMarks(std::string_view text, std::vector<Mark> marks,
                               const std::vector<Parameter>& parameters) {
  // The parameters in the order of their names, those of one name side by
  // side in their own order: the carriers of a name are one run of it.
  std::vector<std::size_t> order(parameters.size());
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
  const auto name_of = [&](std::size_t p) -> std::string_view {
    return parameters[p].name;
  };
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::size_t a, std::size_t b) { return name_of(a) < name_of(b); });
  // Where the run of a mark's name starts in `order`, and how long it is.
  struct Run {
    std::size_t start = 0;
    std::size_t length = 0;
  };
  const auto run_of = [&](std::string_view name) {
    const auto from = std::lower_bound(
        order.begin(), order.end(), name,
        [&](std::size_t p, std::string_view n) { return name_of(p) < n; });
    const auto to = std::upper_bound(
        from, order.end(), name,
        [&](std::string_view n, std::size_t p) { return n < name_of(p); });
    return Run{static_cast<std::size_t>(from - order.begin()),
               static_cast<std::size_t>(to - from)};
  };

  // A name carried by several parameters binds them in text order, one per
  // occurrence, as the query builders add their parameters; that needs as
  // many occurrences as parameters. Counted per run start.
  std::vector<Run> runs(marks.size());
  std::vector<std::size_t> named(order.size());
  for (std::size_t m = 0; m < marks.size(); ++m) {
    if (marks[m].parameter) continue;
    runs[m] = run_of(text.substr(marks[m].offset, marks[m].length));
    if (runs[m].length > 0) ++named[runs[m].start];
  }
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const Run& run = runs[m];
    if (run.length > 1 && named[run.start] != run.length) {
      throw std::invalid_argument(
          "The placeholder " + std::string(name_of(order[run.start])) +
          " is carried by " + std::to_string(run.length) +
          " parameters but named " + std::to_string(named[run.start]) +
          " times in one command, so it cannot be bound.");
    }
  }

  std::vector<Mark> bound;
  bound.reserve(marks.size());
  std::vector<std::size_t> used(order.size());
  for (std::size_t m = 0; m < marks.size(); ++m) {
    Mark& mark = marks[m];
    if (!mark.parameter) {
      const Run& run = runs[m];
      if (run.length == 0) continue;  // maybe the @ operator
      mark.parameter =
          order[run.start + (run.length == 1 ? 0 : used[run.start]++)];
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
  const ScannedText& scanned = Scan(text, positional, uncached);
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

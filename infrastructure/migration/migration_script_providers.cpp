/*
 * Gathers embedded SQL scripts from borrowed modules and turns them into runner scripts. Every
 * provider first calls Collect, which walks the modules in order, keeps the names the filter
 * accepts and drops later duplicates. GetScripts then reads each text and orders the result. The
 * current provider sorts names ordinally, pulls pattern matches to the front and numbers run
 * groups by position. The historic and standard providers give every script the same options and
 * sort by name, the historic one after stripping each "Historic." from the name.
 */
#include "infrastructure/migration/migration_script_providers.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/text/ascii.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

using quorvex::migrations::EmbeddedScript;
using quorvex::migrations::ReadText;

using text::AsciiLower;

// Tries every start position and compares byte by byte after ASCII lowering; an empty pattern
// matches at position 0, so it accepts every name.
bool ContainsIgnoringCase(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return false;
  for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < pattern.size() &&
           AsciiLower(text[i + j]) == AsciiLower(pattern[j]))
      ++j;
    if (j == pattern.size()) return true;
  }
  return false;
}

// Checked at construction so a provider never stores an empty std::function, which would throw
// std::bad_function_call once Collect called it.
ScriptNameFilter Required(ScriptNameFilter filter) {
  if (!filter) throw std::invalid_argument("filter");
  return filter;
}

void SortByName(std::vector<SqlScript>& scripts) {
  std::stable_sort(
      scripts.begin(), scripts.end(),
      [](const SqlScript& a, const SqlScript& b) { return a.name < b.name; });
}

}  // namespace

ModuleScriptsProvider::ModuleScriptsProvider(ScriptModules modules,
                                             ScriptNameFilter filter,
                                             ScriptOptions options)
    : modules_(std::move(modules)),
      filter_(Required(std::move(filter))),
      options_(options) {}

std::vector<const EmbeddedScript*> ModuleScriptsProvider::Collect() const {
  std::vector<const EmbeddedScript*> found;
  for (const auto* module : modules_) {
    for (const EmbeddedScript& script : module->scripts()) {
      if (!filter_(script.name)) continue;
      // A linear search over what is kept so far, so a name already taken from an earlier module
      // is skipped; the cost grows quadratically with the number of scripts.
      const bool seen = std::any_of(
          found.begin(), found.end(),
          [&](const EmbeddedScript* s) { return s->name == script.name; });
      if (!seen) found.push_back(&script);
    }
  }
  return found;
}

void ScriptsProviderBase::ScriptsSort(
    std::vector<std::string>& names, const std::vector<std::string>& patterns) {
  std::vector<std::string> front;
  for (const std::string& pattern : patterns) {
    const ScriptNameFilter accepts = ByName(pattern);
    // Non-matches go first, so the matches end up at the tail in their current order; from there
    // they are appended to front and erased, and a name matching two patterns leaves with the
    // first. For example, {a, X.b, c, y.d, x.e} with {"y.", "x."} makes front {y.d}, then {y.d,
    // X.b, x.e}, and leaves {a, c}.
    auto rest = std::stable_partition(
        names.begin(), names.end(),
        [&](const std::string& n) { return !accepts(n); });
    front.insert(front.end(), std::make_move_iterator(rest),
                 std::make_move_iterator(names.end()));
    names.erase(rest, names.end());
  }
  names.insert(names.begin(), std::make_move_iterator(front.begin()),
               std::make_move_iterator(front.end()));
}

ScriptNameFilter ScriptsProviderBase::ByName(std::string pattern) {
  return [pattern = std::move(pattern)](std::string_view name) {
    return ContainsIgnoringCase(name, pattern);
  };
}

EmbeddedScriptsProvider::EmbeddedScriptsProvider(
    ScriptModules modules, ScriptNameFilter filter, ScriptOptions options,
    std::vector<std::string> sort_patterns)
    : ScriptsProviderBase(std::move(modules), std::move(filter), options),
      sort_patterns_(std::move(sort_patterns)) {}

std::vector<SqlScript> EmbeddedScriptsProvider::GetScripts() const {
  const auto found = Collect();
  std::vector<std::string> names;
  for (const auto* script : found) names.emplace_back(script->name);
  std::sort(names.begin(), names.end());
  ScriptsSort(names, sort_patterns_);

  std::vector<SqlScript> scripts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // This lookup cannot miss: every name came from found, and Collect kept each name once.
    const auto it = std::find_if(
        found.begin(), found.end(),
        [&](const EmbeddedScript* s) { return s->name == names[i]; });
    ScriptOptions options = this->options();
    // Positions start at 1, so three names get groups 1, 2 and 3, and the runner's group-first
    // sort keeps that order.
    options.run_group = static_cast<int>(i) + 1;
    scripts.push_back({names[i], ReadText(**it), options});
  }
  return scripts;
}

std::vector<SqlScript> HistoricEmbeddedScriptsProvider::GetScripts() const {
  constexpr std::string_view kHistoric = "Historic.";
  std::vector<SqlScript> scripts;
  for (const auto* script : Collect()) {
    std::string name(script->name);
    for (auto at = name.find(kHistoric); at != std::string::npos;
         at = name.find(kHistoric, at)) {
      // After the erase the loop searches again from the same offset, which catches an occurrence
      // the erase has just shifted there: "M.Historic.Historic.a.sql" loses both and becomes
      // "M.a.sql".
      name.erase(at, kHistoric.size());
    }
    scripts.push_back({std::move(name), ReadText(*script), options()});
  }
  SortByName(scripts);
  return scripts;
}

std::vector<SqlScript> StandardEmbeddedScriptsProvider::GetScripts() const {
  std::vector<SqlScript> scripts;
  for (const auto* script : Collect()) {
    scripts.push_back(
        {std::string(script->name), ReadText(*script), options()});
  }
  SortByName(scripts);
  return scripts;
}

}  // namespace quorvex::infrastructure::migrations

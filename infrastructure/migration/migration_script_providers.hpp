#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/migration/migration_scripts.hpp"
#include "migrations/embedded_scripts.hpp"

namespace quorvex::infrastructure::migrations {

// The modules a provider reads from; borrowed, they must outlive it.
using ScriptModules = std::vector<const quorvex::migrations::ScriptModule*>;
// Decides by resource name whether a provider takes a script.
using ScriptNameFilter = std::function<bool(std::string_view name)>;

// What every provider here reads with: the modules, the name filter that
// picks its scripts, and the options it gives them.
class ModuleScriptsProvider : public ScriptProvider {
 public:
  // Throws std::invalid_argument naming "filter" when it is empty.
  ModuleScriptsProvider(ScriptModules modules, ScriptNameFilter filter,
                        ScriptOptions options);

 protected:
  // The scripts of every module that pass the filter, in module order; a
  // name found in two modules is taken from the first.
  std::vector<const quorvex::migrations::EmbeddedScript*> Collect() const;
  const ScriptOptions& options() const { return options_; }

 private:
  ScriptModules modules_;
  ScriptNameFilter filter_;
  ScriptOptions options_;
};

// Base of providers that order their names by patterns.
class ScriptsProviderBase : public ModuleScriptsProvider {
 public:
  // Moves, pattern by pattern, the names that ByName(pattern) accepts to
  // the front of `names`, in the order they were collected; the other names
  // keep their order behind them.
  static void ScriptsSort(std::vector<std::string>& names,
                          const std::vector<std::string>& patterns);
  // Accepts names that contain `pattern` (ordinal, ignoring ASCII case; "*"
  // is an ordinary character).
  static ScriptNameFilter ByName(std::string pattern);

  using ModuleScriptsProvider::ModuleScriptsProvider;
};

// The current scripts: the names of every module that pass the filter,
// sorted ordinally, then reordered by the sort patterns; the script at
// position i gets run group i + 1, so the runner keeps this order. The
// options' run group is replaced; their kind is kept.
class EmbeddedScriptsProvider : public ScriptsProviderBase {
 public:
  // Throws std::invalid_argument naming "filter" when it is empty.
  EmbeddedScriptsProvider(ScriptModules modules, ScriptNameFilter filter,
                          ScriptOptions options,
                          std::vector<std::string> sort_patterns);
  std::vector<SqlScript> GetScripts() const override;

 private:
  std::vector<std::string> sort_patterns_;
};

// Historic scripts: the names that pass the filter, each renamed with every
// "Historic." removed, ordered by the new name, all with the given options.
class HistoricEmbeddedScriptsProvider : public ModuleScriptsProvider {
 public:
  // Throws std::invalid_argument naming "filter" when it is empty.
  using ModuleScriptsProvider::ModuleScriptsProvider;
  std::vector<SqlScript> GetScripts() const override;
};

// The plain embedded provider: the names that pass the filter, kept whole,
// ordered ordinally, all with the given options.
class StandardEmbeddedScriptsProvider : public ModuleScriptsProvider {
 public:
  // Throws std::invalid_argument naming "filter" when it is empty.
  using ModuleScriptsProvider::ModuleScriptsProvider;
  std::vector<SqlScript> GetScripts() const override;
};

}  // namespace quorvex::infrastructure::migrations

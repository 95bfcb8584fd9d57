#pragma once

#include <string>
#include <vector>

namespace quorvex::infrastructure::migrations {

enum class ScriptType {
  kRunOnce,    // applied once per database and recorded in the journal
  kRunAlways,  // applied on every upgrade, never recorded
};

// How the runner treats a script: its kind and its run group. The runner
// orders scripts by run group first and name second.
struct ScriptOptions {
  ScriptType type = ScriptType::kRunOnce;
  int run_group = 0;
};

// One script as the runner sees it: a value that owns its text.
struct SqlScript {
  std::string name;
  std::string contents;
  ScriptOptions options;
};

// A source of scripts for the runner.
class ScriptProvider {
 public:
  virtual ~ScriptProvider() = default;
  // The provider's scripts in the provider's order. Throws when a script
  // cannot be read.
  virtual std::vector<SqlScript> GetScripts() const = 0;
};

}  // namespace quorvex::infrastructure::migrations

/*
 * Gives the scripts the build compiles into the executable as one static module, finds a script by
 * exact name with a linear scan, and strips a leading byte-order mark when turning a script into
 * text.
 */
#include "migrations/embedded_scripts.hpp"

#include <cstddef>

namespace quorvex::migrations {

// Defined in the source generated from the .sql files at build time.
namespace generated {
extern const EmbeddedScript kScripts[];
extern const std::size_t kScriptCount;
}  // namespace generated

const EmbeddedScript* ScriptModule::Find(std::string_view name) const {
  for (const EmbeddedScript& script : scripts_) {
    if (script.name == name) return &script;
  }
  return nullptr;
}

// Built on the first call and then shared; it only views the generated array.
const ScriptModule& BuiltInModule() {
  static const ScriptModule module(
      "Quorvex.Migrations",
      std::span(generated::kScripts, generated::kScriptCount));
  return module;
}

std::string ReadText(const EmbeddedScript& script) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::string_view bytes = script.bytes;
  // Removes one leading mark only; a script without it is returned unchanged.
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  return std::string(bytes);
}

}  // namespace quorvex::migrations

#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvex::migrations {

// One SQL script compiled into the executable: its resource name (the module
// name, the folder path below migrations/ joined with ".", and the file
// name) and its bytes as they stand in the file. Both views point into
// static storage.
struct EmbeddedScript {
  std::string_view name;
  std::string_view bytes;
};

// A named set of embedded scripts. Holds views only: the resources must
// outlive the module.
class ScriptModule {
 public:
  ScriptModule(std::string_view name, std::span<const EmbeddedScript> scripts)
      : name_(name), scripts_(scripts) {}

  std::string_view name() const { return name_; }
  std::span<const EmbeddedScript> scripts() const { return scripts_; }
  // nullptr when the module holds no script of that name.
  const EmbeddedScript* Find(std::string_view name) const;

 private:
  std::string_view name_;
  std::span<const EmbeddedScript> scripts_;
};

// The module "Quorvex.Migrations": every .sql file below migrations/, embedded
// at build time, so the executable needs no file beside it.
const ScriptModule& BuiltInModule();

// The script's text as UTF-8, without the byte-order mark that the files
// begin with.
std::string ReadText(const EmbeddedScript& script);

}  // namespace quorvex::migrations

#pragma once

#include <stdexcept>
#include <string_view>

#include "platform/config/section.hpp"

namespace quorvex::config {

// A configuration source that cannot be read: a required file that is
// missing, a settings file that is not valid, a key given twice.
class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Flattens a settings document into keys: object members become path
// segments, array items their index ("Sinks:0:Name"), strings stay as they
// are, numbers keep their literal text, booleans become "true"/"false", null
// stays null, and an empty object or array below the root becomes a null key.
// Comments and trailing commas are allowed, as settings files carry them. The
// top level must be an object, and a key may appear only once (compared
// without regard to case). Throws ConfigurationError; `name` is the file name
// that its messages show.
Data ParseSettings(std::string_view text, std::string_view name);

// Keys from "NAME=value" entries (a null-terminated array such as `environ`):
// every "__" in a name stands for ":". A later entry wins over an earlier one
// whose name differs only in case. Entries without "=" are skipped.
Data FromEnvironment(const char* const* envp);

}  // namespace quorvex::config

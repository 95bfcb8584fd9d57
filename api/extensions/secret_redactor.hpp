#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::api::extensions {

// Keeps secrets out of what is sent to clients: every occurrence of a
// registered text (a connection string as configured, its passwords, the
// Basic password) is replaced by "****". Built at start-up, read-only
// afterwards, so any number of requests may use it at once.
class SecretRedactor {
 public:
  // Registers the whole text and, when it reads as a connection string, its
  // password. Empty texts are ignored.
  void AddConnectionString(std::string_view connection_string);
  void AddSecret(std::string_view secret);

  // `text` with every secret replaced; the longest secrets first, so a
  // password inside a connection string never leaves the rest behind.
  std::string Redact(std::string text) const;

 private:
  std::vector<std::string> secrets_;
};

}  // namespace quorvex::api::extensions

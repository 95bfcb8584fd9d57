#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::api::extensions {

// Keeps connection strings and their passwords out of the texts sent to
// clients, by shape only: the secrets of any connection string a text holds
// are masked (MaskConnectionStringSecrets), and then every occurrence of a
// configured connection string, in that masked form, becomes "****". What
// comes back never depends on a configured password, so a text that carries
// a guess cannot tell whether it was right, and every other text (fixed
// messages, payloads and names the client sent) comes back byte for byte.
// Built at start-up, read-only afterwards, so any number of requests may use
// it at once.
class SecretRedactor {
 public:
  // Registers a configured connection string. Texts that do not read as a
  // connection string (an empty one included) are ignored: no client text
  // can hold what the service cannot use.
  void AddConnectionString(std::string_view connection_string);

  std::string Redact(std::string_view text) const;

 private:
  // Masked forms, the longest first, so one inside another never leaves
  // the rest of the longer behind.
  std::vector<std::string> connection_strings_;
};

}  // namespace quorvex::api::extensions

/*
 * Registration stores each connection string that parses, in masked form and without duplicates.
 * Redaction masks a text the same way, then replaces every stored form with the mask.
 */
#include "api/extensions/secret_redactor.hpp"

#include <algorithm>

#include "platform/pg/connection_string.hpp"
#include "shared/infrastructure/safe_connection_string.hpp"

namespace quorvex::api::extensions {

using shared::infrastructure::extensions::kSecretMask;
using shared::infrastructure::extensions::MaskConnectionStringSecrets;

void SecretRedactor::AddConnectionString(std::string_view connection_string) {
  if (connection_string.empty()) return;
  try {
    // Only whether the parse succeeds is used; a string it rejects is dropped without an error.
    pg::ConnectionString::Parse(connection_string);
  } catch (const pg::ConnectionStringError&) {
    return;
  }
  // The string is stored masked, so any password in the secret's place still matches once Redact
  // masks the text. Both Password=guess and Password=x read as Password=****.
  std::string masked = MaskConnectionStringSecrets(connection_string);
  // Two strings that differ only in their secrets mask to the same form, so they count as one.
  if (std::find(connection_strings_.begin(), connection_strings_.end(),
                masked) != connection_strings_.end()) {
    return;
  }
  connection_strings_.push_back(std::move(masked));
  // The sort is stable, so strings of equal length keep the order in which they were registered.
  std::stable_sort(connection_strings_.begin(), connection_strings_.end(),
                   [](const std::string& a, const std::string& b) {
                     return a.size() > b.size();
                   });
}

std::string SecretRedactor::Redact(std::string_view text) const {
  std::string masked = MaskConnectionStringSecrets(text);
  for (const std::string& connection_string : connection_strings_) {
    for (std::size_t at = masked.find(connection_string);
         at != std::string::npos;
         at = masked.find(connection_string, at + kSecretMask.size())) {
      masked.replace(at, connection_string.size(), kSecretMask);
    }
  }
  return masked;
}

}  // namespace quorvex::api::extensions

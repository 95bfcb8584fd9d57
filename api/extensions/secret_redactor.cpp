#include "api/extensions/secret_redactor.hpp"

#include <algorithm>

#include "platform/pg/connection_string.hpp"

namespace quorvex::api::extensions {

void SecretRedactor::AddSecret(std::string_view secret) {
  if (secret.empty()) return;
  if (std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end())
    return;
  secrets_.emplace_back(secret);
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) {
                     return a.size() > b.size();
                   });
}

void SecretRedactor::AddConnectionString(std::string_view connection_string) {
  AddSecret(connection_string);
  try {
    const pg::ConnectionString parsed =
        pg::ConnectionString::Parse(connection_string);
    AddSecret(parsed.password());
  } catch (const std::exception&) {
    // Not a connection string: only the whole text is a secret.
  }
}

std::string SecretRedactor::Redact(std::string text) const {
  for (const std::string& secret : secrets_) {
    std::size_t at = 0;
    while ((at = text.find(secret, at)) != std::string::npos) {
      text.replace(at, secret.size(), "****");
      at += 4;
    }
  }
  return text;
}

}  // namespace quorvex::api::extensions

/*
 * Checks one request for the Basic scheme. The Authorization values are joined, the parameter
 * after the scheme word is Base64-decoded, and the decoded text is split at its first colon into
 * user name and password. Both parts are compared with the configured values through SHA-256
 * digests and CRYPTO_memcmp. A success yields a user with one name claim. A failure returns one of
 * three fixed messages that never contain the presented text, and the decoded credentials are
 * wiped before the result is built.
 */
#include "plugins/authentication/basic_authentication_handler.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <optional>
#include <utility>

#include "platform/text/ascii.hpp"
#include "platform/text/base64.hpp"

namespace quorvex::pluggins::authentications::basic_authentication {
namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// These are the HTTP token characters allowed in a scheme word; any other character ends the word.
bool IsTokenChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "scheme [parameter]": the parameter of the header, empty when there is
// none; nullopt when the text has no scheme word.
std::optional<std::string_view> ParameterOf(std::string_view header) {
  // Example: "  Basic   abc " trims to "Basic   abc". The word ends at index 5, which holds a
  // blank, and the parameter is "abc".
  header = text::TrimIf(header, IsBlank);
  std::size_t end = 0;
  while (end < header.size() && IsTokenChar(header[end])) ++end;
  // There is no scheme word when the text starts with a non-token character, or when the word is
  // followed directly by a character such as ':'.
  if (end == 0 || (end < header.size() && !IsBlank(header[end]))) {
    return std::nullopt;
  }
  // A lone scheme word gives an empty parameter, and the decoder decides about it.
  return text::TrimIf(header.substr(end), IsBlank);
}

Digest Sha256(std::string_view text) {
  Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
         digest.data());
  return digest;
}

// Equal digests mean equal texts; comparing digests of fixed length keeps
// the time independent of where the texts differ and of their lengths.
bool DigestsEqual(std::string_view a, std::string_view b) {
  const Digest da = Sha256(a);
  const Digest db = Sha256(b);
  // CRYPTO_memcmp reads all 32 bytes, whatever they hold.
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

std::string Join(std::span<const std::string> values) {
  std::string joined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Because of the comma joining, two headers never form a valid parameter: the comma and the
    // second scheme word land inside the Base64 text.
    if (i > 0) joined += ',';
    joined += values[i];
  }
  return joined;
}

}  // namespace

BasicAuthenticationHandler::BasicAuthenticationHandler(
    const config::Section& configuration)
    : authentication_(configuration) {}

AuthenticateResult BasicAuthenticationHandler::HandleAuthenticate(
    std::span<const std::string> authorization_values) const {
  if (authorization_values.empty()) {
    return AuthenticateResult::Fail(std::string(kMissingHeader));
  }
  std::string credentials;
  // Joining, decoding or allocating may throw. Any exception becomes kInvalidHeader and never
  // reaches the caller.
  try {
    const std::string header = Join(authorization_values);
    const std::optional<std::string_view> parameter = ParameterOf(header);
    if (!parameter)
      return AuthenticateResult::Fail(std::string(kInvalidHeader));
    std::optional<std::string> decoded = text::DecodeBase64(*parameter);
    if (!decoded) return AuthenticateResult::Fail(std::string(kInvalidHeader));
    credentials = std::move(*decoded);
  } catch (...) {
    return AuthenticateResult::Fail(std::string(kInvalidHeader));
  }
  // The split is at the first colon, so a password may contain colons but a user name cannot.
  const std::size_t colon = credentials.find(':');
  if (colon == std::string::npos) {
    return AuthenticateResult::Fail(std::string(kInvalidHeader));
  }
  const std::string_view presented(credentials);
  const std::string_view user = presented.substr(0, colon);
  const std::string_view password = presented.substr(colon + 1);

  const BasicSettings& settings = authentication_.Settings();
  // Both comparisons always run, whatever the first one found.
  const bool user_matches = DigestsEqual(user, settings.Username);
  const bool password_matches = DigestsEqual(password, settings.Password);
  // Without this check, empty configured values would match the credentials ":". It runs after the
  // comparisons, so the timing does not change.
  const bool configured =
      !settings.Username.empty() && !settings.Password.empty();
  // Wipes the decoded credentials. The user and password views point into them and are not used
  // after this line.
  OPENSSL_cleanse(credentials.data(), credentials.size());
  // Bitwise & evaluates all three flags with no short-circuit branch.
  if (!(user_matches & password_matches & configured)) {
    return AuthenticateResult::Fail(std::string(kInvalidCredentials));
  }

  AuthenticatedUser authenticated;
  authenticated.authentication_type = std::string(kSchemeName);
  // The claim carries the configured user name, which at this point equals the presented one.
  authenticated.claims.push_back(
      Claim{std::string(kNameClaimType), settings.Username,
            std::string(kStringValueType), std::string(kIssuer),
            std::string(kIssuer)});
  return AuthenticateResult::Success(std::move(authenticated));
}

}  // namespace quorvex::pluggins::authentications::basic_authentication

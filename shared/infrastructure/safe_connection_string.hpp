#pragma once

#include <string>
#include <string_view>

namespace quorvex::shared::infrastructure::extensions {

// What every secret of a connection string is shown as.
inline constexpr std::string_view kSecretMask = "****";

// The display form of a PostgreSQL connection string: the keys written back
// with every secret shown as "****". An empty input gives "". A text that is
// not a connection string throws pg::ConnectionStringError (an
// std::invalid_argument whose message never repeats the input).
std::string GetSafeConnectionString(std::string_view connection_string);

// `text` with the secrets of every connection string it holds shown as
// "****", found by their shape alone, so the result never depends on what
// any configured password is:
// - the value after "=" of a key whose letters end with "Password" or "Pwd"
//   (any letter case, blanks allowed before "="): a quoted value (' or ",
//   a doubled quote standing for itself) up to its closing quote, otherwise
//   up to the next ";"; with no end in sight, the rest of the text;
// - the password of a "postgres://" or "postgresql://" URI: what follows
//   the first ":" of the user part, up to the "@" that ends it.
// Everything else is copied unchanged.
std::string MaskConnectionStringSecrets(std::string_view text);

}  // namespace quorvex::shared::infrastructure::extensions

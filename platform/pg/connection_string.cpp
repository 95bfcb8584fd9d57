/*
 * Turns a `Key=Value;` connection string into a ConnectionString, then hands it to libpq or writes
 * it back for logs. Parse walks the text pair by pair and folds each key with Fold. It reads each
 * value quoted or bare and sends typed values through the Parse* helpers, which end in Fail. Every
 * error is therefore a ConnectionStringError built only from fixed words and pair ordinals.
 * LibpqParams turns the stored fields into libpq keyword/value pairs, and LibpqKeywordArrays keeps
 * those pairs and exposes the nullptr-ended pointer arrays libpq reads. ToSafeString writes the
 * fields back in the same syntax with secrets masked, quoting through AppendValue so Parse reads
 * the result back.
 */
#include "platform/pg/connection_string.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/pg/error.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::pg {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lower case without blanks and dashes: "SSL Mode", "sslmode" and "Ssl-Mode"
// meet in one form.
std::string Fold(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Dashes are dropped too, so "verify-full", "VerifyFull" and "Verify Full" all become
    // "verifyfull".
    if (!IsBlank(c) && c != '-') out.push_back(text::AsciiLower(c));
  }
  return out;
}

[[noreturn]] void Fail(const std::string& message) {
  // Every caller passes only fixed words, key display names and pair ordinals, never input text,
  // so no message can carry a value from the string.
  throw ConnectionStringError("Invalid connection string: " + message);
}

constexpr std::uint16_t kDefaultPort = 5432;

// An IPv4 or IPv6 address written out (not a name, a socket folder or a
// list of hosts).
bool IsAddressLiteral(const std::string& host) {
  // Sixteen bytes hold the binary form of either family; a host name or a comma-separated list
  // fails both parses, so only a single literal address returns true.
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Ordinals count only non-empty pairs, starting at 1: in ";;Host=a;Port=x" the Port pair is "pair
// 2".
std::string PairName(int ordinal) { return "pair " + std::to_string(ordinal); }

int ParseInt(std::string_view value, std::string_view key, int min, int max) {
  value = text::TrimIf(value, IsBlank);
  int result = 0;
  // from_chars skips no blanks, hence the trim above; "12abc" stops early and is caught by the end
  // check, and "70000" parses but fails a max of 65535.
  auto [end, ec] =
      std::from_chars(value.data(), value.data() + value.size(), result);
  if (value.empty() || ec != std::errc() ||
      end != value.data() + value.size() || result < min || result > max) {
    Fail("the value of " + std::string(key) + " must be an integer from " +
         std::to_string(min) + " to " + std::to_string(max) + ".");
  }
  return result;
}

bool ParseBool(std::string_view value, std::string_view key) {
  std::string folded = Fold(value);
  if (folded == "true" || folded == "yes") return true;
  if (folded == "false" || folded == "no") return false;
  // Fail is [[noreturn]], so no return statement is needed after it.
  Fail("the value of " + std::string(key) + " must be true or false.");
}

SslMode ParseSslMode(std::string_view value) {
  std::string folded = Fold(value);
  if (folded == "disable") return SslMode::kDisable;
  if (folded == "allow") return SslMode::kAllow;
  if (folded == "prefer") return SslMode::kPrefer;
  if (folded == "require") return SslMode::kRequire;
  if (folded == "verifyca") return SslMode::kVerifyCa;
  if (folded == "verifyfull") return SslMode::kVerifyFull;
  Fail(
      "the value of SSL Mode must be Disable, Allow, Prefer, Require, VerifyCA "
      "or VerifyFull.");
}

// Display names for ToSafeString; folding each gives the form ParseSslMode accepts, so written
// strings read back.
std::string_view SslModeName(SslMode mode) {
  switch (mode) {
    case SslMode::kDisable:
      return "Disable";
    case SslMode::kAllow:
      return "Allow";
    case SslMode::kPrefer:
      return "Prefer";
    case SslMode::kRequire:
      return "Require";
    case SslMode::kVerifyCa:
      return "VerifyCA";
    case SslMode::kVerifyFull:
      return "VerifyFull";
  }
  // Reached only for a value outside the listed enumerators.
  return "Prefer";
}

// libpq's own spellings, with dashes where libpq uses them.
std::string_view SslModeKeyword(SslMode mode) {
  switch (mode) {
    case SslMode::kDisable:
      return "disable";
    case SslMode::kAllow:
      return "allow";
    case SslMode::kPrefer:
      return "prefer";
    case SslMode::kRequire:
      return "require";
    case SslMode::kVerifyCa:
      return "verify-ca";
    case SslMode::kVerifyFull:
      return "verify-full";
  }
  return "prefer";
}

std::string ParseChannelBinding(std::string_view value) {
  std::string folded = Fold(value);
  // The folded form is already libpq's spelling, so it is returned as is.
  if (folded == "disable" || folded == "prefer" || folded == "require")
    return folded;
  Fail("the value of Channel Binding must be Disable, Prefer or Require.");
}

std::string ParseTargetSessionAttributes(std::string_view value) {
  std::string folded = Fold(value);
  if (folded == "any") return "any";
  // "Read-Write" and "ReadWrite" both fold to "readwrite" and become libpq's "read-write".
  if (folded == "readwrite") return "read-write";
  if (folded == "readonly") return "read-only";
  if (folded == "primary") return "primary";
  if (folded == "standby") return "standby";
  if (folded == "preferstandby") return "prefer-standby";
  Fail(
      "the value of Target Session Attributes must be Any, ReadWrite, "
      "ReadOnly, Primary, Standby "
      "or PreferStandby.");
}

// Writes `value` so that Parse reads it back unchanged.
void AppendValue(std::string& out, std::string_view value) {
  // Parse trims bare values, ends them at ';' and treats a leading quote as opening a quoted
  // value, so such values are quoted: "a;b" becomes "\"a;b\"" and x"y becomes "\"x\"\"y\"".
  bool quote = value.empty() || IsBlank(value.front()) ||
               IsBlank(value.back()) ||
               value.find_first_of(";=\"'") != std::string_view::npos;
  if (!quote) {
    out.append(value);
    return;
  }
  out.push_back('"');
  for (char c : value) {
    // A doubled quote is how Parse reads one literal quote inside a quoted value.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendPair(std::string& out, std::string_view key,
                std::string_view value) {
  // Separators go only between pairs, so the result has no leading or trailing ';'.
  if (!out.empty()) out.push_back(';');
  out.append(key);
  out.push_back('=');
  AppendValue(out, value);
}

}  // namespace

// One cursor moves forward: skip blanks and ';', read a key up to '=', read a quoted or bare
// value, then dispatch on the folded key. Each branch assigns a field, so a repeated key keeps its
// last value. Empty text yields an object with every field unset.
ConnectionString ConnectionString::Parse(std::string_view text) {
  ConnectionString result;
  std::size_t pos = 0;
  int ordinal = 0;
  while (true) {
    while (pos < text.size() && (IsBlank(text[pos]) || text[pos] == ';')) ++pos;
    if (pos >= text.size()) break;
    ++ordinal;
    // Searching for ';' as well catches a pair with no '=' before the next separator, such as
    // "s3cr3t" in "Host=h;s3cr3t".
    std::size_t key_end = text.find_first_of("=;", pos);
    if (key_end == std::string_view::npos || text[key_end] == ';') {
      Fail(PairName(ordinal) + " has no '='.");
    }
    // Folding removes inner blanks, so "User Id" becomes "userid"; "=x" leaves an empty key.
    std::string key = Fold(text.substr(pos, key_end - pos));
    if (key.empty()) Fail(PairName(ordinal) + " has an empty keyword.");
    pos = key_end + 1;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;

    std::string value;
    // The opening character decides both which quote closes the value and which quote may be
    // doubled.
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
      char quote = text[pos++];
      bool closed = false;
      while (pos < text.size()) {
        char c = text[pos++];
        if (c == quote) {
          // A doubled quote stands for itself: 'it''s' gives it's.
          if (pos < text.size() && text[pos] == quote) {
            value.push_back(quote);
            ++pos;
            continue;
          }
          closed = true;
          break;
        }
        value.push_back(c);
      }
      if (!closed)
        Fail("the value of " + PairName(ordinal) + " has no closing quote.");
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
      // After the closing quote only blanks may come before ';' or the end, so "\"a\" b" is
      // refused; pos is left on the ';' for the next pass.
      if (pos < text.size() && text[pos] != ';') {
        Fail(PairName(ordinal) + " has text after its quoted value.");
      }
    } else {
      // A bare value runs to the next ';' and may hold '=': "Host=a=b" gives "a=b". Blanks around
      // it are trimmed, so "server = db2 " gives "db2".
      std::size_t value_end = text.find(';', pos);
      if (value_end == std::string_view::npos) value_end = text.size();
      value =
          std::string(text::TrimIf(text.substr(pos, value_end - pos), IsBlank));
      pos = value_end;
    }

    if (key == "host" || key == "server") {
      result.host_ = value;
    } else if (key == "port") {
      // ParseInt bounds the value to 1..65535, so it fits in uint16_t.
      result.port_ =
          static_cast<std::uint16_t>(ParseInt(value, "Port", 1, 65535));
    } else if (key == "database" || key == "db") {
      result.database_ = value;
    } else if (key == "username" || key == "userid" || key == "user") {
      result.username_ = value;
    } else if (key == "password" || key == "pwd") {
      result.password_ = value;
    } else if (key == "sslmode") {
      result.ssl_mode_ = ParseSslMode(value);
    } else if (key == "sslcertificate") {
      result.ssl_certificate_ = value;
    } else if (key == "sslkey") {
      result.ssl_key_ = value;
    } else if (key == "sslpassword") {
      result.ssl_password_ = value;
    } else if (key == "rootcertificate") {
      result.root_certificate_ = value;
    } else if (key == "channelbinding") {
      result.channel_binding_ = ParseChannelBinding(value);
    } else if (key == "applicationname") {
      result.application_name_ = value;
    } else if (key == "targetsessionattributes") {
      result.target_session_attributes_ = ParseTargetSessionAttributes(value);
    } else if (key == "timeout") {
      // Zero is stored as given; LibpqParams then sends no connect_timeout.
      result.timeout_seconds_ = ParseInt(value, "Timeout", 0, 1024);
    } else if (key == "keepalive") {
      result.keepalive_seconds_ = ParseInt(value, "Keepalive", 0, 86400);
    } else if (key == "pooling") {
      result.pooling_ = ParseBool(value, "Pooling");
    } else if (key == "maximumpoolsize" || key == "maxpoolsize") {
      result.maximum_pool_size_ = ParseInt(value, "Maximum Pool Size", 1, 1024);
    } else {
      // The message names only the ordinal, never the unknown keyword.
      Fail("the keyword of " + PairName(ordinal) + " is not supported.");
    }
  }
  return result;
}

void ConnectionString::RequireServer() const {
  if (host_.empty()) {
    throw ConnectionError(
        "The connection string names no database server (no Host).");
  }
}

std::vector<std::pair<std::string, std::string>> ConnectionString::LibpqParams()
    const {
  std::vector<std::pair<std::string, std::string>> params;
  // Empty values are left out, so an unset text field adds no keyword.
  auto add = [&params](const char* keyword, std::string value) {
    if (!value.empty()) params.emplace_back(keyword, std::move(value));
  };
  add("host", host_);
  // Even an unset Port yields "5432".
  add("port", std::to_string(port_.value_or(kDefaultPort)));
  if (IsAddressLiteral(host_)) add("hostaddr", host_);
  add("dbname", database_);
  add("user", username_);
  add("password", password_);
  if (ssl_mode_) add("sslmode", std::string(SslModeKeyword(*ssl_mode_)));
  add("sslcert", ssl_certificate_);
  add("sslkey", ssl_key_);
  add("sslpassword", ssl_password_);
  add("sslrootcert", root_certificate_);
  add("channel_binding", channel_binding_);
  add("application_name", application_name_);
  // Always added; libpq uses it only when application_name is not set.
  add("fallback_application_name", "velmora-api");
  add("target_session_attrs", target_session_attributes_);
  // Uses the accessor, so an unset Timeout sends 15, while Timeout=0 sends no keyword.
  if (timeout_seconds() > 0)
    add("connect_timeout", std::to_string(timeout_seconds()));
  // Keepalive=0 or no Keepalive sends no keepalive keywords.
  if (keepalive_seconds_ && *keepalive_seconds_ > 0) {
    add("keepalives", "1");
    add("keepalives_idle", std::to_string(*keepalive_seconds_));
  }
  add("client_encoding", "UTF8");
  return params;
}

// Fields are written in a fixed order under display names that fold back to the parsed keys. Only
// fields that were set are written, so an unset Port is left out here while LibpqParams sends
// 5432.
std::string ConnectionString::ToSafeString() const {
  std::string out;
  auto add = [&out](std::string_view key, const std::string& value) {
    if (!value.empty()) AppendPair(out, key, value);
  };
  add("Host", host_);
  if (port_) add("Port", std::to_string(*port_));
  add("Database", database_);
  add("Username", username_);
  // The check matters because add drops only empty values, and "****" is never empty.
  if (!password_.empty()) add("Password", "****");
  if (ssl_mode_) add("SSL Mode", std::string(SslModeName(*ssl_mode_)));
  add("SSL Certificate", ssl_certificate_);
  add("SSL Key", ssl_key_);
  if (!ssl_password_.empty()) add("SSL Password", "****");
  add("Root Certificate", root_certificate_);
  add("Channel Binding", channel_binding_);
  add("Application Name", application_name_);
  add("Target Session Attributes", target_session_attributes_);
  if (timeout_seconds_) add("Timeout", std::to_string(*timeout_seconds_));
  if (keepalive_seconds_) add("Keepalive", std::to_string(*keepalive_seconds_));
  if (pooling_) add("Pooling", *pooling_ ? "true" : "false");
  if (maximum_pool_size_)
    add("Maximum Pool Size", std::to_string(*maximum_pool_size_));
  return out;
}

LibpqKeywordArrays::LibpqKeywordArrays(
    std::vector<std::pair<std::string, std::string>> params)
    : params_(std::move(params)) {
  // One extra slot in each array for the nullptr terminator.
  keywords_.reserve(params_.size() + 1);
  values_.reserve(params_.size() + 1);
  for (const auto& [keyword, value] : params_) {
    // The pointers point into params_, which is const after construction, so each c_str() stays
    // valid as long as the object lives.
    keywords_.push_back(keyword.c_str());
    values_.push_back(value.c_str());
  }
  keywords_.push_back(nullptr);
  values_.push_back(nullptr);
}

}  // namespace quorvex::pg

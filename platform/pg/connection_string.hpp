#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::pg {

// A connection string that cannot be read. The message says what is wrong
// and where (the ordinal of the Key=Value pair), never any of the text, so
// that a password can never reach a log through it.
class ConnectionStringError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

enum class SslMode : std::uint8_t {
  kDisable,
  kAllow,
  kPrefer,
  kRequire,
  kVerifyCa,
  kVerifyFull,
};

// The `Key=Value;` connection string of the configuration, parsed.
//
// Keys are matched without regard to ASCII case and blanks ("SSL Mode",
// "sslmode"); a value may be quoted with ' or ", a doubled quote standing for
// itself. A key given twice keeps its last value. Unknown keys and values
// of the wrong form are refused. Recognised keys and their synonyms:
// - Host, Server: host name(s) or address(es)
// - Port: 1..65535
// - Database, Db
// - Username, User Id, Userid, User, User Name
// - Password, Pwd
// - SSL Mode, SslMode: Disable, Allow, Prefer, Require, VerifyCA, VerifyFull
// - SSL Certificate, SSL Key, SSL Password, Root Certificate
// - Channel Binding: Disable, Prefer, Require
// - Application Name
// - Target Session Attributes: Any, ReadWrite, ReadOnly, Primary, Standby,
//   PreferStandby
// - Timeout: seconds to connect and to wait for a pooled connection
//   (default 15; 0 waits without limit)
// - Keepalive: seconds of idle time before TCP keepalives
// - Pooling: true/false (false: every open makes a new session)
// - Maximum Pool Size, Max Pool Size: connections per pool (default 100)
//
// A value type: cheap to copy, no shared state.
class ConnectionString {
 public:
  // Throws ConnectionStringError.
  static ConnectionString Parse(std::string_view text);

  // Keyword/value pairs for PQconnectdbParams / PQconnectStartParams, in a
  // stable order. Values are passed verbatim, never joined into a conninfo
  // text, so no value can inject another keyword. The server is always
  // named in full (a missing port is 5432, an address literal is also the
  // "hostaddr"), so libpq never fills it in from PGHOST, PGHOSTADDR or
  // PGPORT.
  std::vector<std::pair<std::string, std::string>> LibpqParams() const;

  // Throws ConnectionError when the string names no server (no Host): such
  // a string must never connect, since libpq would otherwise take the
  // server from its environment defaults or the local socket. Both ways of
  // connecting call it first.
  void RequireServer() const;

  // The string written back from the parsed keys with every secret (Password,
  // SSL Password) shown as "****". Empty secrets are left out.
  std::string ToSafeString() const;

  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& database() const { return database_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::optional<SslMode> ssl_mode() const { return ssl_mode_; }
  int timeout_seconds() const { return timeout_seconds_.value_or(15); }
  bool pooling() const { return pooling_.value_or(true); }
  int maximum_pool_size() const { return maximum_pool_size_.value_or(100); }

 private:
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string database_;
  std::string username_;
  std::string password_;
  std::optional<SslMode> ssl_mode_;
  std::string ssl_certificate_;
  std::string ssl_key_;
  std::string ssl_password_;
  std::string root_certificate_;
  std::string channel_binding_;
  std::string application_name_;
  std::string target_session_attributes_;
  std::optional<int> keepalive_seconds_;
  std::optional<int> timeout_seconds_;
  std::optional<bool> pooling_;
  std::optional<int> maximum_pool_size_;
};

// The keyword and value arrays that PQconnectdbParams and
// PQconnectStartParams take, each ended by nullptr, pointing into pairs it
// owns: they stay valid while the object lives. Not copyable or movable,
// so no array can outlive its texts.
class LibpqKeywordArrays {
 public:
  explicit LibpqKeywordArrays(
      std::vector<std::pair<std::string, std::string>> params);
  LibpqKeywordArrays(const LibpqKeywordArrays&) = delete;
  LibpqKeywordArrays& operator=(const LibpqKeywordArrays&) = delete;

  const char* const* keywords() const { return keywords_.data(); }
  const char* const* values() const { return values_.data(); }

 private:
  const std::vector<std::pair<std::string, std::string>> params_;
  std::vector<const char*> keywords_;
  std::vector<const char*> values_;
};

}  // namespace quorvex::pg

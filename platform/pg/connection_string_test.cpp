/*
 * Checks ConnectionString through its public calls: Parse with LibpqParams for keyword mapping,
 * accessors for defaults, ConnectionStringError text for leaked input, and ToSafeString for
 * masking and round trips. Find looks up one libpq keyword in the pair list and returns "<absent>"
 * when it is missing, so a case can assert that a keyword was left out.
 */
#include "platform/pg/connection_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvex::pg {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

std::string Find(const Params& params, const std::string& keyword) {
  for (const auto& [key, value] : params) {
    if (key == keyword) return value;
  }
  return "<absent>";
}

TEST(ConnectionStringTest, KeysAndSynonymsMapToLibpqKeywords) {
  struct Case {
    const char* text;
    const char* keyword;
    const char* value;
  };
  // "Timeout=0" expects no connect_timeout, because one is sent only for a positive timeout.
  // "verify-full" and "read-write" check that dashes fold away on input and come back in libpq
  // form.
  const Case cases[] = {
      {"Host=db1", "host", "db1"},
      {"server = db2 ", "host", "db2"},
      {"PORT=5433", "port", "5433"},
      {"Database=app", "dbname", "app"},
      {"Db=app2", "dbname", "app2"},
      {"Username=u1", "user", "u1"},
      {"User Id=u2", "user", "u2"},
      {"userid=u3", "user", "u3"},
      {"User=u4", "user", "u4"},
      {"User Name=u5", "user", "u5"},
      {"Password=p1", "password", "p1"},
      {"pwd=p2", "password", "p2"},
      {"SSL Mode=Require", "sslmode", "require"},
      {"sslmode=verify-full", "sslmode", "verify-full"},
      {"SslMode=VerifyCA", "sslmode", "verify-ca"},
      {"Timeout=7", "connect_timeout", "7"},
      {"Timeout=0", "connect_timeout", "<absent>"},
      {"Application Name=x y", "application_name", "x y"},
      {"Target Session Attributes=read-write", "target_session_attrs",
       "read-write"},
      {"Channel Binding=Require", "channel_binding", "require"},
      {"Keepalive=30", "keepalives_idle", "30"},
      {"Root Certificate=/etc/ca.pem", "sslrootcert", "/etc/ca.pem"},
      // Quoted values keep blanks, semicolons and doubled quotes.
      {"Password=\" a;b\"\"c \"", "password", " a;b\"c "},
      {"Password='it''s'", "password", "it's"},
      // The last occurrence of a key wins; empty pairs are ignored.
      {";;Host=a;;host=b;", "host", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Params params = ConnectionString::Parse(c.text).LibpqParams();
    EXPECT_EQ(Find(params, c.keyword), c.value);
    // client_encoding is added whatever the input says.
    EXPECT_EQ(Find(params, "client_encoding"), "UTF8");
  }
}

TEST(ConnectionStringTest, TypicalStringGivesSeparateKeywordValues) {
  ConnectionString cs = ConnectionString::Parse(
      "Host=127.0.0.1;Port=55432;Username=postgres;Database=postgres;"
      "Maximum Pool Size=5;Pooling=false");
  EXPECT_EQ(cs.host(), "127.0.0.1");
  EXPECT_EQ(cs.port(), 55432);
  EXPECT_EQ(cs.maximum_pool_size(), 5);
  EXPECT_FALSE(cs.pooling());
  // No Timeout was given, so the accessor's default applies.
  EXPECT_EQ(cs.timeout_seconds(), 15);
  Params params = cs.LibpqParams();
  EXPECT_EQ(Find(params, "port"), "55432");
  EXPECT_EQ(Find(params, "user"), "postgres");
  // Values are never joined into a conninfo text, so "x dbname=y" stays one
  // value of one keyword.
  Params hostile = ConnectionString::Parse("Host='x dbname=y'").LibpqParams();
  EXPECT_EQ(Find(hostile, "host"), "x dbname=y");
  EXPECT_EQ(Find(hostile, "dbname"), "<absent>");
}

TEST(ConnectionStringTest, ErrorsNeverRepeatTheText) {
  // Each case fails for a different reason: an unsupported key, a pair without '=', an unclosed
  // quote, text after a quoted value, a non-integer, 70000 above 65535, an unknown mode, a value
  // that is not a boolean, an empty keyword and a pool size below 1.
  const char* cases[] = {
      "Host=h;Password=s3cr3t;Bogus=s3cr3t",
      "Host=h;s3cr3t",
      "Password=\"s3cr3t",
      "Password=\"s3cr3t\" s3cr3t",
      "Port=s3cr3t",
      "Port=70000",
      "SSL Mode=s3cr3t",
      "Pooling=s3cr3t",
      "=s3cr3t",
      "Maximum Pool Size=0",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      ConnectionString::Parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const ConnectionStringError& e) {
      std::string message = e.what();
      EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
      // The unsupported keyword's own name must not appear either.
      EXPECT_EQ(message.find("Bogus"), std::string::npos) << message;
    }
  }
}

TEST(ConnectionStringTest, SafeStringHidesEverySecret) {
  struct Case {
    const char* text;
    const char* safe;
  };
  // The expectations show the fixed output order, masked secrets, an empty Password left out, and
  // single-quoted input rewritten with double quotes and a doubled quote.
  const Case cases[] = {
      {"host=h;pwd=abc;user id=u;port=1",
       "Host=h;Port=1;Username=u;Password=****"},
      {"Host=h;SSL Password=k;SslMode=require",
       "Host=h;SSL Mode=Require;SSL Password=****"},
      {"Host=h;Username=u", "Host=h;Username=u"},
      {"Host=h;Password=", "Host=h"},
      {"Host='a;b';Application Name='x\"y'",
       "Host=\"a;b\";Application Name=\"x\"\"y\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string safe = ConnectionString::Parse(c.text).ToSafeString();
    EXPECT_EQ(safe, c.safe);
    // What is written back reads back to the same string.
    EXPECT_EQ(ConnectionString::Parse(safe).ToSafeString(), safe);
  }
}

}  // namespace
}  // namespace quorvex::pg

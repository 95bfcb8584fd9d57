/*
 * Registers three connection strings, an empty text and a bare word, then redacts several kinds of
 * text. These are a fixed message, an echoed payload, configured connection strings, an unknown
 * connection string and a URI. Configured strings vanish whole, even one whose password was
 * replaced by a guess. The unknown string and the URI lose only their password.
 */
#include "api/extensions/secret_redactor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::api::extensions {
namespace {

// Configured connection strings are masked whole, passwords by their place
// in a connection string only; a bare text equal to a password stays.
TEST(SecretRedactorTest, MasksConnectionStringsNeverBareValues) {
  // The three strings use two password keys, Password and Pwd, and one quotes its value, so the
  // masking has to recognize each form before the stored forms can match.
  const std::string main = "Host=db;Username=app;Password=x;Database=main";
  const std::string replica = "Host=ro;Username=app;Pwd=postgres";
  const std::string sink = "Host=logs;Password='Pg-S3cret-2024'";
  SecretRedactor redactor;
  redactor.AddConnectionString(main);
  redactor.AddConnectionString(replica);
  redactor.AddConnectionString(sink);
  redactor.AddConnectionString("");
  redactor.AddConnectionString("x");  // not a connection string: ignored
  // The echoed payload holds the very passwords, yet it stays byte for byte because no
  // connection-string shape surrounds them.
  const struct {
    const char* name;
    std::string text;
    std::string redacted;
  } cases[] = {
      {"fixed text", "Schema with the same uri already exists.",
       "Schema with the same uri already exists."},
      {"echoed payload",
       R"(EntityMasterData: {"g2":"Pg-S3cret-2024","x":"postgres"})",
       R"(EntityMasterData: {"g2":"Pg-S3cret-2024","x":"postgres"})"},
      {"main", "connecting to " + main + " failed",
       "connecting to **** failed"},
      {"replica and sink", replica + "; " + sink, "****; ****"},
      {"main with a guess in place of its password",
       "Host=db;Username=app;Password=guess;Database=main", "****"},
      {"an unknown connection string",
       "Host=elsewhere;Password=x;Database=main",
       "Host=elsewhere;Password=****;Database=main"},
      {"uri", "postgresql://app:x@db/main", "postgresql://app:****@db/main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redactor.Redact(c.text), c.redacted);
  }
}

}  // namespace
}  // namespace quorvex::api::extensions

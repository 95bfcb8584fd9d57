#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/logging/logger.hpp"
#include "platform/logging/memory_sink.hpp"
#include "shared/infrastructure/deferred_logging.hpp"
#include "shared/infrastructure/safe_connection_string.hpp"

namespace quorvex::shared::infrastructure::extensions {
namespace {

TEST(LoggerExtensionsTest, MessageIsBuiltOnlyWhenTheLevelIsEnabled) {
  auto sink = std::make_shared<logging::MemorySink>();
  logging::LoggerOptions options;
  options.minimum_level = logging::Level::kInformation;
  options.caller_info = false;
  options.sinks = {sink};
  const logging::Logger logger = logging::Logger::Create(options);
  int calls = 0;
  LogDebug(logger, [&] {
    ++calls;
    return std::string("never");
  });
  EXPECT_EQ(calls, 0);
  LogInformation(logger, [&] {
    ++calls;
    return std::string("Loaded {Count} items");
  });
  EXPECT_EQ(calls, 1);
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::kInformation);
  // Written as it stands: braces are not holes, no properties, no failure.
  EXPECT_EQ(events[0].message, "Loaded {Count} items");
  EXPECT_TRUE(events[0].properties.empty());
  EXPECT_FALSE(events[0].failure.has_value());

  options.minimum_level = logging::Level::kDebug;
  const logging::Logger verbose = logging::Logger::Create(options);
  LogDebug(verbose, [] { return std::string("debug text"); });
  EXPECT_EQ(sink->messages().back(), "debug text");
  EXPECT_EQ(sink->events().back().level, logging::Level::kDebug);
}

TEST(ConnectionStringExtensionsTest, PasswordIsHidden) {
  EXPECT_EQ(GetSafeConnectionString(""), "");
  const std::string with_password = GetSafeConnectionString(
      "Host=db;Username=app;Password=s3cr3t;Database=main");
  EXPECT_EQ(with_password.find("s3cr3t"), std::string::npos);
  EXPECT_NE(with_password.find("****"), std::string::npos);
  EXPECT_NE(with_password.find("db"), std::string::npos);

  const std::string without = GetSafeConnectionString("Host=db;Database=main");
  EXPECT_EQ(without.find("Password"), std::string::npos);
  EXPECT_NE(without.find("main"), std::string::npos);
}

TEST(ConnectionStringExtensionsTest, InvalidTextFailsWithoutEchoingIt) {
  try {
    GetSafeConnectionString("Host=db;Password=hunter2;Bogus");
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos);
  }
}

TEST(ConnectionStringExtensionsTest, SecretsInTextsAreMaskedByShape) {
  const struct {
    const char* name;
    const char* text;
    const char* masked;
  } cases[] = {
      {"key=value", "failed: Host=db;Username=app;Password=s3cr3t;Database=m",
       "failed: Host=db;Username=app;Password=****;Database=m"},
      {"last pair", "Host=db;Password=s3cr3t", "Host=db;Password=****"},
      {"lower case", "host=db;password=s3cr3t;", "host=db;password=****;"},
      {"upper case Pwd", "Server=db;PWD=s3cr3t;Db=m",
       "Server=db;PWD=****;Db=m"},
      {"mixed case pwd", "Server=db;pWd = s3cr3t ;Db=m",
       "Server=db;pWd = **** ;Db=m"},
      {"SSL Password", "SSL Password=k3y;Host=db", "SSL Password=****;Host=db"},
      {"double quotes", R"(Host=db;Password="a;b""c";Database=m)",
       "Host=db;Password=****;Database=m"},
      {"single quotes", "Host=db;Password='it''s;x' ;Database=m",
       "Host=db;Password=**** ;Database=m"},
      {"unclosed quote", R"(Host=db;Password="a;b)", "Host=db;Password=****"},
      {"empty value", "Host=db;Password=;Database=m",
       "Host=db;Password=;Database=m"},
      {"two strings", "a Pwd=1; b Password=2", "a Pwd=****; b Password=****"},
      {"no end but the text's", "Pwd=1 and b", "Pwd=****"},
      {"uri", "at postgresql://app:s3cr3t@db:5432/main now",
       "at postgresql://app:****@db:5432/main now"},
      {"short scheme, upper case", "POSTGRES://app:p:w@db/main",
       "POSTGRES://app:****@db/main"},
      {"uri query password", "postgresql://db/main?user=app&password=s3",
       "postgresql://db/main?user=app&password=****"},
      {"uri without password", "postgresql://app@db/main",
       "postgresql://app@db/main"},
      {"uri without user", "postgresql://db:5432/main",
       "postgresql://db:5432/main"},
      {"other scheme", "https://app:s3cr3t@example.test/",
       "https://app:s3cr3t@example.test/"},
      {"fixed text", "Schema with the same uri already exists.",
       "Schema with the same uri already exists."},
      {"payload", R"({"g2":"Pg-S3cret-2024","x":"postgres","pw":"x"})",
       R"({"g2":"Pg-S3cret-2024","x":"postgres","pw":"x"})"},
      {"password without =", "Password: s3cr3t", "Password: s3cr3t"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskConnectionStringSecrets(c.text), c.masked);
  }
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::extensions

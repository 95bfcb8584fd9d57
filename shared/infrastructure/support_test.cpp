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

}  // namespace
}  // namespace quorvex::shared::infrastructure::extensions

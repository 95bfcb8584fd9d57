/*
 * Tests ReadPostgreSqlSinkOptions on sections built from JSON text. SinkOf places the given
 * members in the first entry of Logging:Sinks, after its Name member. One test checks the defaults
 * and each overridden value. The other runs a table of wrong inputs and requires each to throw
 * std::invalid_argument whose message names the exact key path and never holds the password.
 */
#include "infrastructure/logging/postgresql_sink_settings.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/config/sources.hpp"

namespace quorvex::infrastructure::logging {
namespace {

config::Section SinkOf(const std::string& members) {
  // members is spliced raw into the JSON object, so it must be empty or start with a comma.
  const std::string json =
      R"({"Logging": {"Sinks": [{"Name": "PostgreSql")" + members + "}]}}";
  return config::Section(std::make_shared<const config::Data>(
                             config::ParseSettings(json, "test.json")))
      .GetSection("Logging:Sinks:0");
}

TEST(PostgreSqlSinkSettingsTest, DefaultsAndValues) {
  const PostgreSqlSinkOptions defaults =
      ReadPostgreSqlSinkOptions(SinkOf(R"(, "ConnectionString": "Host=h")"));
  EXPECT_EQ(defaults.connection_string.host(), "h");
  EXPECT_EQ(defaults.table_name, "logs");
  EXPECT_EQ(defaults.batch_size, 100u);
  EXPECT_EQ(defaults.period, std::chrono::milliseconds(2000));
  EXPECT_EQ(defaults.queue_limit, 10000u);
  EXPECT_TRUE(defaults.auto_create_table);

  const PostgreSqlSinkOptions set = ReadPostgreSqlSinkOptions(
      SinkOf(R"(, "ConnectionString": "Host=h", "TableName": "App_Logs_2",
                "BatchSize": 5, "PeriodSeconds": 0.25, "QueueLimit": 7,
                "AutoCreateTable": false)"));
  EXPECT_EQ(set.table_name, "App_Logs_2");
  EXPECT_EQ(set.batch_size, 5u);
  EXPECT_EQ(set.period, std::chrono::milliseconds(250));
  EXPECT_EQ(set.queue_limit, 7u);
  EXPECT_FALSE(set.auto_create_table);
}

TEST(PostgreSqlSinkSettingsTest, RefusesWrongValuesNamingTheKey) {
  // cs is a readable connection string holding a password, so each later case fails only on its
  // own key and its message can be searched for the password.
  const std::string cs = R"(, "ConnectionString": "Host=h;Password=s3cret")";
  const struct {
    std::string members;
    std::string key;
  } cases[] = {
      {"", "ConnectionString"},
      {R"(, "ConnectionString": "")", "ConnectionString"},
      {R"(, "ConnectionString": "Host=h;Password=s3cret;Bogus=1")",
       "ConnectionString"},
      {cs + R"(, "TableName": "logs; DROP TABLE x")", "TableName"},
      {cs + R"(, "TableName": "public.logs")", "TableName"},
      {cs + R"(, "TableName": "")", "TableName"},
      {cs + R"(, "BatchSize": 0)", "BatchSize"},
      {cs + R"(, "BatchSize": "ten")", "BatchSize"},
      {cs + R"(, "QueueLimit": -1)", "QueueLimit"},
      {cs + R"(, "PeriodSeconds": 0)", "PeriodSeconds"},
      {cs + R"(, "AutoCreateTable": "yes")", "AutoCreateTable"},
  };
  // A case that returns is reported as accepted; an exception of another type escapes the loop and
  // fails the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    try {
      ReadPostgreSqlSinkOptions(SinkOf(c.members));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("'Logging:Sinks:0:" + c.key + "'"),
                std::string::npos)
          << message;
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace quorvex::infrastructure::logging

/*
 * Tests Sql and MasterDbContext without a running server: each misuse of a Sql object must throw
 * at the call and leave the command unchanged, and a context built from an unparsable connection
 * string must fail every use while keeping the string out of the message.
 */
#include "shared/infrastructure/db/sql.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex::shared::infrastructure::database {
namespace {

// An empty entity type, used only as the template argument of GetCollection.
struct Number : shared::domains::entities::IEntity {};

TEST(SqlTest, MisuseIsRefusedAtTheCall) {
  // No connection is opened before ExecuteAsync.
  boost::asio::io_context io;
  MasterDbContext db({io.get_executor()}, "Host=127.0.0.1;Port=1",
                     logging::Logger());
  Sql sql(db, logging::Logger(), false, IsolationLevel::kReadCommitted);
  // With no command yet, each of these four calls is expected to throw std::out_of_range.
  EXPECT_THROW(sql.AddParameter(Parameter("@a", 1)), std::out_of_range);
  EXPECT_THROW(sql.FetchCollection([](DataReader&) {}), std::out_of_range);
  EXPECT_THROW(sql.AddParameterCollectionInsertBulk(
                   [] { return std::vector<std::vector<Parameter>>{}; }),
               std::out_of_range);
  EXPECT_THROW(sql.GetCollection<Number>(0), std::out_of_range);

  // Once a command exists, the same bulk call fails with std::invalid_argument instead.
  sql.Command("SELECT 1");
  EXPECT_THROW(sql.AddParameterCollectionInsertBulk(
                   [] { return std::vector<std::vector<Parameter>>{}; }),
               std::invalid_argument);
  sql.Command("INSERT INTO t (a, b) VALUES (@a, @b)");
  auto missing_b = [] {
    return std::vector<std::vector<Parameter>>{{Parameter("@a", 1)}};
  };
  // The row lacks @b, so the expansion is refused; CommandText(1) below reads the second command,
  // commands being counted from 0.
  EXPECT_THROW(sql.AddParameterCollectionInsertBulk(missing_b),
               std::invalid_argument);
  // A refused expansion leaves the command as it was.
  EXPECT_EQ(sql.CommandText(1), "INSERT INTO t (a, b) VALUES (@a, @b)");
  EXPECT_TRUE(sql.CommandParameters(1).empty());
  auto one_row = [] {
    return std::vector<std::vector<Parameter>>{
        {Parameter("@a", 1), Parameter("@b", 2)}};
  };
  sql.AddParameterCollectionInsertBulk(one_row);
  // Each placeholder gets the row number appended, @a0 and @b0, and they are joined by a comma
  // without a blank.
  EXPECT_EQ(sql.CommandText(1), "INSERT INTO t (a, b) VALUES (@a0,@b0)");
  EXPECT_THROW(sql.AddParameterCollectionInsertBulk(one_row),
               std::invalid_argument);
}

// A string that cannot be read makes a context all the same; every unit of
// work on it fails with the parser's message, which repeats none of it.
TEST(SqlTest, ContextWithABadStringFailsEachUseWithoutRepeatingIt) {
  boost::asio::io_context io;
  MasterDbContext db({io.get_executor()},
                     "Host=h;Password=s3cr3t;Nonsense=s3cr3t",
                     logging::Logger());
  EXPECT_EQ(db.SafeConnectionString(), "");
  // Two attempts check that the failure repeats on every use, not only on the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string message = "accepted";
    boost::asio::co_spawn(
        io,
        [&db]() -> boost::asio::awaitable<void> {
          Sql sql(db, logging::Logger(), true, IsolationLevel::kReadCommitted);
          sql.Command("SELECT 1");
          co_await sql.ExecuteAsync();
        },
        [&message](std::exception_ptr error) {
          try {
            if (error) std::rethrow_exception(error);
          } catch (const std::invalid_argument& e) {
            message = e.what();
          } catch (const std::exception& e) {
            message = std::string("other: ") + e.what();
          }
        });
    // run() leaves the io_context stopped when its work ends, so it must be restarted before the
    // next attempt can run.
    io.restart();
    io.run();
    EXPECT_TRUE(message.starts_with("Invalid connection string: ")) << message;
    EXPECT_EQ(message.find("s3cr3t"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::database

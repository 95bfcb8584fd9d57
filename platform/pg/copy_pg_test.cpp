/*
 * Runs binary COPY against a live PostgreSQL server through Connection::CopyInAsync. Each test
 * runs inside RunAsync on a fresh connection to TestConnectionString with its own temp table. The
 * first test writes rows with BinaryCopyWriter and reads them back with SQL, checking the values,
 * the returned row count and the command observer's counts. The second test feeds failing COPY
 * inputs and checks that each throws, leaves the connection idle and counts as a failed command,
 * and that no row reached the table.
 */
#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "platform/pg/binary_copy.hpp"
#include "platform/pg/connection.hpp"
#include "platform/pg/error.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::pg {
namespace {

namespace asio = boost::asio;
using testing::RunAsync;
using testing::TestConnectionString;

const std::string kCreate =
    "CREATE TEMP TABLE copied (at timestamptz, note text, body jsonb)";
const std::string kCopy =
    "COPY copied (at, note, body) FROM STDIN (FORMAT binary)";

TEST(CopyPgTest, BinaryRowsArriveAsWritten) {
  RunAsync([]() -> asio::awaitable<void> {
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    // Three commands are expected: CREATE, COPY, and one ExecuteAsync call that carries both
    // SELECT statements.
    int commands = 0;
    int failures = 0;
    connection->SetCommandObserver(
        [&](std::chrono::steady_clock::duration, bool failed) {
          ++commands;
          if (failed) ++failures;
        });
    co_await connection->ExecuteAsync(kCreate);

    BinaryCopyWriter writer;
    // 2021-03-04 05:06:07.123456 UTC
    const std::chrono::system_clock::time_point at{
        std::chrono::microseconds(1614834367123456)};
    // The column count given to StartRow matches the three columns named in kCopy.
    writer.StartRow(3);
    writer.AddTimestampTz(at);
    writer.AddText("caf\xC3\xA9 'quoted'");
    writer.AddJsonb(R"({"n": 1.5, "s": "x"})");
    writer.StartRow(3);
    writer.AddNull();
    writer.AddNull();
    writer.AddNull();
    // Enough rows to need several pieces of COPY data.
    const std::string long_note(1000, 'a');
    for (int i = 0; i < 200; ++i) {
      writer.StartRow(3);
      writer.AddNull();
      writer.AddText(long_note);
      writer.AddNull();
    }
    const std::int64_t rows =
        co_await connection->CopyInAsync(kCopy, writer.Finish());
    // 202 is the typed row, plus the all-null row, plus 200 rows with the long note.
    EXPECT_EQ(rows, 202);

    std::vector<Result> read = co_await connection->ExecuteAsync(std::string(
        "SELECT to_char(at, 'YYYY-MM-DD HH24:MI:SS.US'), note, "
        "body->>'n', body->>'s' FROM copied WHERE at IS NOT NULL; "
        "SELECT count(*) FROM copied WHERE note IS NULL AND body IS NULL"));
    CO_ASSERT_TRUE(read.size() == 2u && read[0].RowCount() == 1);
    EXPECT_EQ(read[0].Value(0, 0), "2021-03-04 05:06:07.123456");
    EXPECT_EQ(read[0].Value(0, 1), "caf\xC3\xA9 'quoted'");
    EXPECT_EQ(read[0].Value(0, 2), "1.5");
    EXPECT_EQ(read[0].Value(0, 3), "x");
    // Only the all-null row has both note and body null; each long row has a note.
    EXPECT_EQ(read[1].Value(0, 0), "1");
    EXPECT_EQ(commands, 3);
    EXPECT_EQ(failures, 0);
  });
}

TEST(CopyPgTest, ServerErrorsLeaveTheConnectionUsable) {
  RunAsync([]() -> asio::awaitable<void> {
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    int failures = 0;
    connection->SetCommandObserver(
        [&](std::chrono::steady_clock::duration, bool failed) {
          if (failed) ++failures;
        });
    co_await connection->ExecuteAsync(kCreate);
    BinaryCopyWriter writer;
    writer.StartRow(3);
    writer.AddNull();
    writer.AddNull();
    // Plain text is written into the jsonb column.
    writer.AddText("not json");  // refused by the server mid-copy
    const std::string bad_data = writer.Finish();
    std::vector<std::pair<std::string, std::string>> cases;
    cases.emplace_back("COPY missing_table FROM STDIN (FORMAT binary)",
                       BinaryCopyWriter().Finish());
    cases.emplace_back(kCopy, bad_data);
    // A statement that is not COPY, sent with no data; either a ServerError or an invalid_argument
    // counts as the expected throw.
    cases.emplace_back("SELECT 1", "");
    for (const auto& c : cases) {
      bool threw = false;
      try {
        co_await connection->CopyInAsync(c.first, c.second);
      } catch (const ServerError&) {
        threw = true;
      } catch (const std::invalid_argument&) {
        threw = true;
      }
      EXPECT_TRUE(threw) << c.first;
      // The connection must be idle after each failure so that the next case and the final count
      // can run on it.
      EXPECT_TRUE(connection->IsIdle()) << c.first;
    }
    EXPECT_EQ(failures, 3);
    const Query count_query{"SELECT count(*) FROM copied", {}, {}};
    Result count = co_await connection->ExecuteAsync(count_query);
    // Zero, because the only COPY aimed at this table failed and left no rows.
    EXPECT_EQ(count.Value(0, 0), "0");
  });
}

}  // namespace
}  // namespace quorvex::pg

/*
 * Runs Session against the live test server. It covers simple and extended-protocol statements,
 * notices delivered to a handler that throws, server errors with their SQLSTATE, the local check
 * on parameter types, and a connect that fails.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pg/error.hpp"
#include "platform/pg/oids.hpp"
#include "platform/pg/session.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::pg {
namespace {

using testing::TestConnectionString;

TEST(SessionPgTest, StatementsNoticesAndFailures) {
  Session session(TestConnectionString());
  std::vector<std::string> notices;
  session.SetNoticeHandler([&](const Notice& notice) {
    notices.push_back(notice.severity + " " + notice.message);
    // Throwing here checks that only the notice is lost: the statement still completes and its
    // result is read below.
    throw std::runtime_error("a handler that throws loses its notice only");
  });
  const Result last = session.Execute(
      "DO $$ BEGIN RAISE NOTICE 'first'; END $$; SELECT 7 AS seven");
  EXPECT_EQ(last.Value(0, 0), "7");
  EXPECT_EQ(notices, std::vector<std::string>{"NOTICE first"});

  // The second parameter is sent as NULL. The text results "42" and "t" show that both parameters
  // arrived with their types.
  const Result typed = session.Execute(Query{"SELECT $1::int + 1, $2 IS NULL",
                                             {oids::kInt4, oids::kText},
                                             {"41", std::nullopt}});
  EXPECT_EQ(typed.Value(0, 0), "42");
  EXPECT_EQ(typed.Value(0, 1), "t");

  try {
    session.Execute("SELECT * FROM no_such_table");
    ADD_FAILURE() << "ran";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.sql_state(), "42P01");
    EXPECT_EQ(std::string(e.what()),
              "42P01: relation \"no_such_table\" does not exist");
  }
  // The extended protocol takes one statement; the session stays usable.
  EXPECT_THROW(session.Execute(Query{"SELECT 1; SELECT 2", {}, {}}),
               ServerError);
  // One value with no types is refused locally with std::invalid_argument, before anything is
  // sent.
  EXPECT_THROW(session.Execute(Query{"SELECT $1", {}, {"1"}}),
               std::invalid_argument);
  EXPECT_EQ(session.Execute("SELECT 'still'").Value(0, 0), "still");
}

TEST(SessionPgTest, FailedConnectIsAConnectionError) {
  // Port 1 with a short timeout makes the connect fail quickly. The appended Port key overrides
  // the server's own.
  EXPECT_THROW(Session(TestConnectionString("Port=1;Timeout=2")),
               ConnectionError);
}

}  // namespace
}  // namespace quorvex::pg

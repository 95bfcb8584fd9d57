/*
 * Runs Sql units against a PostgreSQL test server and checks their statements, results, pool state
 * and the exact Debug log lines they write. Harness gives each test a context, an in-memory Debug
 * logger and a table named uniquely for it. Opening, Frame and FailedFrame build the expected line
 * sequences that the tests compare with the sink. Every test body is a coroutine run by RunAsync,
 * and each test that creates a table drops it at its end.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/logging/memory_sink.hpp"
#include "platform/pg/error.hpp"
#include "platform/testing/pg_support.hpp"
#include "shared/infrastructure/db/sql.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Messages = std::vector<std::string>;
using pg::testing::RunAsync;
using pg::testing::TestConnectionText;

// Waits on a timer of the current executor. Used for polling and as the branch that wins a race.
asio::awaitable<void> Sleep(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Two entity types, so that GetCollection can be seen to filter an entry by dynamic type.
struct Number : shared::domains::entities::IEntity {
  explicit Number(int v) : value(v) {}
  int value;
};
struct Word : shared::domains::entities::IEntity {
  explicit Word(std::string w) : value(std::move(w)) {}
  std::string value;
};

// One database context on the test server, a logger at Debug into memory,
// and a table of its own that is dropped at the end.
class Harness {
 public:
  // The context gets a default Logger and the units get the memory logger, so the sink holds only
  // the lines of units made by Unit. caller_info is off so that each message is just the text.
  explicit Harness(asio::any_io_executor executor,
                   const std::string& extra = "Maximum Pool Size=2")
      : db_({std::move(executor)}, TestConnectionText(extra),
            logging::Logger()),
        table_("sql_test_" + Uuid::NewV7().ToHex32()) {
    logging::LoggerOptions options;
    options.minimum_level = logging::Level::kDebug;
    options.caller_info = false;
    options.sinks.push_back(sink_);
    logger_ = logging::Logger::Create(options).ForCategory("Test");
  }

  MasterDbContext& db() { return db_; }
  const std::string& table() const { return table_; }
  Sql Unit(bool transaction) {
    return Sql(db_, logger_, transaction, IsolationLevel::kReadCommitted);
  }
  Messages messages() const { return sink_->messages(); }
  std::vector<logging::LogEvent> events() const { return sink_->events(); }
  void ClearLog() { sink_->Clear(); }

  // Runs `text` in a silent unit of its own.
  asio::awaitable<void> Exec(std::string text) {
    // The default Logger keeps these helper units out of the sink, so a test's expected lines are
    // not disturbed.
    Sql sql(db_, logging::Logger(), false, IsolationLevel::kReadCommitted);
    sql.Command(std::move(text));
    co_await sql.ExecuteAsync();
  }
  // Every row of `select`, each cell as text ("NULL" for NULL).
  asio::awaitable<std::vector<Messages>> Rows(std::string select) {
    std::vector<Messages> rows;
    Sql sql(db_, logging::Logger(), false, IsolationLevel::kReadCommitted);
    // A void callback, so it is a row action: rows go into the captured vector and the unit's
    // result list stays empty.
    sql.Command(std::move(select)).FetchCollection([&rows](DataReader& r) {
      while (r.Read()) {
        Messages row;
        for (int i = 0; i < r.ColumnCount(); ++i) {
          row.push_back(r.IsNull(i) ? "NULL" : r.GetString(i));
        }
        rows.push_back(std::move(row));
      }
    });
    co_await sql.ExecuteAsync();
    co_return rows;
  }
  asio::awaitable<void> Create(const std::string& columns) {
    co_await Exec("CREATE TABLE " + table_ + " (" + columns + ")");
  }
  asio::awaitable<void> Drop() { co_await Exec("DROP TABLE " + table_); }
  asio::awaitable<std::string> Count() {
    auto rows = co_await Rows("SELECT count(*) FROM " + table_);
    // The count comes back as text, as the row helper reads every cell.
    co_return rows.at(0).at(0);
  }

 private:
  MasterDbContext db_;
  std::shared_ptr<logging::MemorySink> sink_ =
      std::make_shared<logging::MemorySink>();
  logging::Logger logger_;
  std::string table_;
};

// The lines of a run up to its last "Executing Command: ".
Messages Opening(bool transaction, const Messages& commands) {
  Messages out = {"BEGIN ExecuteAsync", "Opening connection...",
                  "Connection opened."};
  if (transaction) {
    out.insert(out.end(), {"Beginning transaction...", "Transaction begun."});
  } else {
    out.push_back("Executing code without transaction...");
  }
  for (const std::string& command : commands) {
    out.push_back("Executing Command: " + command);
  }
  return out;
}

// The complete sequence of a successful run.
Messages Frame(bool transaction, const Messages& commands) {
  Messages out = Opening(transaction, commands);
  if (transaction) {
    out.insert(out.end(),
               {"Committing transaction...", "Transaction committed."});
  } else {
    out.push_back("Code executed.");
  }
  out.push_back("END ExecuteAsync");
  return out;
}

// A failure writes its Error label and then the end, with no commit or "Code executed." line.
Messages FailedFrame(bool transaction, const Messages& commands,
                     const std::string& error) {
  Messages out = Opening(transaction, commands);
  out.insert(out.end(), {error, "END ExecuteAsync"});
  return out;
}

TEST(SqlPgTest, BulkExpansionOfTheExample) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    const std::string t = h.table();
    co_await h.Create("a int, b text, c timestamptz");
    Sql sql = h.Unit(true);
    // Row 0 gives @b before @a, yet the tuple's order decides the parameter order. The extra @z of
    // row 1 is never sent, and now() is copied into both rows.
    sql.Command("INSERT INTO " + t + " (a, b, c) VALUES (@a, @b, now())")
        .AddParameterCollectionInsertBulk([] {
          // Each item takes the row's first parameter of its name; the
          // order within a row does not matter, extra ones are not sent.
          return std::vector<std::vector<Parameter>>{
              {Parameter("@b", "x0"s, ParameterType::kText),
               Parameter("@a", 0)},
              {Parameter("@a", 1), Parameter("@b", "x1"s, ParameterType::kText),
               Parameter("@z", 9)},
          };
        });
    // Items inside a tuple are joined by "," and rows by ", ".
    const std::string expanded = "INSERT INTO " + t +
                                 " (a, b, c) VALUES (@a0,@b0,now()), "
                                 "(@a1,@b1,now())";
    EXPECT_EQ(sql.CommandText(0), expanded);
    std::vector<std::string> names;
    for (const Parameter& p : sql.CommandParameters(0)) names.push_back(p.name);
    EXPECT_EQ(names, (Messages{"@a0", "@b0", "@a1", "@b1"}));
    co_await sql.ExecuteAsync();
    EXPECT_EQ(h.messages(), Frame(true, {expanded}));
    auto rows =
        co_await h.Rows("SELECT a, b, c IS NOT NULL FROM " + t + " ORDER BY a");
    EXPECT_EQ(rows,
              (std::vector<Messages>{{"0", "x0", "t"}, {"1", "x1", "t"}}));

    // Every occurrence of the tuple is replaced, not only the one after
    // VALUES.
    Sql twice = h.Unit(true);
    // Both tuples become (@a0,@b0) and share one pair of parameters. The select inserts 2 and 12,
    // so after the first two rows the table holds 4.
    twice
        .Command("INSERT INTO " + t +
                 " (a, b) SELECT * FROM (VALUES (@a, @b)) v "
                 "UNION ALL SELECT a + 10, b FROM (VALUES (@a, @b)) w(a, b)")
        .AddParameterCollectionInsertBulk([] {
          return std::vector<std::vector<Parameter>>{
              {Parameter("@a", 2),
               Parameter("@b", "y"s, ParameterType::kText)}};
        });
    EXPECT_EQ(twice.CommandText(0),
              "INSERT INTO " + t +
                  " (a, b) SELECT * FROM (VALUES (@a0,@b0)) v "
                  "UNION ALL SELECT a + 10, b FROM (VALUES (@a0,@b0)) w(a, b)");
    co_await twice.ExecuteAsync();
    EXPECT_EQ(co_await h.Count(), "4");
    co_await h.Drop();
  });
}

TEST(SqlPgTest, CollidingBulkNamesKeepEveryValueInItsColumn) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    const std::string t = h.table();
    co_await h.Create("id int, k text, k1 text");
    Sql sql = h.Unit(true);
    // Row 1 renames "@key_a_b" to "@key_a_b1", the very text of the tuple's third item, and row 0
    // renames that item to "@key_a_b10", which is also row 10's renamed second item.
    sql.Command("INSERT INTO " + t +
                " (id, k, k1) VALUES (@id, @key_a_b, @key_a_b1)")
        .AddParameterCollectionInsertBulk([] {
          std::vector<std::vector<Parameter>> rows;
          for (int i = 0; i < 12; ++i) {
            rows.push_back({Parameter("@id", i),
                            Parameter("@key_a_b", "k" + std::to_string(i),
                                      ParameterType::kText),
                            Parameter("@key_a_b1", "k1_" + std::to_string(i),
                                      ParameterType::kText)});
          }
          return rows;
        });
    // Row 10's "@key_a_b10" and row 0's "@key_a_b10" look alike in the
    // logged text; each still carries its own value.
    EXPECT_NE(sql.CommandText(0).find("(@id0,@key_a_b0,@key_a_b10)"),
              std::string::npos);
    EXPECT_NE(sql.CommandText(0).find("(@id10,@key_a_b10,@key_a_b110)"),
              std::string::npos);
    co_await sql.ExecuteAsync();
    auto rows = co_await h.Rows("SELECT id, k, k1 FROM " + t + " ORDER BY id");
    // Twelve rows, each with the values of its own row, show that binding went by place and not by
    // name.
    CO_ASSERT_TRUE(rows.size() == 12u);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(rows[i], (Messages{std::to_string(i), "k" + std::to_string(i),
                                   "k1_" + std::to_string(i)}));
    }

    // Named outside the tuple, such a name cannot be bound: refused before
    // anything is opened or sent.
    h.ClearLog();
    Sql ambiguous = h.Unit(true);
    ambiguous.Command("SELECT @x").AddParameter(Parameter("@x", 1));
    // Two parameters of one name in a command that was never expanded cannot be bound, so the unit
    // fails while binding and opens no connection.
    ambiguous.AddParameter(Parameter("@x", 2));
    EXPECT_THROW(co_await ambiguous.ExecuteAsync(), std::invalid_argument);
    EXPECT_EQ(h.messages(), (Messages{"BEGIN ExecuteAsync", "Exception",
                                      "END ExecuteAsync"}));
    co_await h.Drop();
  });
}

TEST(SqlPgTest, LogSequenceWithAndWithoutTransaction) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    for (bool transaction : {true, false}) {
      SCOPED_TRACE(transaction);
      h.ClearLog();
      Sql sql = h.Unit(transaction);
      // With the transaction, the BEGIN and "SELECT @n" form one pipeline and "SELECT 2" follows
      // as simple text. The log must read the same as if the BEGIN had been sent alone.
      sql.Command("SELECT @n").AddParameter(Parameter("@n", 1));
      sql.Command("SELECT 2");
      co_await sql.ExecuteAsync();
      EXPECT_EQ(h.messages(), Frame(transaction, {"SELECT @n", "SELECT 2"}));
      for (const logging::LogEvent& event : h.events()) {
        EXPECT_EQ(event.level, logging::Level::kDebug);
      }
      // A unit without commands still opens, begins and commits.
      h.ClearLog();
      Sql empty = h.Unit(transaction);
      // No commands: the BEGIN is sent alone and a bare COMMIT follows.
      co_await empty.ExecuteAsync();
      EXPECT_EQ(h.messages(), Frame(transaction, {}));
    }
    // An action runs inside the same frame and transaction.
    h.ClearLog();
    Sql sql = h.Unit(true);
    bool in_transaction = false;
    // The action sees the connection inside the open transaction and logs no command lines.
    co_await sql.ExecuteAsync(
        [&](pg::Connection& connection) -> asio::awaitable<void> {
          in_transaction = connection.InTransaction();
          co_return;
        });
    EXPECT_TRUE(in_transaction);
    EXPECT_EQ(h.messages(), Frame(true, {}));
  });
}

// A statement that waits on a lock is in the log while it waits: the lines
// of a pipeline are written before it goes out.
TEST(SqlPgTest, CommandIsLoggedBeforeItWaitsOnALock) {
  RunAsync([]() -> asio::awaitable<void> {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    Harness h(executor);
    const std::string t = h.table();
    co_await h.Create("n int");
    // A second session holds the table until it commits.
    std::unique_ptr<pg::Connection> holder =
        co_await pg::Connection::ConnectAsync(
            pg::testing::TestConnectionString());
    co_await holder->ExecuteAsync("BEGIN; LOCK TABLE " + t +
                                  " IN ACCESS EXCLUSIVE MODE");
    h.ClearLog();
    const std::string insert = "INSERT INTO " + t + " (n) VALUES (@n)";
    const std::string select = "SELECT count(*) FROM " + t + " WHERE n = @n";
    Sql sql = h.Unit(true);
    // Both commands have parameters, so they go out in one pipeline behind the BEGIN.
    sql.Command(insert).AddParameter(Parameter("@n", 1));
    sql.Command(select).AddParameter(Parameter("@n", 1));
    bool done = false;
    std::exception_ptr failure;
    // The unit runs concurrently, so the test can watch it while the insert is blocked.
    asio::co_spawn(
        executor,
        [&]() -> asio::awaitable<void> {
          co_await sql.ExecuteAsync();
          done = true;
        },
        [&](std::exception_ptr e) { failure = e; });
    // Wait, at most ten seconds, until the server reports the insert
    // waiting for the lock.
    const std::string waiting =
        "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = '" + t +
        "'::regclass";
    bool blocked = false;
    // Polls the holder's session up to 1000 times, 10 ms apart, until one lock request on the
    // table is waiting.
    for (int i = 0; i < 1000 && !blocked; ++i) {
      co_await Sleep(10ms);
      auto rows = co_await holder->ExecuteAsync(waiting);
      blocked = rows.at(0).Value(0, 0) == "1";
    }
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(done);
    // Blocked and not done, yet every command line is already in the log and no commit line is.
    EXPECT_EQ(h.messages(), Opening(true, {insert, select}));

    // Ending the holder's transaction frees the lock. The unit then completes, or its failure is
    // rethrown after the wait.
    co_await holder->ExecuteAsync("COMMIT");
    for (int i = 0; i < 1000 && !done && !failure; ++i) co_await Sleep(10ms);
    EXPECT_TRUE(done);
    if (failure) std::rethrow_exception(failure);
    EXPECT_EQ(h.messages(), Frame(true, {insert, select}));
    co_await h.Drop();
  });
}

// Each context logs under its own category, whatever the logger it was
// given, so a level set for the database namespace reaches both.
TEST(SqlPgTest, ContextsLogUnderTheirOwnCategories) {
  RunAsync([]() -> asio::awaitable<void> {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto sink = std::make_shared<logging::MemorySink>();
    logging::LoggerOptions options;
    // Information by default, Debug only under the database namespace. The given logger's own
    // category, "Quorvex.Api", would drop Debug events.
    options.minimum_level = logging::Level::kInformation;
    options.overrides.push_back(
        {"Quorvex.Shared.Infrastructure.Database", logging::Level::kDebug});
    options.caller_info = false;
    options.sinks.push_back(sink);
    const logging::Logger given =
        logging::Logger::Create(options).ForCategory("Quorvex.Api");
    MasterDbContext master({executor}, TestConnectionText(), given);
    ReplicaDbContext replica({executor}, TestConnectionText(), given);
    const struct {
      DbContext& context;
      std::string category;
    } cases[] = {
        {master, "Quorvex.Shared.Infrastructure.Database.MasterDbContext"},
        {replica, "Quorvex.Shared.Infrastructure.Database.ReplicaDbContext"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.category);
      sink->Clear();
      EXPECT_EQ(c.context.logger().category(), c.category);
      // The server's notice is written by the context's own logger.
      Sql sql(c.context, logging::Logger(), false,
              IsolationLevel::kReadCommitted);
      // No parameters, so the simple protocol. The unit's default Logger writes nothing, which
      // leaves the notice as the only event in the sink.
      sql.Command("DO $$BEGIN RAISE NOTICE 'hello'; END$$");
      co_await sql.ExecuteAsync();
      const std::vector<logging::LogEvent> events = sink->events();
      CO_ASSERT_TRUE(events.size() == 1u);
      EXPECT_EQ(events[0].category, c.category);
      EXPECT_EQ(events[0].level, logging::Level::kDebug);
      EXPECT_NE(sink->messages()[0].find("hello"), std::string::npos);
    }
  });
}

TEST(SqlPgTest, FailureInTheThirdCommand) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    const std::string t = h.table();
    // NOT NULL makes the third insert, bound to a null integer, fail at the server.
    co_await h.Create("n int NOT NULL");
    const std::string insert = "INSERT INTO " + t + " (n) VALUES (@n)";
    // The transaction run comes first, so the table is still empty when the run without one starts
    // counting.
    for (bool transaction : {true, false}) {
      SCOPED_TRACE(transaction);
      h.ClearLog();
      Sql sql = h.Unit(transaction);
      sql.Command(insert).AddParameter(Parameter("@n", 1));
      sql.Command(insert).AddParameter(Parameter("@n", 2));
      sql.Command(insert).AddParameter(
          Parameter("@n", std::monostate{}, ParameterType::kInteger));
      sql.Command(insert).AddParameter(Parameter("@n", 4));
      try {
        co_await sql.ExecuteAsync();
        ADD_FAILURE() << "no failure";
      } catch (const pg::ServerError& e) {
        // The test checks the SQLSTATE the server reports.
        EXPECT_EQ(e.sql_state(), "23502");
      }
      // In a transaction the four go out in one pipeline, each logged before
      // it; without one the fourth is never sent.
      Messages sent = {insert, insert, insert};
      // In a transaction all four commands are logged before the single pipeline goes out. Without
      // one, each command waits for the one before it, so the failure at the third leaves the
      // fourth unsent and unlogged.
      if (transaction) sent.push_back(insert);
      EXPECT_EQ(h.messages(),
                FailedFrame(transaction, sent, "PostgresException"));
      auto events = h.events();
      // The Error event comes just before "END ExecuteAsync" and carries the exception.
      const logging::LogEvent& error = events.at(events.size() - 2);
      EXPECT_EQ(error.level, logging::Level::kError);
      EXPECT_TRUE(error.failure.has_value());
      // With the transaction nothing stays; without it the first two do.
      EXPECT_EQ(co_await h.Count(), transaction ? "0" : "2");
    }
    co_await h.Drop();
  });
}

TEST(SqlPgTest, CallbackFailureRollsBackAndThePoolOfOneGoesOn) {
  RunAsync([]() -> asio::awaitable<void> {
    // One connection: each helper call after a failure proves the unit gave that connection back.
    Harness h(co_await asio::this_coro::executor, "Maximum Pool Size=1");
    const std::string t = h.table();
    co_await h.Create("n int");
    Sql sql = h.Unit(true);
    sql.Command("INSERT INTO " + t + " (n) VALUES (@n) RETURNING n")
        .AddParameter(Parameter("@n", 1))
        .FetchCollection([](DataReader&) -> Sql::Entities {
          // Throws while the insert's returned row is being read, after the server has taken the
          // insert.
          throw std::runtime_error("boom");
        });
    EXPECT_THROW(co_await sql.ExecuteAsync(), std::runtime_error);
    Messages log = h.messages();
    EXPECT_EQ(log.at(log.size() - 2), "Exception");
    // The callback's failure rolled the insert back.
    EXPECT_EQ(co_await h.Count(), "0");

    // A server error inside a transaction, then the one connection again.
    Sql failing = h.Unit(true);
    failing.Command("SELECT 1 / @zero").AddParameter(Parameter("@zero", 0));
    EXPECT_THROW(co_await failing.ExecuteAsync(), pg::ServerError);
    pg::PoolStatistics statistics = h.db().Statistics();
    // After a server error inside a transaction, the reset leaves the connection idle in the pool
    // instead of closed.
    EXPECT_EQ(statistics.in_use, 0);
    EXPECT_EQ(statistics.idle, 1);
    auto rows = co_await h.Rows("SELECT 5");
    EXPECT_EQ(rows, (std::vector<Messages>{{"5"}}));
    co_await h.Drop();
  });
}

TEST(SqlPgTest, FetchesReadResultSetsInOrder) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    std::vector<std::string> seen_by_action;
    Sql sql = h.Unit(false);
    // Two queries, two result sets; the DO between them gives none.
    sql.Command(
           "SELECT 1 AS n UNION ALL SELECT 2; DO $$ BEGIN END $$; "
           "SELECT 'two' AS w")
        .FetchCollection([](DataReader& r) {
          Sql::Entities out;
          while (r.Read())
            out.push_back(std::make_shared<Number>(r.GetInt32(0)));
          return out;
        })
        .FetchCollection([&](DataReader& r) {
          while (r.Read())
            seen_by_action.push_back(r.GetString(r.ColumnIndex("w")));
        })
        .FetchCollection([&](DataReader& r) {
          // Beyond the result sets: no rows.
          EXPECT_FALSE(r.Read());
        });
    // With parameters, this command's collection becomes result entry 1.
    sql.Command("SELECT @w AS w")
        .AddParameter(Parameter("@w", "three"s, ParameterType::kText))
        .FetchCollection([](DataReader& r) {
          Sql::Entities out;
          while (r.Read())
            out.push_back(std::make_shared<Word>(r.GetString(0)));
          return out;
        });
    co_await sql.ExecuteAsync();
    auto numbers = sql.GetCollection<Number>(0);
    CO_ASSERT_TRUE(numbers.size() == 2u);
    EXPECT_EQ(numbers[0]->value, 1);
    EXPECT_EQ(numbers[1]->value, 2);
    // Entry 0 holds only Number entities, so asking it for Word gives nothing.
    EXPECT_TRUE(sql.GetCollection<Word>(0).empty());
    EXPECT_EQ(seen_by_action, (Messages{"two"}));
    // The row action took no index: the second collection is number 1.
    auto words = sql.GetCollection<Word>(1);
    CO_ASSERT_TRUE(words.size() == 1u);
    EXPECT_EQ(words[0]->value, "three");
    // Only two collection entries exist, so index 2 throws.
    EXPECT_THROW(sql.GetCollection<Word>(2), std::out_of_range);
  });
}

TEST(SqlPgTest, ACommandWithParametersHoldsSeveralStatements) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    for (bool transaction : {true, false}) {
      SCOPED_TRACE(transaction);
      Sql sql = h.Unit(transaction);
      // Each statement is sent with the parameters it names; the ";" in the
      // literal ends nothing.
      sql.Command("SELECT @n + 1 AS n, ';' AS s; SELECT @w || @n::text AS w;")
          .AddParameter(Parameter("@n", 41))
          .AddParameter(Parameter("@w", "x"s, ParameterType::kText))
          .FetchCollection([](DataReader& r) {
            Sql::Entities out;
            while (r.Read()) {
              EXPECT_EQ(r.GetString(1), ";");
              out.push_back(std::make_shared<Number>(r.GetInt32(0)));
            }
            return out;
          })
          .FetchCollection([](DataReader& r) {
            Sql::Entities out;
            while (r.Read())
              out.push_back(std::make_shared<Word>(r.GetString(0)));
            return out;
          });
      co_await sql.ExecuteAsync();
      auto numbers = sql.GetCollection<Number>(0);
      CO_ASSERT_TRUE(numbers.size() == 1u);
      EXPECT_EQ(numbers[0]->value, 42);
      auto words = sql.GetCollection<Word>(1);
      CO_ASSERT_TRUE(words.size() == 1u);
      EXPECT_EQ(words[0]->value, "x41");
    }
  });
}

TEST(SqlPgTest, TypedParametersTravelAndReadBack) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    // 07:08:09.123456 UTC, the instant the comparison in the last column writes at +02.
    const TimestampTz instant =
        std::chrono::sys_days(std::chrono::year(2024) / 5 / 6) + 7h + 8min +
        9s + 123456us;
    const Uuid id = Uuid::NewV7();
    Sql sql = h.Unit(true);
    // Each value goes out typed and comes back through the reader. The last column checks that the
    // timestamptz kept its instant.
    sql.Command(
           "SELECT @i, @d, @b, @t, @u, @tz, @ts, @j, @jb, @ia, @ta, @ua, "
           "pg_typeof(@jb)::text, @tz = '2024-05-06 09:08:09.123456+02'")
        .AddParameters({
            Parameter("@i", -5),
            Parameter("@d", 2.5),
            Parameter("@b", true),
            Parameter("@t", "a'b\"c\\d"s, ParameterType::kText),
            Parameter("@u", id),
            Parameter("@tz", instant),
            Parameter("@ts", Timestamp(instant.time_since_epoch()),
                      ParameterType::kTimestamp),
            Parameter("@j", json::Parse(R"({"b":1,"a":[true,null]})"),
                      ParameterType::kJson),
            Parameter("@jb", json::Parse(R"({"b":1,"a":2})"),
                      ParameterType::kJsonb),
            Parameter("@ia", std::vector<std::int32_t>{1, 2},
                      ParameterType::kInteger | ParameterType::kArray),
            Parameter("@ta", std::vector<std::string>{"x,y", "\"q\"", "NULL"},
                      ParameterType::kText | ParameterType::kArray),
            Parameter("@ua", std::vector<Uuid>{id},
                      ParameterType::kUuid | ParameterType::kArray),
        })
        .FetchCollection([&](DataReader& r) {
          EXPECT_TRUE(r.Read());
          EXPECT_EQ(r.GetInt32(0), -5);
          EXPECT_EQ(r.GetDouble(1), 2.5);
          EXPECT_TRUE(r.GetBool(2));
          EXPECT_EQ(r.GetString(3), "a'b\"c\\d");
          EXPECT_EQ(r.GetUuid(4), id);
          EXPECT_EQ(r.GetTimestamp(5), instant);
          EXPECT_EQ(r.GetTimestamp(6), instant);
          EXPECT_EQ(r.GetJson(7), json::Parse(R"({"b":1,"a":[true,null]})"));
          // jsonb returns its own rendering, keys sorted and spaced, while the json column keeps
          // its text and is compared as a parsed value.
          EXPECT_EQ(r.GetString(8), R"({"a": 2, "b": 1})");
          EXPECT_EQ(r.GetString(9), "{1,2}");
          // Array elements holding commas, quotes or the word NULL come back quoted.
          EXPECT_EQ(r.GetString(10), R"({"x,y","\"q\"","NULL"})");
          EXPECT_EQ(r.GetString(11), "{" + id.ToString() + "}");
          EXPECT_EQ(r.GetString(12), "jsonb");
          EXPECT_TRUE(r.GetBool(13));
          // Reading a text column as an integer throws in the reader.
          EXPECT_THROW(r.GetInt32(3), std::invalid_argument);
          EXPECT_FALSE(r.Read());
        });
    co_await sql.ExecuteAsync();
  });
}

TEST(SqlPgTest, EmptyBulkFailsAtTheDatabase) {
  RunAsync([]() -> asio::awaitable<void> {
    Harness h(co_await asio::this_coro::executor);
    Sql sql = h.Unit(true);
    // An empty supplier leaves the tuple out and adds no parameter. The command then goes alone as
    // simple text, after a BEGIN of its own.
    sql.Command("INSERT INTO nowhere (a) VALUES (@a)")
        .AddParameterCollectionInsertBulk(
            [] { return std::vector<std::vector<Parameter>>{}; });
    // The text ends at "VALUES ", so the server rejects the statement. The label shows the failure
    // came from the server.
    EXPECT_EQ(sql.CommandText(0), "INSERT INTO nowhere (a) VALUES ");
    EXPECT_THROW(co_await sql.ExecuteAsync(), pg::ServerError);
    Messages log = h.messages();
    EXPECT_EQ(log.at(log.size() - 2), "PostgresException");
  });
}

TEST(SqlPgTest, TimedOutOrCancelledUnitTakesNoConnection) {
  RunAsync([]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    // One connection and a short pool timeout.
    Harness h(co_await asio::this_coro::executor,
              "Maximum Pool Size=1;Timeout=1");
    {
      // Holding the only connection makes the unit's open time out.
      pg::PooledConnection held = co_await h.db().OpenConnectionAsync();
      Sql sql = h.Unit(true);
      sql.Command("SELECT 1");
      EXPECT_THROW(co_await sql.ExecuteAsync(), pg::PoolTimeoutError);
      // The open failed, so neither "Connection opened." nor a begin line appears.
      EXPECT_EQ(h.messages(),
                (Messages{"BEGIN ExecuteAsync", "Opening connection...",
                          "Exception", "END ExecuteAsync"}));
    }
    Sql slow = h.Unit(true);
    slow.Command("SELECT pg_sleep(@s)").AddParameter(Parameter("@s", 5.0));
    // The sleep wins the race and the unit is cancelled in the middle of its statement.
    auto winner = co_await (slow.ExecuteAsync() || Sleep(100ms));
    EXPECT_EQ(winner.index(), 1u);
    pg::PoolStatistics statistics = h.db().Statistics();
    // The cancelled unit neither holds nor waits for a connection, and the pool of one still
    // serves the next query.
    EXPECT_EQ(statistics.in_use, 0);
    EXPECT_EQ(statistics.waiting, 0);
    auto rows = co_await h.Rows("SELECT 7");
    EXPECT_EQ(rows, (std::vector<Messages>{{"7"}}));
  });
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::database

#include "infrastructure/migration/migration_upgrader.hpp"

#include <libpq-fe.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <utility>

#include "infrastructure/migration/migration_sql_splitter.hpp"
#include "platform/pg/connection_string.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

constexpr Oid kVarcharOid = 1043;
constexpr Oid kTimestampOid = 1114;

struct ConnectionCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultClearer>;

// A failure the server or libpq reported; the message is what the caller
// gets as the upgrade's error.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string TrimEnd(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// "SQLSTATE: message" for a server error, libpq's own text otherwise.
std::string ErrorText(PGconn* conn, const PGresult* result) {
  if (result != nullptr) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (state != nullptr && primary != nullptr)
      return std::string(state) + ": " + primary;
    const char* message = PQresultErrorMessage(result);
    if (message != nullptr && *message != '\0') return TrimEnd(message);
  }
  return TrimEnd(PQerrorMessage(conn));
}

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Local time as a timestamp literal, to the microsecond.
std::string LocalTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          now.time_since_epoch())
                          .count() %
                      1000000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%06lld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(micros));
  return buffer;
}

// One statement with text parameters; throws DatabaseError unless it
// succeeds. The extended protocol refuses a text holding two statements, so
// every statement really is its own implicit transaction.
Result Execute(PGconn* conn, const std::string& sql,
               const std::vector<Oid>& types = {},
               const std::vector<std::string>& values = {}) {
  std::vector<const char*> pointers;
  for (const auto& v : values) pointers.push_back(v.c_str());
  Result result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()),
                             types.empty() ? nullptr : types.data(),
                             pointers.empty() ? nullptr : pointers.data(),
                             nullptr, nullptr, 0));
  const ExecStatusType status =
      result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
      status != PGRES_EMPTY_QUERY) {
    throw DatabaseError(ErrorText(conn, result.get()));
  }
  return result;
}

// Called by libpq: nothing may unwind through it.
void LogNotice(void* arg, const PGresult* result) noexcept {
  try {
    const auto* logger = static_cast<const logging::Logger*>(arg);
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    logger->Information(
        "{Severity}: {Message}", severity ? severity : "NOTICE",
        primary ? primary : TrimEnd(PQresultErrorMessage(result)));
  } catch (...) {
    // A notice that cannot be logged is dropped.
  }
}

Connection Connect(const std::string& connection_string,
                   const logging::Logger& logger) {
  const pg::LibpqKeywordArrays arrays(
      pg::ConnectionString::Parse(connection_string).LibpqParams());
  Connection conn(PQconnectdbParams(arrays.keywords(), arrays.values(), 0));
  if (!conn)
    throw DatabaseError("out of memory while connecting to the database");
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw DatabaseError(ErrorText(conn.get(), nullptr));
  PQsetNoticeReceiver(conn.get(), LogNotice,
                      const_cast<logging::Logger*>(&logger));
  return conn;
}

}  // namespace

DatabaseUpgrader::DatabaseUpgrader(
    std::string connection_string,
    std::vector<std::unique_ptr<ScriptProvider>> providers,
    std::string journal_table, logging::Logger logger, std::ostream& console)
    : connection_string_(std::move(connection_string)),
      providers_(std::move(providers)),
      journal_table_(std::move(journal_table)),
      logger_(std::move(logger)),
      console_(console) {}

std::vector<SqlScript> DatabaseUpgrader::GetDiscoveredScripts() const {
  std::vector<SqlScript> scripts;
  for (const auto& provider : providers_) {
    for (auto& script : provider->GetScripts())
      scripts.push_back(std::move(script));
  }
  return scripts;
}

UpgradeOutcome DatabaseUpgrader::PerformUpgrade() {
  const std::string journal = QuoteIdentifier(journal_table_);
  std::string running;
  try {
    console_ << "Beginning database upgrade" << std::endl;
    Connection conn = Connect(connection_string_, logger_);

    console_ << "Checking whether journal table exists" << std::endl;
    Result exists =
        Execute(conn.get(),
                "SELECT 1 FROM information_schema.tables WHERE table_name = $1",
                {kVarcharOid}, {journal_table_});
    if (PQntuples(exists.get()) == 0) {
      console_ << "Journal table does not exist; creating the " << journal
               << " table" << std::endl;
      Execute(conn.get(), "CREATE TABLE " + journal +
                              " (schemaversionsid serial NOT NULL, "
                              "scriptname character varying(255) NOT NULL, "
                              "applied timestamp without time zone NOT NULL, "
                              "CONSTRAINT " +
                              QuoteIdentifier("PK_" + journal_table_ + "_Id") +
                              " PRIMARY KEY (schemaversionsid))");
    }

    console_ << "Fetching list of already executed scripts" << std::endl;
    std::set<std::string> applied;
    Result rows = Execute(conn.get(), "SELECT scriptname FROM " + journal);
    for (int i = 0; i < PQntuples(rows.get()); ++i)
      applied.insert(PQgetvalue(rows.get(), i, 0));

    std::vector<SqlScript> scripts = GetDiscoveredScripts();
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const SqlScript& a, const SqlScript& b) {
                       if (a.options.run_group != b.options.run_group) {
                         return a.options.run_group < b.options.run_group;
                       }
                       return a.name < b.name;
                     });
    std::erase_if(scripts, [&](const SqlScript& s) {
      return s.options.type == ScriptType::kRunOnce && applied.contains(s.name);
    });
    if (scripts.empty())
      console_ << "No new scripts need to be executed" << std::endl;

    for (const SqlScript& script : scripts) {
      running = script.name;
      console_ << "Executing Database Server script '" << script.name << "'"
               << std::endl;
      for (const std::string& statement : SplitSqlStatements(script.contents)) {
        Execute(conn.get(), statement);
      }
      if (script.options.type == ScriptType::kRunOnce) {
        Execute(
            conn.get(),
            "INSERT INTO " + journal + " (scriptname, applied) VALUES ($1, $2)",
            {kVarcharOid, kTimestampOid}, {script.name, LocalTimestamp()});
      }
      if (on_executed_) on_executed_(script);
      running.clear();
    }
    console_ << "Upgrade successful" << std::endl;
    return {true, {}, {}};
  } catch (const std::exception& e) {
    console_ << "Upgrade failed due to an unexpected exception:" << std::endl
             << e.what() << std::endl;
    return {false, e.what(), running};
  }
}

}  // namespace quorvex::infrastructure::migrations

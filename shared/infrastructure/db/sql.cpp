/*
 * Collects SQL commands with their parameters and fetches, then runs them all on one pooled
 * connection, in a transaction or not. Command appends a record and makes it current, and the Add
 * and Fetch calls attach to that record, so they must follow a Command. Bulk expansion rewrites
 * the current command's text once and records where each renamed placeholder sits. ExecuteAsync
 * binds every command, opens the connection, begins, hands the commands to RunCommands, and
 * commits. Each command's results then go to its fetches, and collection fetches fill results_,
 * which ResultAt reads.
 */
#include "shared/infrastructure/db/sql.hpp"

#include <algorithm>
#include <exception>
#include <string_view>

#include "platform/pg/error.hpp"
#include "shared/infrastructure/db/values_tuple.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

const std::string kCommit = "COMMIT";

// Tells a server error from any other failure only to choose the Error log label; any other
// exception type gives false. Run calls it only with a non-null failure.
bool IsServerError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const pg::ServerError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

Sql::Sql(DbContext& context, logging::Logger logger, bool use_transaction,
         IsolationLevel isolation_level)
    : context_(context),
      logger_(std::move(logger)),
      use_transaction_(use_transaction),
      isolation_level_(isolation_level) {}

Sql Sql::ForRead(DbContext& context, logging::Logger logger) {
  return Sql(context, std::move(logger), false, IsolationLevel::kReadCommitted);
}

Sql Sql::ForWrite(DbContext& context, logging::Logger logger) {
  return Sql(context, std::move(logger), true, IsolationLevel::kReadCommitted);
}

Sql& Sql::Command(std::string text) {
  CommandRecord record;
  // Records are only appended, so current_ always holds the last record's position and each
  // position equals its index: the first command gets position 0 (current_ is -1 before it), and
  // Current relies on this to index commands_.
  record.position = current_ + 1;
  record.text = std::move(text);
  commands_.push_back(std::move(record));
  current_ = commands_.back().position;
  return *this;
}

Sql::CommandRecord& Sql::Current() {
  if (current_ < 0) {
    throw std::out_of_range("The unit of work has no command yet.");
  }
  return commands_[current_];
}

Sql& Sql::AddParameter(Parameter parameter) {
  Current().parameters.push_back(std::move(parameter));
  return *this;
}

// The parameters are appended in their given order after any the command already has.
Sql& Sql::AddParameters(std::vector<Parameter> parameters) {
  CommandRecord& command = Current();
  for (Parameter& parameter : parameters) {
    command.parameters.push_back(std::move(parameter));
  }
  return *this;
}

Sql& Sql::AddFetch(Fetch fetch) {
  Current().fetches.push_back(std::move(fetch));
  return *this;
}

Sql& Sql::AddParameterCollectionInsertBulk(const RowsSupplier& supplier) {
  CommandRecord& command = Current();
  // The command's position, used only in the error messages.
  std::string number = std::to_string(command.position);
  // The first expansion replaced the tuple text, so a second one has nothing of its own to work on
  // and is refused.
  if (command.expanded) {
    throw std::invalid_argument("Command " + number +
                                " has had its VALUES tuple expanded already.");
  }
  std::optional<std::string_view> found = GetValuesFromInsert(command.text);
  if (!found) {
    throw std::invalid_argument("Command " + number +
                                " has no VALUES tuple to expand.");
  }
  // Copied because the view points into command.text, which is searched below and then replaced.
  const std::string tuple(*found);
  // The tuple's items in order, for example "@a", "@b" and "now()" for "(@a, @b, now())".
  const std::vector<std::string> items = GetParameters(tuple);
  // The supplier's rows are local copies: renaming them and throwing on a missing name leave the
  // command untouched.
  std::vector<std::vector<Parameter>> rows = supplier();

  // The rows' tuples, with their placeholders' offsets relative to them.
  std::string joined;
  std::vector<PositionalPlaceholder> relative;
  std::vector<Parameter> added;
  // The new parameters are numbered after the ones the command already has, so existing parameters
  // keep their indices.
  const std::size_t base = command.parameters.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += '(';
    // Items match the names the row was given, not the renamed ones: with
    // "@key" and "@key1" in one tuple, "@key1" of row 1 is not the renamed
    // "@key" of that row. A name given twice in the tuple binds twice.
    std::vector<Parameter>& row = rows[i];
    std::vector<std::string> given;
    for (const Parameter& p : row) given.push_back(p.name);
    // For each parameter of the row, the index it got in the command's final list, once an item
    // first names it.
    std::vector<std::optional<std::size_t>> taken(row.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k > 0) joined += ',';
      const std::string& item = items[k];
      // Items that are not placeholders, such as "now()", are copied as they are into every row.
      if (item.empty() || item.front() != '@') {
        joined += item;
        continue;
      }
      auto match = std::find(given.begin(), given.end(), item);
      if (match == given.end()) {
        throw std::invalid_argument("Row " + std::to_string(i) +
                                    " of the bulk rows of command " + number +
                                    " has no parameter " + item + ".");
      }
      std::size_t index = static_cast<std::size_t>(match - given.begin());
      // A name used twice in the tuple reuses the parameter it got first and adds only a second
      // placeholder.
      if (!taken[index]) {
        // Row 1's "@a" becomes "@a1". In the added list, parameters follow the tuple's order and
        // not the row's: with the tuple (@a, @b) the list is @a0, @b0, @a1, @b1.
        row[index].name += std::to_string(i);
        taken[index] = base + added.size();
        added.push_back(row[index]);
      }
      // Offset within joined, length of the renamed name, and parameter index. Binding by place
      // lets "@key10" of row 0 and "@key" renamed in row 10 keep their own values even though
      // their text is the same.
      relative.push_back(
          {joined.size(), row[index].name.size(), *taken[index]});
      joined += row[index].name;
    }
    joined += ')';
  }

  std::string text;
  std::vector<PositionalPlaceholder> placeholders;
  std::size_t pos = 0;
  // Replaces every occurrence of the tuple text and shifts the relative offsets by the length
  // already written. For the tuple "(@a)" at offset 30 of the text, a placeholder at offset 1 of
  // joined lands at offset 31.
  for (std::size_t at = command.text.find(tuple); at != std::string::npos;
       at = command.text.find(tuple, pos)) {
    text.append(command.text, pos, at - pos);
    for (const PositionalPlaceholder& p : relative) {
      placeholders.push_back({text.size() + p.offset, p.length, p.parameter});
    }
    text += joined;
    pos = at + tuple.size();
  }
  // With no rows, joined is empty and the text ends at "VALUES ", which the server then rejects.
  text.append(command.text, pos);

  // Nothing is stored until every check has passed, so a throw above leaves the command as it was.
  command.text = std::move(text);
  command.placeholders = std::move(placeholders);
  for (Parameter& parameter : added) {
    command.parameters.push_back(std::move(parameter));
  }
  command.expanded = true;
  return *this;
}

boost::asio::awaitable<void> Sql::ExecuteAsync() { co_await Run(nullptr); }

boost::asio::awaitable<void> Sql::ExecuteAsync(ConnectionAction action) {
  // The pointer stays valid because action lives in this coroutine's frame until Run completes.
  co_await Run(&action);
}

const Sql::Entities& Sql::ResultAt(std::size_t index) const {
  if (index >= results_.size()) {
    throw std::out_of_range("The unit of work has no result " +
                            std::to_string(index) + ".");
  }
  return results_[index];
}

std::string Sql::BeginText() const {
  // Any value not listed gets READ COMMITTED.
  switch (isolation_level_) {
    case IsolationLevel::kReadUncommitted:
      return "BEGIN ISOLATION LEVEL READ UNCOMMITTED";
    case IsolationLevel::kRepeatableRead:
      return "BEGIN ISOLATION LEVEL REPEATABLE READ";
    case IsolationLevel::kSerializable:
      return "BEGIN ISOLATION LEVEL SERIALIZABLE";
    case IsolationLevel::kReadCommitted:
      break;
  }
  return "BEGIN ISOLATION LEVEL READ COMMITTED";
}

void Sql::Debug(std::string_view text, std::source_location location) const {
  logger_.WriteText(logging::Level::kDebug, text, location);
}

void Sql::DebugCommand(const CommandRecord& command,
                       std::source_location location) const {
  // The message is produced by a lambda that holds the record by reference, not concatenated here.
  logger_.WriteDeferred(
      logging::Level::kDebug,
      [&command] { return "Executing Command: " + command.text; }, location);
}

boost::asio::awaitable<void> Sql::Run(const ConnectionAction* action) {
  Debug("BEGIN ExecuteAsync");
  // The failure is kept rather than handled inside the catch, because a catch handler cannot
  // contain co_await and the reset below must await.
  std::exception_ptr failure;
  // Declared outside the try so that the failure path can still reset and give back a connection
  // that was opened.
  pg::PooledConnection lease;
  try {
    // Placeholders are bound before anything is opened or sent, so a
    // command that cannot be bound runs nothing.
    std::vector<std::optional<std::vector<pg::Query>>> queries;
    // With an action, no command is bound and queries stays empty.
    if (action == nullptr) {
      for (const CommandRecord& command : commands_) {
        // No parameters: the command goes by the simple protocol as one text, marked by an empty
        // optional.
        if (command.parameters.empty()) {
          queries.emplace_back();
        } else {
          // Binding can throw, for example std::invalid_argument for a name given twice. It then
          // fails before any connection is opened, so the log shows only the begin, the label and
          // the end.
          queries.push_back(BindStatements(command.text, command.parameters,
                                           command.placeholders));
        }
      }
    }
    Debug("Opening connection...");
    lease = co_await context_.OpenConnectionAsync();
    Debug("Connection opened.");
    bool begin_pending = false;
    if (use_transaction_) {
      Debug("Beginning transaction...");
      // The BEGIN rides with the first pipeline only when the first command has parameters.
      // Otherwise, and for an action or an empty unit, it is sent alone here.
      if (!queries.empty() && queries.front()) {
        begin_pending = true;  // sent with the first pipeline
      } else {
        co_await lease->ExecuteAsync(BeginText());
        Debug("Transaction begun.");
      }
    } else {
      Debug("Executing code without transaction...");
    }
    if (action != nullptr) {
      co_await (*action)(*lease);
    } else {
      co_await RunCommands(*lease, queries, begin_pending);
    }
    if (use_transaction_) {
      Debug("Committing transaction...");
      std::vector<pg::Result> results = co_await lease->ExecuteAsync(kCommit);
      // COMMIT of a transaction the server has aborted answers ROLLBACK.
      if (results.empty() || results.front().CommandTag() != "COMMIT") {
        throw std::runtime_error(
            "The database server rolled the transaction back instead of "
            "committing it.");
      }
      Debug("Transaction committed.");
    } else {
      Debug("Code executed.");
    }
    // On success the connection goes back to the pool as it is.
    lease.Release();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (lease) {
      try {
        // Runs on every failure that came after the connection was opened, including ones thrown
        // by fetch callbacks.
        co_await lease->ResetAsync();
      } catch (...) {
        // Cancelled: the connection is then broken and will be closed.
      }
      lease.Release();
    }
    // The exception itself goes with the event, and the label is the event's message.
    logger_.Error(logging::FailureArg(failure),
                  IsServerError(failure) ? "PostgresException" : "Exception");
  }
  Debug("END ExecuteAsync");
  // The original exception is rethrown, not a copy or a wrapper.
  if (failure) std::rethrow_exception(failure);
}

// The queries are indexed like commands_. Commands without parameters run one by one as simple
// text, and so do all commands outside a transaction. Inside one, each run of consecutive commands
// with parameters goes out as one pipeline.
boost::asio::awaitable<void> Sql::RunCommands(
    pg::Connection& connection,
    std::vector<std::optional<std::vector<pg::Query>>>& queries,
    bool begin_pending) {
  std::size_t i = 0;
  while (i < commands_.size()) {
    const CommandRecord& command = commands_[i];
    if (!queries[i]) {
      DebugCommand(command);
      std::vector<pg::Result> results =
          co_await connection.ExecuteAsync(command.text);
      RunFetches(command, results);
      ++i;
      continue;
    }
    if (!use_transaction_) {
      // One at a time: a pipeline runs as one implicit transaction (a
      // failure would undo the commands before it), and with a sync after
      // each command the ones after a failure would still run.
      DebugCommand(command);
      std::vector<pg::Result> results;
      for (const pg::Query& statement : *queries[i]) {
        // A failing statement throws here, so no later statement or command is sent.
        results.push_back(co_await connection.ExecuteAsync(statement));
      }
      RunFetches(command, results);
      ++i;
      continue;
    }
    // Every line is written before the pipeline goes out, so a command that
    // waits (on a lock, say) shows in the log while it waits. The BEGIN
    // leads the pipeline: the server has begun the transaction before any
    // of its commands runs, so it is reported begun here.
    std::size_t end = i;
    std::vector<pg::Query> batch;
    if (begin_pending) {
      batch.push_back(pg::Query{BeginText(), {}, {}});
      Debug("Transaction begun.");
    }
    while (end < commands_.size() && queries[end]) {
      DebugCommand(commands_[end]);
      for (pg::Query& statement : *queries[end]) {
        // Statements are moved out, which leaves each inner vector's size intact for the count
        // read below.
        batch.push_back(std::move(statement));
      }
      ++end;
    }
    pg::PipelineResult out = co_await connection.PipelineAsync(batch);
    std::size_t next = 0;
    if (begin_pending) {
      // No result even for the BEGIN means the pipeline failed at once.
      if (out.results.empty()) std::rethrow_exception(out.failure);
      // Only the first pipeline carries the BEGIN.
      begin_pending = false;
      next = 1;
    }
    for (; i < end; ++i) {
      std::vector<pg::Result> results;
      for (std::size_t k = 0; k < queries[i]->size(); ++k, ++next) {
        // Fewer results than statements means the pipeline stopped at a failure. Commands before
        // the failing one have already had their fetches run.
        if (next >= out.results.size()) std::rethrow_exception(out.failure);
        results.push_back(std::move(out.results[next]));
      }
      RunFetches(commands_[i], results);
    }
  }
}

void Sql::RunFetches(const CommandRecord& command,
                     const std::vector<pg::Result>& results) {
  // Only results for which HasRows holds count as result sets, so a statement like DO takes no
  // fetch's slot.
  std::vector<const pg::Result*> sets;
  for (const pg::Result& result : results) {
    if (result.HasRows()) sets.push_back(&result);
  }
  for (std::size_t j = 0; j < command.fetches.size(); ++j) {
    // A fetch beyond the result sets gets a reader over null, which reads no rows.
    DataReader reader(j < sets.size() ? sets[j] : nullptr);
    const Fetch& fetch = command.fetches[j];
    if (const auto* collection = std::get_if<CollectionCallback>(&fetch)) {
      // Only collection callbacks add an entry, so result indices count collection fetches alone,
      // not row actions.
      results_.push_back((*collection)(reader));
    } else {
      std::get<RowAction>(fetch)(reader);
    }
  }
}

}  // namespace quorvex::shared::infrastructure::database

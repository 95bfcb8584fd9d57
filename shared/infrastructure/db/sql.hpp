#pragma once

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/logging/logger.hpp"
#include "platform/pg/connection.hpp"
#include "shared/domain/entity.hpp"
#include "shared/infrastructure/db/data_reader.hpp"
#include "shared/infrastructure/db/db_context.hpp"
#include "shared/infrastructure/db/parameter.hpp"
#include "shared/infrastructure/db/placeholders.hpp"

namespace quorvex::shared::infrastructure::database {

enum class IsolationLevel : std::uint8_t {
  kReadUncommitted,
  kReadCommitted,
  kRepeatableRead,
  kSerializable,
};

// A unit of work: an ordered list of SQL commands with typed parameters and
// row callbacks, run on one pooled connection, optionally in one
// transaction, by one ExecuteAsync. Owned by the operation that creates it
// and never shared; the DbContext must outlive it. Callbacks run one after
// the other on that operation.
//
// Commands are written with "@name" placeholders and sent with "$n" ones,
// each occurrence bound to its own parameter (see BindPlaceholders). A
// command without parameters goes by the simple protocol; a command with
// parameters is cut into its statements, each sent by the extended protocol
// with the parameters it names (see BindStatements), so either may hold
// several statements. Inside a transaction consecutive statements with
// parameters travel as one pipeline (with the BEGIN when they come first),
// so the unit costs one round trip for them plus one for the COMMIT.
//
// Logs at Debug: "BEGIN ExecuteAsync", "Opening connection...",
// "Connection opened.", then "Beginning transaction..." and "Transaction
// begun." or "Executing code without transaction...", "Executing Command: "
// with each command's text before the command is sent (for a pipeline, all
// of its commands before it goes out, "Transaction begun." first when the
// BEGIN leads it), "Committing transaction..." and "Transaction
// committed." or "Code executed.", and last "END ExecuteAsync". A failure
// rolls the transaction back, gives the connection back (closed unless it
// is idle again), is logged at Error as "PostgresException" when the server
// reported it and "Exception" otherwise, and is rethrown unchanged after
// "END ExecuteAsync". Parameter values are never logged.
class Sql {
 public:
  using Entities =
      std::vector<std::shared_ptr<shared::domains::entities::IEntity>>;
  // Reads the rows of its result set and returns the entities made of them;
  // they become the next entry of the result list.
  using CollectionCallback = std::function<Entities(DataReader&)>;
  // Reads the rows and records what it needs in state of its own.
  using RowAction = std::function<void(DataReader&)>;
  // Runs on the open connection inside the frame (and the transaction).
  using ConnectionAction =
      std::function<boost::asio::awaitable<void>(pg::Connection&)>;
  using RowsSupplier = std::function<std::vector<std::vector<Parameter>>()>;

  // Opens nothing. The repositories open their units through ForRead and
  // ForWrite below.
  Sql(DbContext& context, logging::Logger logger, bool use_transaction,
      IsolationLevel isolation_level);
  // A unit of reads: its commands run without a transaction.
  static Sql ForRead(DbContext& context, logging::Logger logger);
  // A unit of writes: its commands run in one read-committed transaction.
  static Sql ForWrite(DbContext& context, logging::Logger logger);
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;

  // Appends a command and makes it current.
  Sql& Command(std::string text);

  // The following apply to the current command and throw std::out_of_range
  // before the first Command.
  Sql& AddParameter(Parameter parameter);
  Sql& AddParameters(std::vector<Parameter> parameters);
  // Each fetch consumes the next result set of the command (a statement that
  // returns no rows gives none); a fetch beyond them reads no rows. A
  // callback returning Entities is a collection callback, one returning
  // nothing a row action.
  template <class Callback>
  requires std::invocable<Callback&, DataReader&> Sql& FetchCollection(
      Callback&& callback) {
    if constexpr (std::is_void_v<
                      std::invoke_result_t<Callback&, DataReader&>>) {
      return AddFetch(RowAction(std::forward<Callback>(callback)));
    } else {
      return AddFetch(CollectionCallback(std::forward<Callback>(callback)));
    }
  }
  // Repeats the command's VALUES tuple once per row returned by `supplier`:
  // each "@name" item takes the row's first parameter given that name,
  // renamed with the row's index appended ("@a" of row 1 becomes "@a1") and
  // bound by its place, so renamed names that look alike never swap values;
  // other items are copied. Every occurrence of the tuple text is replaced.
  // Throws std::invalid_argument when the text has no VALUES tuple, a row lacks
  // a parameter the tuple names, or the command was expanded already; the
  // command is then unchanged.
  Sql& AddParameterCollectionInsertBulk(const RowsSupplier& supplier);

  // Runs every command in order.
  boost::asio::awaitable<void> ExecuteAsync();
  // Runs `action` in the same frame instead of the commands.
  boost::asio::awaitable<void> ExecuteAsync(ConnectionAction action);

  // The text (after any bulk expansion) and the parameters of command
  // `position`, as they will be sent. Throw std::out_of_range.
  const std::string& CommandText(std::size_t position) const {
    return commands_.at(position).text;
  }
  const std::vector<Parameter>& CommandParameters(std::size_t position) const {
    return commands_.at(position).parameters;
  }

  // The entities of result-list entry `index` (one per collection fetch
  // that ran, in order) that are of type T, in order. Throws
  // std::out_of_range beyond the list.
  template <class T>
  std::vector<std::shared_ptr<T>> GetCollection(std::size_t index) const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& entity : ResultAt(index)) {
      if (auto typed = std::dynamic_pointer_cast<T>(entity)) {
        out.push_back(std::move(typed));
      }
    }
    return out;
  }

 private:
  using Fetch = std::variant<CollectionCallback, RowAction>;

  struct CommandRecord {
    int position = 0;
    std::string text;
    std::vector<Parameter> parameters;
    std::vector<Fetch> fetches;
    // The placeholders the bulk expansion wrote, by offset.
    std::vector<PositionalPlaceholder> placeholders;
    bool expanded = false;
  };

  Sql& AddFetch(Fetch fetch);
  CommandRecord& Current();
  const Entities& ResultAt(std::size_t index) const;

  boost::asio::awaitable<void> Run(const ConnectionAction* action);
  boost::asio::awaitable<void> RunCommands(
      pg::Connection& connection,
      std::vector<std::optional<std::vector<pg::Query>>>& queries,
      bool begin_pending);
  void RunFetches(const CommandRecord& command,
                  const std::vector<pg::Result>& results);
  std::string BeginText() const;
  // The caller's place, so that the log's caller information names the
  // step rather than these helpers.
  void Debug(std::string_view text, std::source_location location =
                                        std::source_location::current()) const;
  void DebugCommand(
      const CommandRecord& command,
      std::source_location location = std::source_location::current()) const;

  DbContext& context_;
  logging::Logger logger_;
  const bool use_transaction_;
  const IsolationLevel isolation_level_;
  std::vector<CommandRecord> commands_;
  int current_ = -1;
  std::vector<Entities> results_;
};

}  // namespace quorvex::shared::infrastructure::database

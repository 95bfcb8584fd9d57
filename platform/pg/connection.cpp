/*
 * Drives a libpq connection in non-blocking mode from Asio coroutines. Impl owns the PGconn and an
 * Asio descriptor that wraps libpq's socket. Every operation hands its output to libpq and flushes
 * it, waiting on the socket for writability or readability, then reads results as the socket
 * becomes readable. Connecting first resolves the host asynchronously, then polls PQconnectPoll
 * under an optional deadline, switches to non-blocking mode and runs the session setup. Each
 * command checks that the connection is usable and reports to the observer through
 * ObservedCommand; through BreakUnlessDone it marks the connection broken unless its whole answer
 * was read.
 */
#include "platform/pg/connection.hpp"

#include <libpq-fe.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/async/event_loop.hpp"
#include "platform/pg/error.hpp"
#include "platform/pg/libpq_text.hpp"

namespace asio = boost::asio;

namespace quorvex::pg {
namespace {

using detail::ErrorOf;
using detail::Trimmed;

using Clock = std::chrono::steady_clock;
using Descriptor = asio::posix::stream_descriptor;

// Run through ExecuteAsync straight after connecting; if it fails, the exception leaves
// ConnectAsync and the new connection is destroyed.
const std::string kSessionSetup =
    "SET TimeZone = 'UTC'; SET DateStyle = 'ISO, MDY'";
const std::string kRollback = "ROLLBACK";

// Rethrows to learn the exception's type; every caller passes a non-null error, since rethrowing a
// null exception_ptr is undefined.
bool IsConnectionError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectionError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Host names are resolved here, asynchronously, and handed to libpq as
// addresses: libpq would otherwise resolve them with a blocking call on the
// event-loop thread. Lists of hosts and socket paths are left to libpq.
asio::awaitable<void> ResolveHost(
    const ConnectionString& connection_string,
    std::vector<std::pair<std::string, std::string>>& params,
    const asio::any_io_executor& executor) {
  const std::string& host = connection_string.host();
  // Socket paths (starting with '/' or '@'), comma-separated lists and an empty host all go to
  // libpq unchanged.
  if (host.empty() || host.front() == '/' || host.front() == '@' ||
      host.find(',') != std::string::npos) {
    co_return;
  }
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  // A literal IPv4 or IPv6 address needs no lookup.
  if (!ec) co_return;
  asio::ip::tcp::resolver resolver(executor);
  // The resolver needs a service, so 5432 is used when the string names no port.
  std::string port = std::to_string(connection_string.port().value_or(5432));
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(
      host, port, asio::as_tuple(asio::use_awaitable));
  if (resolve_ec || endpoints.empty()) {
    throw ConnectionError("Could not resolve the database host \"" + host +
                          "\".");
  }
  std::string hosts;
  std::string addresses;
  for (const auto& entry : endpoints) {
    if (!hosts.empty()) {
      hosts += ',';
      addresses += ',';
    }
    hosts += host;
    addresses += entry.endpoint().address().to_string();
  }
  for (auto& [keyword, value] : params) {
    if (keyword == "host") value = hosts;
  }
  params.emplace_back("hostaddr", addresses);
}

}  // namespace

// Holds the session state that Connection's methods share; the broken flag it keeps is what
// CheckUsable and IsIdle consult.
struct Connection::Impl {
  explicit Impl(const asio::any_io_executor& executor)
      : socket(std::make_unique<Descriptor>(executor)),
        loop(async::LoopOf(executor)) {}
  // The descriptor is released before PQfinish so that libpq alone closes the fd; the Descriptor's
  // destructor then finds nothing to close.
  ~Impl() {
    Detach();
    if (conn != nullptr) PQfinish(conn);
  }

  // Marks the connection broken unless the operation reached its end.
  struct BreakUnlessDone {
    Impl& impl;
    bool done = false;
    // Runs with done still false on any throw, and also when cancellation destroys the coroutine
    // mid-wait, so a half-read answer always leaves the connection broken.
    ~BreakUnlessDone() {
      if (!done) impl.broken = true;
    }
  };

  // The socket may change while connecting, and libpq may reuse a closed
  // descriptor's number, so the socket is registered afresh each time.
  void Attach() {
    Detach();
    int fd = PQsocket(conn);
    // PQsocket gives -1 when there is no socket; the descriptor then stays unopened.
    if (fd >= 0) socket->assign(fd);
  }
  void Detach() {
    // release gives the fd back without closing it, because libpq owns it.
    if (socket->is_open()) socket->release();
  }

  [[noreturn]] void Break(std::string_view what) {
    broken = true;
    throw ConnectionError(std::string(what) + Trimmed(PQerrorMessage(conn)));
  }

  // broken is never cleared, so one earlier failure blocks every later command.
  void CheckUsable() const {
    if (broken || PQstatus(conn) != CONNECTION_OK) {
      throw ConnectionError("The database connection is broken.");
    }
  }

  // Decrypted bytes can wait inside OpenSSL while the socket reads empty.
  bool SslPending() const {
    if (PQsslInUse(conn) == 0) return false;
    auto* ssl = static_cast<SSL*>(PQsslStruct(conn, "OpenSSL"));
    return ssl != nullptr && SSL_pending(ssl) > 0;
  }

  // The socket wait and its timer complete on one strand, so neither
  // completes while the other's cancellation runs.
  asio::awaitable<void> Wait(Descriptor::wait_type type,
                             std::optional<Clock::time_point> deadline) {
    // With no Timeout set the wait has no timer.
    if (!deadline) {
      co_await socket->async_wait(type, asio::use_awaitable);
      co_return;
    }
    asio::steady_timer timer(socket->get_executor(), *deadline);
    auto strand = asio::make_strand(socket->get_executor());
    auto [order, wait_ec, timer_ec] =
        co_await asio::experimental::make_parallel_group(
            socket->async_wait(type,
                               asio::bind_executor(strand, asio::deferred)),
            timer.async_wait(asio::bind_executor(strand, asio::deferred)))
            .async_wait(asio::experimental::wait_for_one(),
                        asio::use_awaitable);
    // order[0] names the operation that finished first. The timer finishing first without an error
    // means the deadline passed; otherwise the socket wait's own result decides.
    if (order[0] == 1 && !timer_ec) {
      throw ConnectionError("Timed out connecting to the database server.");
    }
    if (wait_ec) throw boost::system::system_error(wait_ec);
  }

  asio::awaitable<void> Flush() {
    while (true) {
      // PQflush gives 0 when everything is sent, 1 when output remains and -1 on failure.
      int status = PQflush(conn);
      if (status == 0) co_return;
      if (status < 0) Break("Could not send to the database server: ");
      // While our output waits, the server may be waiting for us to read.
      auto strand = asio::make_strand(socket->get_executor());
      auto [order, write_ec, read_ec] =
          co_await asio::experimental::make_parallel_group(
              socket->async_wait(Descriptor::wait_write,
                                 asio::bind_executor(strand, asio::deferred)),
              socket->async_wait(Descriptor::wait_read,
                                 asio::bind_executor(strand, asio::deferred)))
              .async_wait(asio::experimental::wait_for_one(),
                          asio::use_awaitable);
      // Only the wait that completed first is judged; wait_for_one cancelled the other.
      boost::system::error_code first = order[0] == 0 ? write_ec : read_ec;
      if (first) throw boost::system::system_error(first);
      // Input is read whichever wait fired, so a server that blocks on sending can go on and
      // accept our output.
      if (PQconsumeInput(conn) == 0) {
        Break("The database connection broke: ");
      }
    }
  }

  // The next result of the current command; nullptr ends it. The caller
  // owns the result.
  asio::awaitable<PGresult*> NextResult() {
    // PQisBusy stays non-zero until a whole result is buffered; each pass reads whatever has
    // arrived.
    while (PQisBusy(conn) != 0) {
      if (!SslPending()) {
        co_await socket->async_wait(Descriptor::wait_read, asio::use_awaitable);
      }
      if (PQconsumeInput(conn) == 0) {
        Break("The database connection broke: ");
      }
    }
    // Null means the command's results are finished and libpq is ready for the next command.
    co_return PQgetResult(conn);
  }

  // Every result of the current command, and its first error.
  asio::awaitable<std::pair<std::vector<Result>, std::exception_ptr>>
  ReadAll() {
    std::vector<Result> results;
    std::exception_ptr error;
    // Results are read up to the closing null even after an error, so a server error leaves the
    // session idle.
    while (PGresult* raw = co_await NextResult()) {
      Result result(raw);
      switch (PQresultStatus(raw)) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
          results.push_back(std::move(result));
          break;
        case PGRES_EMPTY_QUERY:
          break;
        case PGRES_FATAL_ERROR:
          // Only the first error is kept and later thrown. A ServerError leaves the connection
          // usable, but when ErrorOf gives a ConnectionError the connection is marked broken.
          if (!error) {
            error = ErrorOf(raw);
            if (IsConnectionError(error)) broken = true;
          }
          break;
        // Throwing here leaves the rest of the answer unread, which is why broken is set first.
        default:
          // COPY and anything else this client does not speak.
          broken = true;
          throw ConnectionError(
              "The database server gave an answer this client does not "
              "handle.");
      }
    }
    co_return std::make_pair(std::move(results), std::move(error));
  }

  // Called before the observer starts and before anything is sent, so an invalid Query throws
  // without changing the connection.
  static void Validate(const Query& query) {
    if (query.types.size() != query.values.size()) {
      throw std::invalid_argument(
          "A query needs one type for every parameter value.");
    }
    // The protocol carries the parameter count in 16 bits.
    if (query.values.size() > 65535) {
      throw std::invalid_argument(
          "A command may carry at most 65535 parameters.");
    }
  }

  void Send(const Query& query) {
    std::vector<const char*> values;
    values.reserve(query.values.size());
    for (const auto& value : query.values) {
      // libpq sends a null pointer as SQL NULL.
      values.push_back(value ? value->c_str() : nullptr);
    }
    // No lengths or formats are passed, so values go as NUL-terminated text, and the final 0 asks
    // for text results.
    if (PQsendQueryParams(conn, query.text.c_str(),
                          static_cast<int>(values.size()), query.types.data(),
                          values.data(), nullptr, nullptr, 0) == 0) {
      Break("Could not send the command: ");
    }
  }

  // Replaced, not moved, when the connection changes loops: a descriptor
  // stays registered with the loop it was opened on.
  std::unique_ptr<Descriptor> socket;
  const asio::execution_context* loop;  // the socket's loop
  PGconn* conn = nullptr;
  bool broken = false;
  // Its address goes to libpq when connecting. Impl stays on the heap and never moves, so
  // SetNoticeHandler can replace the function in place.
  std::function<void(const Notice&)> notice_handler;
  // Each ObservedCommand refers to this member, so a replacement also reports the commands that
  // are still running.
  CommandObserver command_observer;
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() = default;

asio::awaitable<std::unique_ptr<Connection>> Connection::ConnectAsync(
    const ConnectionString& connection_string) {
  co_return co_await ConnectAsync(connection_string,
                                  co_await asio::this_coro::executor);
}

asio::awaitable<std::unique_ptr<Connection>> Connection::ConnectAsync(
    const ConnectionString& connection_string, asio::any_io_executor executor) {
  connection_string.RequireServer();
  // The deadline covers only the polling loop; resolving the host and the session setup are not
  // timed.
  std::optional<Clock::time_point> deadline;
  if (connection_string.timeout_seconds() > 0) {
    deadline = Clock::now() +
               std::chrono::seconds(connection_string.timeout_seconds());
  }
  auto params = connection_string.LibpqParams();
  co_await ResolveHost(connection_string, params, executor);
  const LibpqKeywordArrays arrays(std::move(params));

  auto impl = std::make_unique<Impl>(executor);
  // The final 0 stops libpq from expanding dbname into further parameters.
  impl->conn = PQconnectStartParams(arrays.keywords(), arrays.values(), 0);
  if (impl->conn == nullptr) {
    throw ConnectionError("Out of memory opening a database connection.");
  }
  // Registered before polling, so notices sent during the handshake also reach the handler.
  detail::ReceiveNotices(impl->conn, &impl->notice_handler);
  if (PQstatus(impl->conn) == CONNECTION_BAD) {
    impl->Break("Could not connect to the database server: ");
  }
  // Starting as WRITING makes the first pass wait for writability, which is what libpq expects
  // after PQconnectStartParams.
  PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
  while (poll != PGRES_POLLING_OK) {
    if (poll == PGRES_POLLING_FAILED) {
      impl->Break("Could not connect to the database server: ");
    }
    // Re-registered on every pass, then the wait goes in the direction PQconnectPoll last asked
    // for.
    impl->Attach();
    co_await impl->Wait(poll == PGRES_POLLING_READING ? Descriptor::wait_read
                                                      : Descriptor::wait_write,
                        deadline);
    poll = PQconnectPoll(impl->conn);
  }
  impl->Attach();
  // From here on, sends and flushes return without blocking, which Flush relies on.
  if (PQsetnonblocking(impl->conn, 1) != 0) {
    impl->Break("Could not set up the database connection: ");
  }
  std::unique_ptr<Connection> connection(new Connection(std::move(impl)));
  co_await connection->ExecuteAsync(kSessionSetup);
  co_return connection;
}

asio::awaitable<std::vector<Result>> Connection::ExecuteAsync(
    const std::string& sql) {
  impl_->CheckUsable();
  ObservedCommand observed(impl_->command_observer);
  Impl::BreakUnlessDone guard{*impl_};
  if (PQsendQuery(impl_->conn, sql.c_str()) == 0) {
    impl_->Break("Could not send the command: ");
  }
  co_await impl_->Flush();
  auto [results, error] = co_await impl_->ReadAll();
  // Set once the whole answer is read and before the error is rethrown. A ServerError therefore
  // leaves the connection usable, while a throw from sending, flushing or reading leaves it
  // broken.
  guard.done = true;
  if (error) std::rethrow_exception(error);
  // Every path that skips this line is reported to the observer as failed.
  observed.Succeeded();
  co_return std::move(results);
}

asio::awaitable<Result> Connection::ExecuteAsync(const Query& query) {
  impl_->CheckUsable();
  Impl::Validate(query);
  ObservedCommand observed(impl_->command_observer);
  Impl::BreakUnlessDone guard{*impl_};
  impl_->Send(query);
  co_await impl_->Flush();
  auto [results, error] = co_await impl_->ReadAll();
  guard.done = true;
  if (error) std::rethrow_exception(error);
  observed.Succeeded();
  // One statement gives at most one Result; an empty query gives none, so a default Result is
  // returned.
  co_return results.empty() ? Result() : std::move(results.front());
}

asio::awaitable<PipelineResult> Connection::PipelineAsync(
    std::span<const Query> queries) {
  impl_->CheckUsable();
  // All queries are validated before pipeline mode is entered, so an invalid one throws with
  // nothing sent.
  for (const Query& query : queries) Impl::Validate(query);
  ObservedCommand observed(impl_->command_observer);
  Impl::BreakUnlessDone guard{*impl_};
  PGconn* conn = impl_->conn;
  if (PQenterPipelineMode(conn) == 0) {
    impl_->Break("Could not enter pipeline mode: ");
  }
  for (const Query& query : queries) impl_->Send(query);
  if (PQpipelineSync(conn) == 0) impl_->Break("Could not send the sync: ");
  co_await impl_->Flush();

  PipelineResult out;
  // Each query must give exactly one result followed by a null; any other shape breaks the
  // connection.
  for (std::size_t i = 0; i < queries.size(); ++i) {
    PGresult* raw = co_await impl_->NextResult();
    if (raw == nullptr) impl_->Break("The pipeline answer ended early. ");
    Result result(raw);
    switch (PQresultStatus(raw)) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
      case PGRES_EMPTY_QUERY:
        // Successes are kept only before a failure, and empty queries are kept too, so results[i]
        // belongs to queries[i].
        if (!out.failure) out.results.push_back(std::move(result));
        break;
      case PGRES_FATAL_ERROR:
        if (!out.failure) out.failure = ErrorOf(raw);
        break;
      // Queries after a failure come back aborted and add nothing.
      case PGRES_PIPELINE_ABORTED:
        break;
      default:
        impl_->Break("Unexpected answer in a pipeline. ");
    }
    if (PGresult* extra = co_await impl_->NextResult()) {
      PQclear(extra);
      impl_->Break("A pipelined statement gave more than one result. ");
    }
  }
  PGresult* sync = co_await impl_->NextResult();
  bool synced = sync != nullptr && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
  // PQclear accepts null, so the sync result is cleared whatever arrived.
  PQclear(sync);
  if (!synced) impl_->Break("The pipeline answer lacks its sync. ");
  if (PQexitPipelineMode(conn) == 0) {
    impl_->Break("Could not leave pipeline mode: ");
  }
  // A connection failure is thrown rather than returned; guard.done is still false, so the
  // connection ends up broken.
  if (out.failure && IsConnectionError(out.failure)) {
    std::rethrow_exception(out.failure);
  }
  guard.done = true;
  // A server failure still counts as failed for the observer, though the method returns normally.
  if (!out.failure) observed.Succeeded();
  co_return out;
}

asio::awaitable<std::int64_t> Connection::CopyInAsync(const std::string& sql,
                                                      std::string_view data) {
  impl_->CheckUsable();
  ObservedCommand observed(impl_->command_observer);
  Impl::BreakUnlessDone guard{*impl_};
  PGconn* conn = impl_->conn;
  if (PQsendQuery(conn, sql.c_str()) == 0) {
    impl_->Break("Could not send the command: ");
  }
  co_await impl_->Flush();
  // The first result tells whether the server entered copy-in mode.
  PGresult* start = co_await impl_->NextResult();
  if (start == nullptr) impl_->Break("The COPY answer ended early. ");
  const ExecStatusType start_status = PQresultStatus(start);
  if (start_status != PGRES_COPY_IN) {
    std::exception_ptr error =
        start_status == PGRES_FATAL_ERROR
            ? ErrorOf(start)
            : std::make_exception_ptr(std::invalid_argument(
                  "The statement is not a COPY FROM STDIN."));
    PQclear(start);
    // A statement that started another kind of copy cannot be ended here.
    if (start_status == PGRES_COPY_OUT || start_status == PGRES_COPY_BOTH ||
        IsConnectionError(error)) {
      std::rethrow_exception(error);
    }
    while (PGresult* rest = co_await impl_->NextResult()) PQclear(rest);
    guard.done = true;
    std::rethrow_exception(error);
  }
  PQclear(start);

  // Sent in pieces so libpq's output buffer stays small.
  constexpr std::size_t kPiece = 64 * 1024;
  // For 150 KiB the pieces are 64, 64 and 22 KiB, each small enough for the int cast. Empty data
  // sends no piece, only the end.
  for (std::size_t offset = 0; offset < data.size(); offset += kPiece) {
    const std::string_view piece = data.substr(offset, kPiece);
    if (PQputCopyData(conn, piece.data(), static_cast<int>(piece.size())) !=
        1) {
      impl_->Break("Could not send the COPY data: ");
    }
    // Flushing after every piece keeps libpq's output buffer from growing with the data.
    co_await impl_->Flush();
  }
  // A null error message ends the copy normally instead of aborting it.
  if (PQputCopyEnd(conn, nullptr) != 1) {
    impl_->Break("Could not end the COPY: ");
  }
  co_await impl_->Flush();
  auto [results, error] = co_await impl_->ReadAll();
  guard.done = true;
  if (error) std::rethrow_exception(error);
  observed.Succeeded();
  // The COPY's command result carries the count of rows copied.
  co_return results.empty() ? 0 : results.front().AffectedRows();
}

asio::awaitable<void> Connection::ResetAsync() {
  // Anything other than an open session with pipeline mode off and nothing pending is only marked
  // broken, never repaired.
  if (impl_->broken || PQstatus(impl_->conn) != CONNECTION_OK ||
      PQpipelineStatus(impl_->conn) != PQ_PIPELINE_OFF ||
      PQisBusy(impl_->conn) != 0) {
    impl_->broken = true;
    co_return;
  }
  // An idle session needs no round trip.
  if (!InTransaction()) co_return;
  try {
    // ROLLBACK also ends a transaction in the failed state.
    co_await ExecuteAsync(kRollback);
  } catch (...) {
    impl_->broken = true;
  }
}

void Connection::MoveToLoop(const asio::any_io_executor& executor) {
  // The same loop keeps the existing registration.
  if (impl_->loop == async::LoopOf(executor)) return;
  impl_->Detach();
  // The old descriptor was released, not closed, so the same fd is registered anew on the new
  // loop.
  impl_->socket = std::make_unique<Descriptor>(executor);
  impl_->loop = async::LoopOf(executor);
  impl_->Attach();
}

const asio::execution_context* Connection::loop() const { return impl_->loop; }

bool Connection::CheckAlive() {
  if (impl_->broken || PQstatus(impl_->conn) != CONNECTION_OK) return false;
  // Reads anything the server sent while idle, such as a termination message, then checks the
  // status again.
  if (PQconsumeInput(impl_->conn) == 0 ||
      PQstatus(impl_->conn) != CONNECTION_OK) {
    impl_->broken = true;
    return false;
  }
  // A session left in a transaction or in pipeline mode does not count as alive.
  return IsIdle();
}

bool Connection::IsIdle() const {
  return !impl_->broken && PQstatus(impl_->conn) == CONNECTION_OK &&
         PQtransactionStatus(impl_->conn) == PQTRANS_IDLE &&
         PQpipelineStatus(impl_->conn) == PQ_PIPELINE_OFF;
}

bool Connection::InTransaction() const {
  PGTransactionStatusType status = PQtransactionStatus(impl_->conn);
  // A failed transaction counts as well, because it still needs a ROLLBACK.
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void Connection::SetNoticeHandler(std::function<void(const Notice&)> handler) {
  impl_->notice_handler = std::move(handler);
}

void Connection::SetCommandObserver(CommandObserver observer) {
  impl_->command_observer = std::move(observer);
}

}  // namespace quorvex::pg

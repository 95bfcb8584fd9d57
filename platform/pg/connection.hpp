#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pg/command_observer.hpp"
#include "platform/pg/connection_string.hpp"
#include "platform/pg/result.hpp"

namespace quorvex::pg {

// One statement for the extended protocol: "$1".."$n" placeholders, each
// with an explicit type OID and a value in text format (nullopt is NULL).
struct Query {
  std::string text;
  std::vector<Oid> types;
  std::vector<std::optional<std::string>> values;
};

// What the queries of one pipeline gave: the result of each query that
// completed, in order, and, when one failed, its failure. The failed query is
// number results.size(); the queries after it were skipped by the server.
struct PipelineResult {
  std::vector<Result> results;
  std::exception_ptr failure;
};

// A notice or warning the server sent beside its answers.
struct Notice {
  std::string severity;
  std::string sql_state;
  std::string message;
};

// One PostgreSQL session in non-blocking mode, driven by readiness of its
// socket on the executor of the coroutine that opened it; no call blocks the
// thread. The session is set up with TimeZone UTC and DateStyle ISO, so
// timestamps read the same from every server.
//
// Not thread-safe: one coroutine uses a connection at a time. After a
// ConnectionError, or when an operation is cancelled half-way, the
// connection is broken: IsIdle() answers false and it must be discarded. A
// ServerError leaves it usable (the whole answer has been read). The
// connection must be destroyed before the io_context it was opened on. As
// with any Asio operation, a caller that cancels one (for example with the
// || operator) on an io_context run by several threads must run on a
// strand.
class Connection {
 public:
  // Opens the session with its socket on `executor` (an io_context's
  // executor; the coroutine that uses the connection may run on a strand of
  // it). Throws ConnectionError (also when the string's Timeout passes
  // first).
  static boost::asio::awaitable<std::unique_ptr<Connection>> ConnectAsync(
      const ConnectionString& connection_string,
      boost::asio::any_io_executor executor);
  // The same on the executor of the calling coroutine.
  static boost::asio::awaitable<std::unique_ptr<Connection>> ConnectAsync(
      const ConnectionString& connection_string);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Simple protocol: `sql` may hold several statements; gives the result of
  // each statement that ran, in order. On an error the rest of the answer
  // is read before the ServerError is thrown.
  boost::asio::awaitable<std::vector<Result>> ExecuteAsync(
      const std::string& sql);
  // Extended protocol: one statement, one round trip.
  boost::asio::awaitable<Result> ExecuteAsync(const Query& query);
  // Extended protocol in pipeline mode: every query is sent at once and
  // followed by one sync, so the batch costs one round trip. Between syncs
  // the server runs the queries as one implicit transaction unless they
  // open one themselves; after a failure it skips the rest. Server errors
  // are reported in the result, connection failures are thrown.
  boost::asio::awaitable<PipelineResult> PipelineAsync(
      std::span<const Query> queries);

  // Runs `sql`, a "COPY ... FROM STDIN" statement, and sends `data` in the
  // format the statement names; gives the number of rows copied. A
  // ServerError (a statement that is not such a COPY included) leaves the
  // connection usable.
  boost::asio::awaitable<std::int64_t> CopyInAsync(const std::string& sql,
                                                   std::string_view data);

  // Brings the session back to idle, rolling back an open transaction. Never
  // throws: when that fails the connection is left broken.
  boost::asio::awaitable<void> ResetAsync();
  // Registers the socket with the loop of `executor` (an io_context's own
  // executor) when it is on another one, so that the connection's waits
  // complete there. Only while idle: nothing may be waiting on the socket.
  void MoveToLoop(const boost::asio::any_io_executor& executor);
  // The loop the socket is registered with (see async::LoopOf).
  const boost::asio::execution_context* loop() const;

  // Reads whatever the server sent while the connection was idle and tells
  // whether the session is still usable. Never waits.
  bool CheckAlive();

  // Open session, no transaction, nothing pending, not broken.
  bool IsIdle() const;
  bool InTransaction() const;

  // Called for every notice, on the thread that is reading the answer.
  void SetNoticeHandler(std::function<void(const Notice&)> handler);
  // Told of every command run from now on.
  void SetCommandObserver(CommandObserver observer);

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::pg

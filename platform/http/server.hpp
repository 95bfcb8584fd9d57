#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.hpp"
#include "platform/logging/logger.hpp"

namespace quorvex::http {

// One listening address of the form "http://host:port". Host "localhost"
// means both loopback addresses (IPv4 and, where the machine has it, IPv6);
// "*", "+" and "0.0.0.0" every IPv4 address, "[::]" every address; port 0
// asks the system for a free port.
struct ListenAddress {
  std::string host;  // as written, IPv6 without brackets
  std::uint16_t port = 0;
};

// Parses a ";"-separated list of addresses ("http://localhost:8080;
// http://0.0.0.0:9000"); blanks around entries are ignored. Throws
// std::invalid_argument naming the entry that is not "http://host:port"
// (another scheme included: only plain HTTP is served).
std::vector<ListenAddress> ParseListenAddresses(std::string_view urls);

struct ServerOptions {
  // Larger bodies are answered 413 and the connection closed.
  std::size_t max_request_body_size = 30'000'000;
  // From the first byte of a request until its header is complete;
  // exceeded: 408 and close.
  std::chrono::milliseconds request_headers_timeout = std::chrono::seconds(30);
  // Between two reads of a request body; exceeded: 408 and close.
  std::chrono::milliseconds request_body_timeout = std::chrono::seconds(30);
  // Once the grace period after its header has passed, a body must have
  // arrived at this average rate at least (bytes per second, chunk framing
  // included); slower: 408 and close. 0 turns the check off.
  double min_request_body_data_rate = 240;
  std::chrono::milliseconds min_request_body_data_rate_grace =
      std::chrono::seconds(5);
  // An idle connection waiting for its next request is closed after this.
  std::chrono::milliseconds keep_alive_timeout = std::chrono::seconds(130);
  // Writing one answer may take at most this long before the connection is
  // dropped.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);
};

// The HTTP/1.1 server: one coroutine per connection reads requests in a
// loop and answers each completely before reading the next, so pipelined
// requests are answered in order. A request line or header that does not
// parse (an HTTP/2 preface included) is answered 400 and the connection
// closed; so is a request target that is neither origin-form ("/...") nor
// absolute-form ("http://host/...", and "*" for OPTIONS) or that holds a
// fragment, and a Transfer-Encoding that does not end in chunked (one that
// names a coding before chunked: 501). The request line, header and trailer
// together stay within 32 KiB and every chunk-size line within 4 KiB, or
// the answer is 400; the body, chunk extensions included, within
// max_request_body_size, or 413. "Expect: 100-continue" is answered
// "100 Continue" before the body is read, unless the declared length is
// already too large. HEAD answers carry the Content-Length of the body they
// leave out. Methods are passed on as sent (case-sensitive). No input ends a
// session other than with an answer or a close.
//
// A handler failure is answered 500 with an empty body; headers the
// pipeline had set stay on the answer, except Content-Type.
//
// A client that closes or resets its connection while its request runs
// sets the request's abort signal; the handler still runs to its end. Its
// answer is then written only where a reader may remain (the client closed
// its sending side), and the connection closes after it. Input that ends
// after a complete request is answered and then closed.
//
// Threads: the server accepts on its first loop, and each accepted
// connection is served on the next loop in turn, from its first byte to its
// close. Given one executor (an io_context's, which any number of threads
// may run), each connection runs on a strand of it; given a list of loops,
// each must be an io_context run by exactly one thread, and connections run
// on the loop itself, which spares every handler of a request the strand.
// Listen, Addresses and Shutdown may be called from any thread except the
// event-loop threads (they block). The handler and the logger must outlive
// the server; the io_contexts must outlive it too.
class Server {
 public:
  Server(boost::asio::any_io_executor executor, ServerOptions options,
         RequestHandler handler, logging::Logger logger);
  // At least one loop, each run by exactly one thread.
  Server(std::vector<boost::asio::any_io_executor> loops, ServerOptions options,
         RequestHandler handler, logging::Logger logger);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Closes every connection still open without waiting (call Shutdown
  // first for a graceful stop) and waits until their coroutines have ended.
  ~Server();

  // Binds every address and starts accepting. Throws std::system_error when
  // an address cannot be bound; nothing stays bound then.
  void Listen(const std::vector<ListenAddress>& addresses);
  // "http://host:port" per bound address, in the order of Listen, with the
  // port actually bound.
  std::vector<std::string> Addresses() const;

  // Graceful stop: stops accepting, closes idle connections, lets requests
  // in flight finish (their answers close the connection) for at most
  // `bound`, then aborts what is left (abort signal set, sockets closed) and
  // waits for those coroutines to end. Answers whether everything finished
  // within the bound.
  bool Shutdown(std::chrono::milliseconds bound);

  // Connections currently open.
  std::size_t ConnectionCount() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvex::http

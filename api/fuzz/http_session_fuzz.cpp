// libFuzzer target for one connection of the HTTP server: the input's bytes
// go to an in-process server over a loopback socket, as a client would send
// them, and the server's event loop runs on this thread between the sends,
// so partial reads, pipelined requests, chunked bodies with their
// extensions and trailers, and the time-outs all meet the server's own
// session loop.
//
// Input: the first byte is the mode, the rest is sent.
// - bit 0: the client half-closes (shuts down its sending side) after the
//   last byte; otherwise it keeps the connection open and the server's
//   time-outs end it.
// - bit 1: the server whose read time-outs are zero, so that every read
//   races its time-out; otherwise the one whose time-outs are 10 ms.
// - bits 2 to 7: 0 sends the bytes at once; n sends them in pieces of
//   n * n bytes, running the server's loop between two pieces.
//
// Whatever the bytes, nothing may leave the event loop, the server must
// close the connection within a few seconds and forget it, and what it sent
// must be complete answers one after the other, each with a length, of
// statuses the server gives, none after one that announced a close and no
// more answers of the handler than request lines sent. A client that keeps
// the connection open to the short time-outs gets at least one answer to
// bytes it sent. An error is logged only when a request failed (the handler
// fails for "/fail").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/http/server.hpp"
#include "platform/logging/log_event.hpp"
#include "platform/logging/logger.hpp"
#include "platform/logging/sink.hpp"

namespace {

namespace asio = boost::asio;
namespace http = quorvex::http;
namespace logging = quorvex::logging;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the server may take to close a connection once the client has
// sent everything: far above every time-out of both servers.
constexpr auto kCloseBound = 5s;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "http_session_fuzz: %s\n%.*s\n", what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Counts the errors the server logs.
class ErrorCount : public logging::Sink {
 public:
  void Emit(const logging::LogEvent& event) override {
    if (event.level < logging::Level::kError) return;
    std::lock_guard lock(mutex_);
    ++count_;
    last_ = event.message;
  }
  std::size_t Take(std::string& last) {
    std::lock_guard lock(mutex_);
    const std::size_t count = count_;
    count_ = 0;
    last = std::move(last_);
    last_.clear();
    return count;
  }

 private:
  std::mutex mutex_;
  std::size_t count_ = 0;
  std::string last_;
};

// Answers 200 with "ok" and the body's length, or with no body for HEAD so
// that every answer's Content-Length tells how many bytes follow it; fails
// for "/fail".
boost::asio::awaitable<void> Handle(http::Context& context) {
  if (context.request.path == "/fail") throw std::runtime_error("failed");
  if (context.request.method != "HEAD") {
    context.response.body = "ok " + std::to_string(context.request.body.size());
  }
  co_return;
}

struct Loop {
  Loop()
      : errors(std::make_shared<ErrorCount>()),
        logger(logging::Logger::Create([this] {
          logging::LoggerOptions options;
          options.minimum_level = logging::Level::kError;
          options.sinks.push_back(errors);
          return options;
        }())),
        short_server(io.get_executor(), Options(10ms), Handle, logger),
        zero_server(io.get_executor(), Options(0ms), Handle, logger) {
    short_port = Listen(short_server);
    zero_port = Listen(zero_server);
  }

  static http::ServerOptions Options(std::chrono::milliseconds timeout) {
    http::ServerOptions options;
    options.max_request_body_size = 4096;
    options.request_headers_timeout = timeout;
    options.request_body_timeout = timeout;
    options.keep_alive_timeout = timeout;
    options.write_timeout = 2s;
    return options;
  }

  static std::uint16_t Listen(http::Server& server) {
    server.Listen({{"127.0.0.1", 0}});
    const std::string address = server.Addresses().at(0);
    return static_cast<std::uint16_t>(
        std::stoi(address.substr(address.rfind(':') + 1)));
  }

  // Runs ready handlers, or waits for one up to `wait`. An exception that
  // leaves the loop ends the process, as it would on the service's threads.
  void Run(std::chrono::milliseconds wait) {
    try {
      if (wait.count() == 0) {
        io.poll();
      } else {
        io.run_one_for(wait);
      }
    } catch (const std::exception& e) {
      Fail("an exception left the event loop", e.what());
    } catch (...) {
      Fail("an exception left the event loop", "");
    }
  }

  asio::io_context io;
  std::shared_ptr<ErrorCount> errors;
  logging::Logger logger;
  http::Server short_server;
  http::Server zero_server;
  std::uint16_t short_port = 0;
  std::uint16_t zero_port = 0;
};

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket failed", std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake from the listen queue, so a blocking
  // connect needs no accept from the loop.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
      0) {
    Fail("connect failed", std::strerror(errno));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The client's side of the connection.
struct Client {
  int fd = -1;
  std::string received;
  bool closed = false;  // the server closed (or reset) the connection

  // Takes what has arrived, without waiting.
  void Receive() {
    char chunk[16384];
    while (!closed) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        received.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 ||
                 (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closed = true;
      } else {
        return;
      }
    }
  }

  // Sends `bytes`, running the loop while the socket is full; false when
  // the server no longer takes them.
  bool Send(Loop& loop, std::string_view bytes) {
    const auto deadline = Clock::now() + kCloseBound;
    while (!bytes.empty()) {
      const ssize_t n =
          ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return false;
      if (Clock::now() > deadline) Fail("the server stopped reading", "");
      loop.Run(1ms);
      Receive();
    }
    return true;
  }
};

struct Answer {
  int status = 0;
  bool close = false;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Splits what the server sent into answers; fails on anything that is not
// a complete answer.
std::vector<Answer> ParseAnswers(std::string_view bytes) {
  std::vector<Answer> answers;
  const std::string_view all = bytes;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) Fail("an answer is cut off", all);
    std::string_view head = bytes.substr(0, end);
    bytes.remove_prefix(end + 4);
    const std::size_t line_end = head.find("\r\n");
    const std::string_view status_line = head.substr(0, line_end);
    if (status_line.size() < 12 || status_line.substr(0, 9) != "HTTP/1.1 " ||
        (status_line.size() > 12 && status_line[12] != ' ')) {
      Fail("a malformed status line", all);
    }
    Answer answer;
    for (std::size_t i = 9; i < 12; ++i) {
      if (status_line[i] < '0' || status_line[i] > '9')
        Fail("a malformed status", all);
      answer.status = answer.status * 10 + (status_line[i] - '0');
    }
    head = line_end == std::string_view::npos ? std::string_view()
                                              : head.substr(line_end + 2);
    std::size_t length = 0;
    bool has_length = false;
    while (!head.empty()) {
      const std::size_t next = head.find("\r\n");
      const std::string_view line = head.substr(0, next);
      head = next == std::string_view::npos ? std::string_view()
                                            : head.substr(next + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0)
        Fail("a malformed header line in an answer", all);
      const std::string_view name = line.substr(0, colon);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (EqualsIgnoreCase(name, "Content-Length")) {
        if (has_length || value.empty() || value.size() > 9)
          Fail("a bad Content-Length in an answer", all);
        for (const char c : value) {
          if (c < '0' || c > '9')
            Fail("a bad Content-Length in an answer", all);
          length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        has_length = true;
      } else if (EqualsIgnoreCase(name, "Transfer-Encoding")) {
        Fail("a chunked answer", all);
      } else if (EqualsIgnoreCase(name, "Connection") &&
                 EqualsIgnoreCase(value, "close")) {
        answer.close = true;
      }
    }
    const bool interim = answer.status >= 100 && answer.status < 200;
    if (!interim && answer.status != 204 && answer.status != 304) {
      if (!has_length) Fail("an answer without Content-Length", all);
      if (bytes.size() < length) Fail("an answer's body is cut off", all);
      bytes.remove_prefix(length);
    }
    answers.push_back(answer);
  }
  return answers;
}

bool KnownStatus(int status) {
  switch (status) {
    case 100:  // Expect: 100-continue
    case 200:  // the handler
    case 500:  // the handler's failure
    case 400:
    case 408:
    case 413:
    case 414:
    case 431:
    case 501:
    case 505:
      return true;
    default:
      return false;
  }
}

std::size_t CountRequestLines(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find("HTTP/"); at != std::string_view::npos;
       at = bytes.find("HTTP/", at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static Loop* const loop = new Loop();
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const bool half_close = (mode & 1) != 0;
  const bool zero = (mode & 2) != 0;
  const std::size_t piece = static_cast<std::size_t>(mode >> 2) * (mode >> 2);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1,
                               size - 1);
  http::Server& server = zero ? loop->zero_server : loop->short_server;

  Client client;
  client.fd = Connect(zero ? loop->zero_port : loop->short_port);
  std::string_view rest = input;
  bool sending = true;
  while (sending && !rest.empty()) {
    const std::size_t n =
        piece == 0 ? rest.size() : std::min(piece, rest.size());
    sending = client.Send(*loop, rest.substr(0, n));
    rest.remove_prefix(n);
    loop->Run(0ms);
    client.Receive();
  }
  if (half_close) ::shutdown(client.fd, SHUT_WR);

  const auto deadline = Clock::now() + kCloseBound;
  while (!client.closed) {
    if (Clock::now() > deadline)
      Fail("the server neither closed nor answered", client.received);
    loop->Run(1ms);
    client.Receive();
  }
  while (server.ConnectionCount() != 0) {
    if (Clock::now() > deadline)
      Fail("the server kept a closed connection", client.received);
    loop->Run(1ms);
  }
  ::close(client.fd);

  const std::vector<Answer> answers = ParseAnswers(client.received);
  std::size_t handled = 0;
  bool failed = false;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Answer& answer = answers[i];
    if (!KnownStatus(answer.status))
      Fail("an unexpected status", client.received);
    if (answer.close && i + 1 != answers.size())
      Fail("an answer after one that announced a close", client.received);
    if (answer.status == 200 || answer.status == 500) ++handled;
    failed = failed || answer.status == 500;
  }
  if (handled > CountRequestLines(input))
    Fail("more requests answered than request lines sent", client.received);
  if (!half_close && !zero && !input.empty() && answers.empty())
    Fail("bytes on an open connection got no answer", "");
  std::string last_error;
  if (loop->errors->Take(last_error) != 0 && !failed)
    Fail("an error logged though no request failed", last_error);
  return 0;
}

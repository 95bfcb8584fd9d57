#include "platform/http/server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional/optional.hpp>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "platform/async/spawn.hpp"

namespace quorvex::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeaderLimit = 32 * 1024;
// How long aborted connections get to end after a stop ran out of time.
constexpr auto kAbortGrace = std::chrono::seconds(5);

bool IsIpv6Literal(std::string_view host) {
  return host.find(':') != std::string_view::npos;
}

std::string FormatAddress(std::string_view host, std::uint16_t port) {
  std::string text = "http://";
  if (IsIpv6Literal(host)) {
    text += '[';
    text += host;
    text += ']';
  } else {
    text += host;
  }
  text += ':';
  text += std::to_string(port);
  return text;
}

// The IMF-fixdate of RFC 9110, culture-invariant.
std::string HttpDate(std::chrono::system_clock::time_point now) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed",
                                          "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

// The Date text of the current second, formatted once a second on each
// thread.
const std::string& CurrentHttpDate() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const auto now = std::chrono::system_clock::now();
  const std::time_t this_second = std::chrono::system_clock::to_time_t(now);
  if (this_second != second) {
    text = HttpDate(now);
    second = this_second;
  }
  return text;
}

bool BodyForbidden(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

void AppendNumber(std::string& text, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// The status line and header of an answer, in the order the handler gave
// its fields, except that fields of one name stay together (a repeated name
// follows the last field of that name). The server's own fields come last:
// Date when the handler set none, "Connection: close" when the connection
// ends, and the length of the body where one is allowed. What the server
// frames itself (Content-Length, Transfer-Encoding, Connection) is never
// taken from the handler.
void FormatResponseHead(std::string& text, const Response& response, bool close,
                        bool with_length) {
  text.clear();
  const auto code = static_cast<unsigned>(response.status);
  // Three digits, as every status the handlers set has.
  const char status[] = {static_cast<char>('0' + code / 100 % 10),
                         static_cast<char>('0' + code / 10 % 10),
                         static_cast<char>('0' + code % 10), ' '};
  text += "HTTP/1.1 ";
  text.append(status, sizeof status);
  const auto reason =
      bhttp::obsolete_reason(static_cast<bhttp::status>(response.status));
  text.append(reason.data(), reason.size());
  text += "\r\n";
  const auto& fields = response.headers.fields();
  const auto framing = [](std::string_view name) {
    return EqualsIgnoreCase(name, "Content-Length") ||
           EqualsIgnoreCase(name, "Transfer-Encoding") ||
           EqualsIgnoreCase(name, "Connection");
  };
  bool has_date = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view name = fields[i].first;
    if (framing(name)) continue;
    // A name seen before was written with its first field.
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) {
      seen = EqualsIgnoreCase(fields[j].first, name);
    }
    if (seen) continue;
    has_date = has_date || EqualsIgnoreCase(name, "Date");
    for (std::size_t j = i; j < fields.size(); ++j) {
      if (j != i && !EqualsIgnoreCase(fields[j].first, name)) continue;
      text += fields[j].first;
      text += ": ";
      text += fields[j].second;
      text += "\r\n";
    }
  }
  if (!has_date) {
    text += "Date: ";
    text += CurrentHttpDate();
    text += "\r\n";
  }
  if (close) text += "Connection: close\r\n";
  if (with_length) {
    text += "Content-Length: ";
    AppendNumber(text, response.body.size());
    text += "\r\n";
  }
  text += "\r\n";
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The scheme and "//" of an absolute-form target, or 0 when it has none.
std::size_t AbsoluteFormPrefix(std::string_view target) {
  if (StartsWithIgnoreCase(target, "http://")) return 7;
  if (StartsWithIgnoreCase(target, "https://")) return 8;
  return 0;
}

// Origin-form ("/path?query"), absolute-form ("http://host/path") or, for
// OPTIONS, the asterisk-form "*". A fragment never belongs to a target.
bool IsRequestTarget(std::string_view method, std::string_view target) {
  if (target.find('#') != std::string_view::npos) return false;
  if (target.starts_with('/')) return true;
  if (target == "*") return method == "OPTIONS";
  return AbsoluteFormPrefix(target) != 0;
}

// Splits an origin-form or absolute-form target into path and query.
void SplitTarget(std::string_view target, std::string& path,
                 std::string& query) {
  if (const std::size_t prefix = AbsoluteFormPrefix(target); prefix != 0) {
    const std::size_t start = target.find_first_of("/?", prefix);
    target = start == std::string_view::npos ? std::string_view()
                                             : target.substr(start);
  }
  const std::size_t question = target.find('?');
  path = std::string(target.substr(0, question));
  query = question == std::string_view::npos
              ? std::string()
              : std::string(target.substr(question + 1));
}

// The comma-separated elements of a list field, blanks around them removed
// and empty ones left out.
void AddListElements(std::string_view value,
                     std::vector<std::string>& elements) {
  while (true) {
    const std::size_t comma = value.find(',');
    std::string_view element = value.substr(0, comma);
    while (!element.empty() &&
           (element.front() == ' ' || element.front() == '\t'))
      element.remove_prefix(1);
    while (!element.empty() &&
           (element.back() == ' ' || element.back() == '\t'))
      element.remove_suffix(1);
    if (!element.empty()) elements.emplace_back(element);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

// A chunk-size line (size and extensions, without its CR LF) may hold this
// many bytes; longer ones are refused before they are buffered further.
constexpr std::size_t kChunkLineLimit = 4096;
// At most this much is read from the socket at once.
constexpr std::size_t kReadSize = 16 * 1024;

// Parses one request into plain texts while holding every bound of a
// connection: the request line, the header and the trailer together within
// the header limit; chunk-size lines within kChunkLineLimit; the body,
// chunk extensions included, within the body limit. Methods, targets and
// fields are kept as sent, of any length the bounds allow; a refusal is an
// error code, never an exception, and where the answer is not the one the
// code maps to, the status is in refusal().
class RequestReader final : public bhttp::basic_parser<true> {
 public:
  RequestReader(std::size_t header_limit, std::uint64_t body_limit)
      : budget_(header_limit), body_budget_(body_limit) {
    this->header_limit(static_cast<std::uint32_t>(header_limit));
    this->body_limit(body_limit);
  }

  // The status chosen while parsing (400, 501); 0 when none was.
  unsigned refusal() const { return refusal_; }
  void Refuse(unsigned status) {
    if (refusal_ == 0) refusal_ = status;
  }
  // The header took `size` bytes; what is left of the header limit is the
  // trailer's.
  void HeaderTook(std::size_t size) {
    budget_ = size < budget_ ? budget_ - size : 0;
  }
  std::size_t trailer_budget() const { return budget_; }

  // Whether a chunked body's next bytes are a chunk-size line.
  bool at_chunk_line() const { return at_chunk_line_; }
  // 10 for HTTP/1.0, 11 for HTTP/1.1; once the request line is parsed.
  int version() const { return version_; }
  // What was parsed so far.
  Request& request() { return request_; }

 private:
  void on_request_impl(bhttp::verb, beast::string_view method,
                       beast::string_view target, int version,
                       beast::error_code& ec) override {
    version_ = version;
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    if (!IsRequestTarget(request_.method, request_.target)) {
      Refuse(400);
      ec = bhttp::error::bad_target;
    }
  }

  void on_response_impl(int, beast::string_view, int,
                        beast::error_code& ec) override {
    ec = bhttp::error::bad_method;
  }

  void on_field_impl(bhttp::field name, beast::string_view name_string,
                     beast::string_view value, beast::error_code& ec) override {
    if (is_header_done()) {
      // A trailer field: counted against what the header left.
      const std::size_t size = name_string.size() + value.size() + 4;
      if (size > budget_) {
        Refuse(400);
        ec = bhttp::error::header_limit;
        return;
      }
      budget_ -= size;
    } else if (name == bhttp::field::transfer_encoding) {
      AddListElements(std::string_view(value.data(), value.size()), codings_);
    }
    request_.headers.Add(std::string(name_string.data(), name_string.size()),
                         std::string(value.data(), value.size()));
  }

  // A transfer coding list must end in chunked, applied once; a coding
  // before it would have to be undone, and none is implemented.
  void on_header_impl(beast::error_code& ec) override {
    if (request_.headers.Contains("Transfer-Encoding")) {
      if (codings_.empty() || !EqualsIgnoreCase(codings_.back(), "chunked")) {
        Refuse(400);
        ec = bhttp::error::bad_transfer_encoding;
        return;
      }
      if (codings_.size() > 1) {
        const bool chunked_twice =
            std::any_of(codings_.begin(), codings_.end() - 1,
                        [](const std::string& coding) {
                          return EqualsIgnoreCase(coding, "chunked");
                        });
        Refuse(chunked_twice ? 400 : 501);
        ec = bhttp::error::bad_transfer_encoding;
      }
    }
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         beast::error_code&) override {
    // Reserve no more than a read brings: a declared length is a claim.
    if (length) {
      request_.body.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(*length, kReadSize)));
    }
  }

  std::size_t on_body_impl(beast::string_view body,
                           beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t size, beast::string_view extensions,
                            beast::error_code& ec) override {
    at_chunk_line_ = size == 0;
    if (extensions.size() > kChunkLineLimit) {
      Refuse(400);
      ec = bhttp::error::bad_chunk_extension;
      return;
    }
    // The data, and the extensions a client could otherwise send for ever.
    const std::uint64_t carried = size + extensions.size();
    if (carried > body_budget_) {
      ec = bhttp::error::body_limit;
      return;
    }
    body_budget_ -= carried;
  }

  std::size_t on_chunk_body_impl(std::uint64_t remain, beast::string_view body,
                                 beast::error_code&) override {
    at_chunk_line_ = body.size() == remain;
    request_.body.append(body.data(), body.size());
    return body.size();
  }

  void on_finish_impl(beast::error_code&) override {}

  Request request_;
  int version_ = 0;
  std::vector<std::string> codings_;
  std::size_t budget_;
  std::uint64_t body_budget_;
  unsigned refusal_ = 0;
  bool at_chunk_line_ = true;
};

// Whether the bytes waiting at a chunk-size line (after the CR LF that ends
// the previous chunk's data) hold more than may be buffered: a line longer
// than kChunkLineLimit, complete or not, or, after the last chunk's line, a
// trailer beyond `trailer_budget`.
bool ChunkLineTooLarge(std::string_view pending, std::size_t trailer_budget) {
  if (pending.starts_with("\r\n")) pending.remove_prefix(2);
  const std::size_t line_end =
      pending.substr(0, kChunkLineLimit + 2).find('\n');
  if (line_end == std::string_view::npos) {
    return pending.size() > kChunkLineLimit + 1;
  }
  // The last chunk has the size 0, written with any number of zeros.
  const std::size_t digits_end = pending.find_first_not_of('0');
  const bool last = digits_end > 0 && digits_end <= line_end &&
                    std::string_view(";\r \t").find(pending[digits_end]) !=
                        std::string_view::npos;
  return last && pending.size() - line_end - 1 > trailer_budget;
}

}  // namespace

std::vector<ListenAddress> ParseListenAddresses(std::string_view urls) {
  std::vector<ListenAddress> addresses;
  while (true) {
    const std::size_t semicolon = urls.find(';');
    std::string_view entry = urls.substr(0, semicolon);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
      entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
      entry.remove_suffix(1);
    if (!entry.empty()) {
      const auto invalid = [&] {
        return std::invalid_argument("The listening address '" +
                                     std::string(entry) +
                                     "' is not of the form http://host:port.");
      };
      std::string_view rest = entry;
      if (rest.size() < 7 || !EqualsIgnoreCase(rest.substr(0, 7), "http://"))
        throw invalid();
      rest.remove_prefix(7);
      if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
      ListenAddress address;
      std::string_view port_text;
      if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() ||
            rest[close + 1] != ':')
          throw invalid();
        address.host = std::string(rest.substr(1, close - 1));
        port_text = rest.substr(close + 2);
      } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) throw invalid();
        address.host = std::string(rest.substr(0, colon));
        port_text = rest.substr(colon + 1);
      }
      unsigned port = 0;
      const auto [end, ec] = std::from_chars(
          port_text.data(), port_text.data() + port_text.size(), port);
      if (address.host.empty() || port_text.empty() || ec != std::errc() ||
          end != port_text.data() + port_text.size() || port > 65535)
        throw invalid();
      address.port = static_cast<std::uint16_t>(port);
      addresses.push_back(std::move(address));
    }
    if (semicolon == std::string_view::npos) break;
    urls.remove_prefix(semicolon + 1);
  }
  return addresses;
}

namespace {

struct Listener {
  explicit Listener(const asio::any_io_executor& executor)
      : acceptor(executor) {}
  tcp::acceptor acceptor;
  std::optional<asio::any_io_executor> strand;  // guarded by Impl::mutex_
};

// One connection. Touched only on its coroutine's executor (a strand, or a
// loop run by one thread), except `strand`, which names that executor and
// is set once under Impl::mutex_ before anyone posts to it.
struct Session : std::enable_shared_from_this<Session> {
  Session(std::uint64_t id, tcp::socket socket,
          std::shared_ptr<asio::cancellation_signal> cancel)
      : id(std::to_string(id)),
        socket(std::move(socket)),
        timer(this->socket.get_executor()),
        cancel(std::move(cancel)) {}

  void Close() {
    boost::system::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    timer.cancel();
  }

  // Cancels the socket's operations once `duration` has passed. A time-out
  // only cancels, so an answer (408) can still be written afterwards.
  //
  // Arming and disarming only move the deadline: the timer is started again
  // only for a deadline before the one it waits for, and a wait that ends
  // before the deadline waits again for the rest. The steps of a request,
  // each armed with a time-out of its own, thus cost no timer operation
  // while the connection keeps busy.
  void Arm(std::chrono::milliseconds duration) {
    timed_out = false;
    deadline = std::chrono::steady_clock::now() + duration;
    if (!waiting || deadline < timer.expiry()) Wait();
  }
  void Disarm() { deadline = kNoDeadline; }

  // Sets the request's abort signal when the client closes or resets the
  // connection while its request runs; the handler runs on to its end.
  // Bytes of a pipelined request end the watch (the peer cannot be watched
  // without reading them), and so does a client that has closed its sending
  // side.
  void WatchPeer() {
    if (!input_ended) Watch(++watches);
  }
  // Ends the watch of the request that has just run.
  void StopWatching() {
    ++watches;
    boost::system::error_code ignored;
    socket.cancel(ignored);
  }

  static constexpr std::chrono::steady_clock::time_point kNoDeadline =
      std::chrono::steady_clock::time_point::max();

  const std::string id;
  tcp::socket socket;
  asio::steady_timer timer;
  std::chrono::steady_clock::time_point deadline = kNoDeadline;
  bool waiting = false;       // the timer has a wait pending
  std::uint64_t waits = 0;    // the pending wait's number
  std::uint64_t watches = 0;  // the current peer watch's number
  bool timed_out = false;
  // Ends what the connection's coroutine awaits when the server gives up.
  const std::shared_ptr<asio::cancellation_signal> cancel;
  asio::any_io_executor strand;
  bool idle = false;         // waiting for the first byte of the next request
  bool stopping = false;     // graceful stop: answer what runs, then close
  bool aborting = false;     // the server gave up on the connection
  bool input_ended = false;  // the client sends nothing more (FIN seen)
  bool peer_gone = false;    // the connection was reset by the client
  std::shared_ptr<AbortSignal> abort;  // of the request in flight
  std::string response_head;  // the status line and header being written

 private:
  void Watch(std::uint64_t watch) {
    socket.async_wait(
        tcp::socket::wait_read, [self = shared_from_this(),
                                 watch](const boost::system::error_code& ec) {
          if (ec || watch != self->watches || self->aborting) return;
          char byte;
          const ssize_t n = ::recv(self->socket.native_handle(), &byte, 1,
                                   MSG_PEEK | MSG_DONTWAIT);
          if (n < 0 &&
              (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            self->Watch(watch);
            return;
          }
          if (n > 0) return;
          // The client closed (it may still read, having closed only its
          // sending side) or reset the connection.
          if (n == 0) {
            self->input_ended = true;
          } else {
            self->peer_gone = true;
          }
          if (self->abort) self->abort->Set();
        });
  }

  void Wait() {
    timer.expires_at(deadline);
    waiting = true;
    const std::uint64_t wait = ++waits;
    timer.async_wait(
        [self = shared_from_this(), wait](const boost::system::error_code& ec) {
          // A wait replaced by an earlier deadline ends here too.
          if (wait != self->waits) return;
          self->waiting = false;
          if (ec || self->deadline == kNoDeadline) return;
          if (std::chrono::steady_clock::now() < self->deadline) {
            self->Wait();
            return;
          }
          self->timed_out = true;
          boost::system::error_code ignored;
          self->socket.cancel(ignored);
        });
  }
};

// What a failed 100-continue write is reported as: the connection closes
// without an answer.
const boost::system::error_code kContinueNotWritten =
    asio::error::connection_aborted;

// The status a failed read is answered with before the connection closes;
// 0: closed without an answer (the client is gone, or the server gave up).
unsigned ReadFailureStatus(const boost::system::error_code& ec,
                           const Session& session,
                           const RequestReader& reader) {
  if (session.aborting || ec == kContinueNotWritten) return 0;
  if (session.timed_out) return 408;
  if (reader.refusal() != 0) return reader.refusal();
  if (ec == bhttp::error::body_limit) return 413;
  if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
      ec == asio::error::connection_reset ||
      ec == asio::error::operation_aborted || ec == asio::error::broken_pipe) {
    return 0;
  }
  return 400;
}

}  // namespace

class Server::Impl : public std::enable_shared_from_this<Impl> {
 public:
  Impl(std::vector<asio::any_io_executor> loops, bool single_threaded_loops,
       ServerOptions options, RequestHandler handler, logging::Logger logger)
      : loops_(RequireLoops(std::move(loops))),
        single_threaded_loops_(single_threaded_loops),
        executor_(loops_.front()),
        options_(options),
        handler_(std::move(handler)),
        logger_(std::move(logger)) {}

  void Listen(const std::vector<ListenAddress>& addresses);
  std::vector<std::string> Addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
  }
  bool Shutdown(std::chrono::milliseconds bound);
  std::size_t ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
  }

 private:
  std::uint16_t Bind(const tcp::endpoint& endpoint, bool dual_stack,
                     std::vector<std::shared_ptr<Listener>>& bound);
  asio::awaitable<void> AcceptLoop(std::shared_ptr<Listener> listener);
  asio::awaitable<void> RunSession(
      int native, tcp::endpoint::protocol_type protocol,
      std::shared_ptr<asio::cancellation_signal> cancel);
  // The session loop: read a request, run it, write its answer, until the
  // connection is to close.
  asio::awaitable<void> Serve(std::shared_ptr<Session> session);
  // What reading one request came to: a request to run (its texts in the
  // reader), or the status to answer before closing (0: none).
  struct ReadOutcome {
    bool complete = false;
    unsigned status = 0;
  };
  asio::awaitable<ReadOutcome> ReadRequest(Session& session,
                                           beast::flat_buffer& buffer,
                                           RequestReader& reader, bool first);
  asio::awaitable<boost::system::error_code> ReadRequestBytes(
      Session& session, beast::flat_buffer& buffer, RequestReader& reader);
  std::chrono::milliseconds BodyReadTimeout(
      std::chrono::steady_clock::time_point body_start,
      std::uint64_t body_bytes) const;
  // Runs the handler while the peer is watched; answers whether there is
  // anyone to write the answer to.
  asio::awaitable<bool> RunRequest(std::shared_ptr<Session> session,
                                   Context& context);
  // Answers whether the answer was written.
  asio::awaitable<bool> WriteResponse(Session& session, Context& context,
                                      bool close);
  asio::awaitable<void> WriteStatus(Session& session, unsigned status);
  bool Finished() const { return sessions_.empty() && running_listeners_ == 0; }
  template <class Fn>
  void ForEachSession(Fn fn);

  static std::vector<asio::any_io_executor> RequireLoops(
      std::vector<asio::any_io_executor> loops) {
    if (loops.empty()) {
      throw std::invalid_argument("A server needs at least one event loop.");
    }
    return loops;
  }
  // The loop that serves the next accepted connection.
  const asio::any_io_executor& NextLoop() {
    return loops_[next_loop_.fetch_add(1, std::memory_order_relaxed) %
                  loops_.size()];
  }

  const std::vector<asio::any_io_executor> loops_;
  // Connections run on the loop itself instead of a strand of it.
  const bool single_threaded_loops_;
  const asio::any_io_executor executor_;  // where the listeners run
  std::atomic<std::size_t> next_loop_ = 0;
  const ServerOptions options_;
  const RequestHandler handler_;
  const logging::Logger logger_;

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::vector<std::string> addresses_;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
  std::size_t running_listeners_ = 0;
  bool stopping_ = false;
  std::uint64_t next_id_ = 0;
};

std::uint16_t Server::Impl::Bind(
    const tcp::endpoint& endpoint, bool dual_stack,
    std::vector<std::shared_ptr<Listener>>& bound) {
  auto listener = std::make_shared<Listener>(executor_);
  tcp::acceptor& acceptor = listener->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  if (dual_stack) acceptor.set_option(asio::ip::v6_only(false));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  const std::uint16_t port = acceptor.local_endpoint().port();
  bound.push_back(std::move(listener));
  return port;
}

void Server::Impl::Listen(const std::vector<ListenAddress>& addresses) {
  std::vector<std::string> texts;
  std::vector<std::shared_ptr<Listener>> bound;
  try {
    for (const ListenAddress& address : addresses) {
      std::uint16_t port = address.port;
      const std::string& host = address.host;
      if (EqualsIgnoreCase(host, "localhost")) {
        port = Bind({asio::ip::address_v4::loopback(), port}, false, bound);
        try {
          Bind({asio::ip::address_v6::loopback(), port}, false, bound);
        } catch (const std::system_error&) {
          // A machine without IPv6 loopback still serves on IPv4.
        }
        texts.push_back(FormatAddress(host, port));
        continue;
      }
      boost::system::error_code ec;
      const auto ip = asio::ip::make_address(host, ec);
      if (!ec) {
        port =
            Bind({ip, port}, ip.is_v6() && ip.to_v6().is_unspecified(), bound);
        texts.push_back(FormatAddress(host, port));
        continue;
      }
      // "*", "+" and host names: every address.
      try {
        port = Bind({asio::ip::address_v6::any(), port}, true, bound);
        texts.push_back(FormatAddress("::", port));
      } catch (const std::system_error&) {
        port = Bind({asio::ip::address_v4::any(), port}, false, bound);
        texts.push_back(FormatAddress("0.0.0.0", port));
      }
    }
  } catch (...) {
    for (auto& listener : bound) {
      boost::system::error_code ignored;
      listener->acceptor.close(ignored);
    }
    throw;
  }
  {
    std::lock_guard lock(mutex_);
    addresses_.insert(addresses_.end(), texts.begin(), texts.end());
    listeners_.insert(listeners_.end(), bound.begin(), bound.end());
    running_listeners_ += bound.size();
  }
  for (auto& listener : bound) {
    auto self = shared_from_this();
    async::Spawn(executor_, self->AcceptLoop(listener),
                 [self](std::exception_ptr failure) {
                   self->logger_.Error(failure,
                                       "The listener stopped on a failure");
                   std::lock_guard lock(self->mutex_);
                   --self->running_listeners_;
                   self->finished_.notify_all();
                 });
  }
}

asio::awaitable<void> Server::Impl::AcceptLoop(
    std::shared_ptr<Listener> listener) {
  auto self = shared_from_this();
  const auto strand = co_await asio::this_coro::executor;
  bool stopping;
  {
    std::lock_guard lock(mutex_);
    listener->strand = strand;
    stopping = stopping_;
  }
  while (!stopping) {
    auto [ec, socket] = co_await listener->acceptor.async_accept(kUseTuple);
    if (ec) {
      if (!listener->acceptor.is_open()) break;
      // Out of descriptors and the like: try again shortly.
      asio::steady_timer pause(strand, std::chrono::milliseconds(50));
      co_await pause.async_wait(kUseTuple);
      continue;
    }
    boost::system::error_code release_ec;
    const auto protocol = socket.local_endpoint(release_ec).protocol();
    const int native = socket.release(release_ec);
    if (release_ec) continue;
    // The server ends what the connection awaits through `cancel` when it
    // gives up on it; the completion handler keeps the signal alive until
    // the coroutine has ended.
    auto cancel = std::make_shared<asio::cancellation_signal>();
    const asio::any_io_executor& loop = NextLoop();
    async::SpawnOn(single_threaded_loops_ ? loop : asio::make_strand(loop),
                   RunSession(native, protocol, cancel), cancel->slot(),
                   [self, cancel](std::exception_ptr failure) {
                     self->logger_.Error(failure,
                                         "A connection ended on a failure");
                   });
  }
  std::lock_guard lock(mutex_);
  --running_listeners_;
  finished_.notify_all();
}

asio::awaitable<void> Server::Impl::RunSession(
    int native, tcp::endpoint::protocol_type protocol,
    std::shared_ptr<asio::cancellation_signal> cancel) {
  auto self = shared_from_this();
  const auto strand = co_await asio::this_coro::executor;
  tcp::socket socket(strand);
  boost::system::error_code ec;
  socket.assign(protocol, native, ec);
  if (ec) {
    ::close(native);
    co_return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) co_return;  // the socket closes as it goes
    session = std::make_shared<Session>(++next_id_, std::move(socket),
                                        std::move(cancel));
    session->strand = strand;
    sessions_.emplace(session.get(), session);
  }
  std::exception_ptr failure;
  try {
    co_await Serve(session);
  } catch (...) {
    failure = std::current_exception();
  }
  session->Close();
  {
    std::lock_guard lock(mutex_);
    sessions_.erase(session.get());
    finished_.notify_all();
  }
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> Server::Impl::WriteStatus(Session& session,
                                                unsigned status) {
  bhttp::response<bhttp::empty_body> response(
      static_cast<bhttp::status>(status), 11);
  response.set(bhttp::field::date, CurrentHttpDate());
  response.content_length(0);
  response.keep_alive(false);
  session.Arm(options_.write_timeout);
  co_await bhttp::async_write(session.socket, response, kUseTuple);
  session.Disarm();
}

asio::awaitable<void> Server::Impl::Serve(std::shared_ptr<Session> session) {
  beast::flat_buffer buffer;
  bool first = true;
  while (!session->stopping && !session->aborting) {
    RequestReader reader(kHeaderLimit, options_.max_request_body_size);
    const ReadOutcome read =
        co_await ReadRequest(*session, buffer, reader, first);
    first = false;
    if (!read.complete) {
      if (read.status != 0) co_await WriteStatus(*session, read.status);
      co_return;
    }
    const bool keep_alive = reader.keep_alive();
    Context context;
    context.connection_id = session->id;
    context.request = std::move(reader.request());
    SplitTarget(context.request.target, context.request.path,
                context.request.query);
    if (buffer.size() == 0) {
      // A client that sent its request and then closed its sending side
      // wants this one answer and no further request.
      char byte;
      if (::recv(session->socket.native_handle(), &byte, 1,
                 MSG_PEEK | MSG_DONTWAIT) == 0) {
        session->input_ended = true;
      }
    }
    if (!co_await RunRequest(session, context)) co_return;
    // After the end of input only requests already buffered are served.
    const bool close = !keep_alive || session->stopping ||
                       (session->input_ended && buffer.size() == 0);
    if (!co_await WriteResponse(*session, context, close) || close) co_return;
  }
}

asio::awaitable<Server::Impl::ReadOutcome> Server::Impl::ReadRequest(
    Session& session, beast::flat_buffer& buffer, RequestReader& reader,
    bool first) {
  if (buffer.size() == 0) {
    // Waiting for the next request: the keep-alive time-out; the first
    // request of a connection has the header time-out from the start. A
    // connection that sent nothing is closed without an answer.
    session.Arm(first ? options_.request_headers_timeout
                      : options_.keep_alive_timeout);
    session.idle = true;
    auto [ec, n] = co_await session.socket.async_read_some(
        buffer.prepare(kReadSize), kUseTuple);
    session.idle = false;
    session.Disarm();
    if (ec) co_return ReadOutcome{};
    buffer.commit(n);
  }
  boost::system::error_code ec;
  try {
    ec = co_await ReadRequestBytes(session, buffer, reader);
  } catch (const std::exception&) {
    // Whatever the parser's callbacks could not hold (memory): a bad
    // request, never a failure of the event loop.
    reader.Refuse(400);
    ec = bhttp::error::bad_value;
  }
  session.Disarm();
  if (!ec) co_return ReadOutcome{true, 0};
  co_return ReadOutcome{false, ReadFailureStatus(ec, session, reader)};
}

std::chrono::milliseconds Server::Impl::BodyReadTimeout(
    std::chrono::steady_clock::time_point body_start,
    std::uint64_t body_bytes) const {
  std::chrono::milliseconds timeout = options_.request_body_timeout;
  const double rate = options_.min_request_body_data_rate;
  if (rate > 0) {
    // The moment the bytes so far fall below the minimum average rate, and
    // never before the grace period has passed.
    const auto earned = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(static_cast<double>(body_bytes) / rate));
    const auto until =
        body_start + std::max<std::chrono::milliseconds>(
                         options_.min_request_body_data_rate_grace, earned);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    timeout = std::clamp(left, std::chrono::milliseconds(0), timeout);
  }
  return timeout;
}

asio::awaitable<boost::system::error_code> Server::Impl::ReadRequestBytes(
    Session& session, beast::flat_buffer& buffer, RequestReader& reader) {
  tcp::socket& stream = session.socket;
  boost::system::error_code ec;
  const auto read_more = [&]() -> asio::awaitable<boost::system::error_code> {
    auto [read_ec, n] =
        co_await stream.async_read_some(buffer.prepare(kReadSize), kUseTuple);
    buffer.commit(n);
    // A time-out that came while this read's bytes were on their way found
    // nothing to cancel; it holds all the same (the timer no longer waits,
    // so the next read would have no deadline).
    if (session.timed_out) co_return asio::error::timed_out;
    // The end of input inside a request leaves it incomplete.
    if (read_ec == asio::error::eof) co_return bhttp::error::partial_message;
    co_return read_ec;
  };

  // The header, within its time-out from its first byte.
  session.Arm(options_.request_headers_timeout);
  std::size_t header_size = 0;
  while (!reader.is_header_done()) {
    const std::size_t used = reader.put(buffer.data(), ec);
    buffer.consume(used);
    header_size += used;
    if (ec == bhttp::error::need_more) {
      ec = co_await read_more();
    }
    if (ec) co_return ec;
  }
  session.Disarm();
  reader.HeaderTook(header_size);

  const Request& request = reader.request();
  const int version = reader.version();
  if ((version != 10 && version != 11) ||
      (version == 11 && request.headers.Values("Host").size() != 1)) {
    reader.Refuse(400);
    co_return bhttp::error::bad_version;
  }
  const std::string* expect = request.headers.Find("Expect");
  if (version == 11 && !reader.is_done() && expect != nullptr &&
      EqualsIgnoreCase(*expect, "100-continue")) {
    static constexpr std::string_view kContinue =
        "HTTP/1.1 100 Continue\r\n\r\n";
    session.Arm(options_.write_timeout);
    auto [write_ec, n] = co_await asio::async_write(
        stream, asio::buffer(kContinue.data(), kContinue.size()), kUseTuple);
    session.Disarm();
    if (write_ec) co_return kContinueNotWritten;
  }

  // The body: each read within the body time-out, and the whole at the
  // minimum average rate once the grace period is over. The parser takes one
  // step per call, so every chunk-size line is checked before it is parsed.
  const auto body_start = std::chrono::steady_clock::now();
  std::uint64_t body_bytes = 0;
  while (!reader.is_done()) {
    if (reader.chunked() && reader.at_chunk_line() &&
        ChunkLineTooLarge(
            std::string_view(static_cast<const char*>(buffer.data().data()),
                             buffer.size()),
            reader.trailer_budget())) {
      reader.Refuse(400);
      co_return bhttp::error::buffer_overflow;
    }
    const std::size_t used = reader.put(buffer.data(), ec);
    buffer.consume(used);
    body_bytes += used;
    if (ec && ec != bhttp::error::need_more) co_return ec;
    if (reader.is_done() || (used > 0 && !ec)) continue;
    session.Arm(BodyReadTimeout(body_start, body_bytes));
    ec = co_await read_more();
    session.Disarm();
    if (ec) co_return ec;
  }
  co_return boost::system::error_code();
}

asio::awaitable<bool> Server::Impl::RunRequest(std::shared_ptr<Session> session,
                                               Context& context) {
  session->abort = context.abort;
  session->WatchPeer();
  std::exception_ptr failure;
  try {
    co_await handler_(context);
  } catch (...) {
    failure = std::current_exception();
  }
  session->StopWatching();
  session->abort.reset();
  // Nobody to answer: the handler's answer is dropped.
  if (session->aborting || session->peer_gone) co_return false;

  Response& response = context.response;
  if (failure) {
    logger_.WithScope(context.log_scope)
        .Error(failure,
               "The request {Method} {Path} on connection {ConnectionId} "
               "failed",
               context.request.method, context.request.path, session->id);
    response.status = 500;
    response.body.clear();
    response.headers.Remove("Content-Type");
  }
  if (response.status < 100 || response.status > 999) {
    response.status = 500;
    response.body.clear();
  }
  co_return true;
}

asio::awaitable<bool> Server::Impl::WriteResponse(Session& session,
                                                  Context& context,
                                                  bool close) {
  Response& response = context.response;
  const bool head = context.request.method == "HEAD";
  const bool no_body = BodyForbidden(response.status);
  std::string& text = session.response_head;
  FormatResponseHead(text, response, close, !no_body);
  session.Arm(options_.write_timeout);
  boost::system::error_code write_ec;
  if (head || no_body) {
    std::tie(write_ec, std::ignore) = co_await asio::async_write(
        session.socket, asio::buffer(text), kUseTuple);
  } else {
    const std::array<asio::const_buffer, 2> parts{asio::buffer(text),
                                                  asio::buffer(response.body)};
    std::tie(write_ec, std::ignore) =
        co_await asio::async_write(session.socket, parts, kUseTuple);
  }
  session.Disarm();
  co_return !write_ec;
}

template <class Fn>
void Server::Impl::ForEachSession(Fn fn) {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, weak] : sessions_) {
      if (auto session = weak.lock()) sessions.push_back(std::move(session));
    }
  }
  for (auto& session : sessions) {
    asio::post(session->strand, [session, fn] { fn(*session); });
  }
}

bool Server::Impl::Shutdown(std::chrono::milliseconds bound) {
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    listeners = listeners_;
  }
  for (auto& listener : listeners) {
    std::optional<asio::any_io_executor> strand;
    {
      std::lock_guard lock(mutex_);
      strand = listener->strand;
    }
    // A loop not started yet sees stopping_ and closes by itself.
    if (strand) {
      asio::post(*strand, [listener] {
        boost::system::error_code ignored;
        listener->acceptor.close(ignored);
      });
    }
  }
  ForEachSession([](Session& session) {
    session.stopping = true;
    if (session.idle) session.Close();
  });
  std::unique_lock lock(mutex_);
  if (finished_.wait_for(lock, bound, [this] { return Finished(); }))
    return true;
  lock.unlock();
  ForEachSession([](Session& session) {
    session.aborting = true;
    if (session.abort) session.abort->Set();
    session.Close();
    // The handler of a request in flight ends at its next wait.
    session.cancel->emit(asio::cancellation_type::terminal);
  });
  lock.lock();
  finished_.wait_for(lock, kAbortGrace, [this] { return Finished(); });
  return false;
}

Server::Server(asio::any_io_executor executor, ServerOptions options,
               RequestHandler handler, logging::Logger logger)
    : impl_(std::make_shared<Impl>(
          std::vector<asio::any_io_executor>{std::move(executor)}, false,
          options, std::move(handler), std::move(logger))) {}

Server::Server(std::vector<asio::any_io_executor> loops, ServerOptions options,
               RequestHandler handler, logging::Logger logger)
    : impl_(std::make_shared<Impl>(std::move(loops), true, options,
                                   std::move(handler), std::move(logger))) {}

Server::~Server() { impl_->Shutdown(std::chrono::milliseconds(0)); }

void Server::Listen(const std::vector<ListenAddress>& addresses) {
  impl_->Listen(addresses);
}

std::vector<std::string> Server::Addresses() const {
  return impl_->Addresses();
}

bool Server::Shutdown(std::chrono::milliseconds bound) {
  return impl_->Shutdown(bound);
}

std::size_t Server::ConnectionCount() const { return impl_->ConnectionCount(); }

}  // namespace quorvex::http

#include "platform/http/server.hpp"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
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

bool BodyForbidden(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Splits an origin-form or absolute-form target into path and query.
void SplitTarget(std::string_view target, std::string& path,
                 std::string& query) {
  if (target.starts_with("http://") || target.starts_with("https://")) {
    const std::size_t authority = target.find("//") + 2;
    const std::size_t start = target.find_first_of("/?", authority);
    target = start == std::string_view::npos ? std::string_view()
                                             : target.substr(start);
  }
  const std::size_t question = target.find('?');
  path = std::string(target.substr(0, question));
  query = question == std::string_view::npos
              ? std::string()
              : std::string(target.substr(question + 1));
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

// One connection. Touched only on its coroutine's strand, except `strand`,
// which is set once under Impl::mutex_ before anyone posts to it.
struct Session : std::enable_shared_from_this<Session> {
  Session(std::uint64_t id, tcp::socket socket)
      : id(std::to_string(id)),
        socket(std::move(socket)),
        timer(this->socket.get_executor()) {}

  void Close() {
    boost::system::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    timer.cancel();
  }

  // Cancels the socket's operations once `duration` has passed. A time-out
  // only cancels, so an answer (408) can still be written afterwards.
  void Arm(std::chrono::milliseconds duration) {
    timed_out = false;
    const std::uint64_t armed = ++generation;
    timer.expires_after(duration);
    timer.async_wait([self = shared_from_this(),
                      armed](const boost::system::error_code& ec) {
      if (ec || armed != self->generation) return;
      self->timed_out = true;
      boost::system::error_code ignored;
      self->socket.cancel(ignored);
    });
  }
  void Disarm() {
    ++generation;
    timer.cancel();
  }

  const std::string id;
  tcp::socket socket;
  asio::steady_timer timer;
  std::uint64_t generation = 0;
  bool timed_out = false;
  asio::any_io_executor strand;
  bool idle = false;      // waiting for the first byte of the next request
  bool stopping = false;  // graceful stop: answer what runs, then close
  bool aborting = false;  // the server gave up on the connection
  std::shared_ptr<AbortSignal> abort;  // of the request in flight
};

}  // namespace

class Server::Impl : public std::enable_shared_from_this<Impl> {
 public:
  Impl(asio::any_io_executor executor, ServerOptions options,
       RequestHandler handler, logging::Logger logger)
      : executor_(std::move(executor)),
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
  asio::awaitable<void> RunSession(int native,
                                   tcp::endpoint::protocol_type protocol);
  asio::awaitable<void> Serve(std::shared_ptr<Session> session);
  asio::awaitable<void> WatchPeer(std::shared_ptr<Session> session);
  asio::awaitable<void> WriteStatus(Session& session, unsigned status);
  bool Finished() const { return sessions_.empty() && running_listeners_ == 0; }
  template <class Fn>
  void ForEachSession(Fn fn);

  const asio::any_io_executor executor_;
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
    async::Spawn(executor_, RunSession(native, protocol),
                 [self](std::exception_ptr failure) {
                   self->logger_.Error(failure,
                                       "A connection ended on a failure");
                 });
  }
  std::lock_guard lock(mutex_);
  --running_listeners_;
  finished_.notify_all();
}

asio::awaitable<void> Server::Impl::RunSession(
    int native, tcp::endpoint::protocol_type protocol) {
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
    session = std::make_shared<Session>(++next_id_, std::move(socket));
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
  response.set(bhttp::field::date, HttpDate(std::chrono::system_clock::now()));
  response.content_length(0);
  response.keep_alive(false);
  session.Arm(options_.write_timeout);
  co_await bhttp::async_write(session.socket, response, kUseTuple);
  session.Disarm();
}

// Completes when the peer has closed or reset the connection while a request
// runs, or when the server aborts it; setting the request's abort signal
// then. Bytes of a pipelined request end the watch: the peer cannot be
// watched without reading them.
asio::awaitable<void> Server::Impl::WatchPeer(
    std::shared_ptr<Session> session) {
  auto& socket = session->socket;
  while (true) {
    auto [ec] = co_await socket.async_wait(tcp::socket::wait_read, kUseTuple);
    if (ec) {
      if (session->aborting) session->abort->Set();
      co_return;
    }
    char byte;
    const ssize_t n =
        ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      continue;
    if (n <= 0) {
      session->abort->Set();
      co_return;
    }
    break;
  }
  asio::steady_timer until_abort(session->strand,
                                 asio::steady_timer::time_point::max());
  co_await until_abort.async_wait(kUseTuple);
  if (session->aborting) session->abort->Set();
}

asio::awaitable<void> Server::Impl::Serve(std::shared_ptr<Session> session) {
  tcp::socket& stream = session->socket;
  beast::flat_buffer buffer;
  bool first = true;
  while (!session->stopping && !session->aborting) {
    if (buffer.size() == 0) {
      // Waiting for the next request: the keep-alive time-out; the first
      // request of a connection has the header time-out from the start. A
      // connection that sent nothing is closed without an answer.
      session->Arm(first ? options_.request_headers_timeout
                         : options_.keep_alive_timeout);
      session->idle = true;
      auto [ec, n] =
          co_await stream.async_read_some(buffer.prepare(4096), kUseTuple);
      session->idle = false;
      session->Disarm();
      if (ec) {
        co_return;
      }
      buffer.commit(n);
    }
    first = false;

    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(options_.max_request_body_size);
    session->Arm(options_.request_headers_timeout);
    {
      auto [ec, n] =
          co_await bhttp::async_read_header(stream, buffer, parser, kUseTuple);
      session->Disarm();
      if (ec && session->timed_out) {
        co_await WriteStatus(*session, 408);
        co_return;
      }
      if (ec == bhttp::error::body_limit) {
        co_await WriteStatus(*session, 413);
        co_return;
      }
      if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
          ec == asio::error::connection_reset ||
          ec == asio::error::operation_aborted || session->aborting) {
        co_return;
      }
      if (ec) {
        co_await WriteStatus(*session, 400);
        co_return;
      }
    }
    {
      const auto& header = parser.get();
      const unsigned version = header.version();
      if ((version != 10 && version != 11) ||
          (version == 11 && header.count(bhttp::field::host) != 1)) {
        co_await WriteStatus(*session, 400);
        co_return;
      }
      const auto expect = header[bhttp::field::expect];
      if (version == 11 && !parser.is_done() &&
          EqualsIgnoreCase(std::string_view(expect.data(), expect.size()),
                           "100-continue")) {
        static constexpr std::string_view kContinue =
            "HTTP/1.1 100 Continue\r\n\r\n";
        session->Arm(options_.write_timeout);
        auto [ec, n] = co_await asio::async_write(
            stream, asio::buffer(kContinue.data(), kContinue.size()),
            kUseTuple);
        session->Disarm();
        if (ec) co_return;
      }
    }
    while (!parser.is_done()) {
      session->Arm(options_.request_body_timeout);
      auto [ec, n] =
          co_await bhttp::async_read_some(stream, buffer, parser, kUseTuple);
      session->Disarm();
      if (!ec) continue;
      if (session->timed_out) {
        co_await WriteStatus(*session, 408);
      } else if (ec == bhttp::error::body_limit) {
        co_await WriteStatus(*session, 413);
      } else if (ec != bhttp::error::end_of_stream && ec != asio::error::eof &&
                 ec != asio::error::connection_reset && !session->aborting) {
        co_await WriteStatus(*session, 400);
      }
      co_return;
    }

    bhttp::request<bhttp::string_body> message = parser.release();
    const bool keep_alive = message.keep_alive();
    Context context;
    context.connection_id = session->id;
    context.request.method = std::string(message.method_string());
    context.request.target = std::string(message.target());
    SplitTarget(context.request.target, context.request.path,
                context.request.query);
    for (const auto& field : message) {
      context.request.headers.Add(std::string(field.name_string()),
                                  std::string(field.value()));
    }
    context.request.body = std::move(message.body());
    session->abort = context.abort;

    auto [order, failure, watch_failure] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(session->strand, handler_(context), asio::deferred),
            asio::co_spawn(session->strand, WatchPeer(session), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    session->abort.reset();
    if (context.abort->IsSet()) co_return;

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
    const bool head = context.request.method == "HEAD";
    const bool no_body = BodyForbidden(response.status);
    const bool close = !keep_alive || session->stopping;

    bhttp::response<bhttp::string_body> answer(
        static_cast<bhttp::status>(response.status), 11);
    for (const auto& [name, value] : response.headers.fields()) {
      if (EqualsIgnoreCase(name, "Content-Length") ||
          EqualsIgnoreCase(name, "Transfer-Encoding") ||
          EqualsIgnoreCase(name, "Connection")) {
        continue;
      }
      answer.insert(name, value);
    }
    if (!answer.count(bhttp::field::date)) {
      answer.set(bhttp::field::date,
                 HttpDate(std::chrono::system_clock::now()));
    }
    answer.keep_alive(!close);
    session->Arm(options_.write_timeout);
    boost::system::error_code write_ec;
    if (head || no_body) {
      bhttp::response<bhttp::empty_body> header_only(std::move(answer.base()));
      if (!no_body) header_only.content_length(response.body.size());
      std::tie(write_ec, std::ignore) =
          co_await bhttp::async_write(stream, header_only, kUseTuple);
    } else {
      answer.body() = std::move(response.body);
      answer.content_length(answer.body().size());
      std::tie(write_ec, std::ignore) =
          co_await bhttp::async_write(stream, answer, kUseTuple);
    }
    session->Disarm();
    if (write_ec || close) co_return;
  }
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
  });
  lock.lock();
  finished_.wait_for(lock, kAbortGrace, [this] { return Finished(); });
  return false;
}

Server::Server(asio::any_io_executor executor, ServerOptions options,
               RequestHandler handler, logging::Logger logger)
    : impl_(std::make_shared<Impl>(std::move(executor), options,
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

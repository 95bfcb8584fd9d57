#pragma once

// Test support: a small blocking HTTP/1.1 client over a loopback TCP socket,
// so tests speak real HTTP to a real server, raw bytes included. Every read
// is bounded by a time-out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/headers.hpp"

namespace quorvex::http::testing {

struct ClientResponse {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;
};

class TestConnection {
 public:
  explicit TestConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
        0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  TestConnection(const TestConnection&) = delete;
  TestConnection& operator=(const TestConnection&) = delete;
  ~TestConnection() { Close(); }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Closes the sending side only (a half-close): the server reads the end
  // of input and may still answer.
  void ShutdownSend() { ::shutdown(fd_, SHUT_WR); }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads one response; nullopt when the connection closed (or the time-out
  // passed) before a whole response arrived. `head`: the answer to a HEAD
  // request, whose Content-Length announces no body.
  std::optional<ClientResponse> Read(
      std::chrono::milliseconds timeout = std::chrono::seconds(10),
      bool head = false) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(deadline)) return std::nullopt;
    }
    ClientResponse response;
    std::string_view head_text(buffer_.data(), end);
    const std::size_t line_end = head_text.find("\r\n");
    const std::string_view status_line = head_text.substr(0, line_end);
    if (status_line.size() < 12) return std::nullopt;
    response.status = std::stoi(std::string(status_line.substr(9, 3)));
    response.reason = std::string(
        status_line.substr(13 > status_line.size() ? status_line.size() : 13));
    std::string_view rest = line_end == std::string_view::npos
                                ? std::string_view()
                                : head_text.substr(line_end + 2);
    while (!rest.empty()) {
      const std::size_t next = rest.find("\r\n");
      const std::string_view line = rest.substr(0, next);
      const std::size_t colon = line.find(':');
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      response.headers.Add(std::string(line.substr(0, colon)),
                           std::string(value));
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 2);
    }
    buffer_.erase(0, end + 4);
    std::size_t length = 0;
    if (const std::string* text = response.headers.Find("Content-Length")) {
      length = std::stoul(*text);
    }
    if (head || response.status < 200 || response.status == 204 ||
        response.status == 304) {
      length = 0;
    }
    while (buffer_.size() < length) {
      if (!Fill(deadline)) return std::nullopt;
    }
    response.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return response;
  }

  // Whether the server closes the connection within `timeout` (and sends
  // nothing more before that).
  bool ClosedByPeer(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const std::size_t before = buffer_.size();
      if (!Fill(deadline)) return closed_;
      if (buffer_.size() > before) return false;
    }
  }

 private:
  // Reads more bytes; false on close, error or deadline.
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

// Sends `raw` on a fresh connection and reads one response.
inline std::optional<ClientResponse> Exchange(std::uint16_t port,
                                              std::string_view raw,
                                              bool head = false) {
  TestConnection connection(port);
  connection.Send(raw);
  return connection.Read(std::chrono::seconds(10), head);
}

// "GET /path HTTP/1.1" with a Host header and `extra` header lines (each
// ending in CR LF) and `body` (Content-Length added when not empty).
inline std::string RawRequest(std::string_view method, std::string_view target,
                              std::string_view extra = {},
                              std::string_view body = {}) {
  std::string raw;
  raw += method;
  raw += ' ';
  raw += target;
  raw += " HTTP/1.1\r\nHost: localhost\r\n";
  raw += extra;
  if (!body.empty()) {
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  raw += "\r\n";
  raw += body;
  return raw;
}

}  // namespace quorvex::http::testing

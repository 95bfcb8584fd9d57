#pragma once

#include <any>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/headers.hpp"
#include "platform/logging/scope.hpp"

namespace quorvex::http {

class Endpoint;

// One request as received. `target` is the request-target as sent; `path`
// is its path part still in escaped (URI) form, `query` the text after "?"
// (without it, empty when there is none). The body has been read completely
// (de-chunked) before the pipeline runs.
struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;
  std::string path;
  std::string query;
  Headers headers;
  std::string body;

  // The decoded values of the query-string key `name` (compared without
  // regard to case), in order; "+" counts as a space.
  std::vector<std::string> QueryValues(std::string_view name) const;
};

// The answer the pipeline builds. Nothing is sent before the pipeline has
// completed: the server then writes the status, these headers, a
// Content-Length it computes itself, and the body (left out for HEAD, 1xx,
// 204 and 304).
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

// Set once when the client disconnects while its request runs or the server
// aborts the connection (a stop that ran out of time). A disconnect leaves
// the request running to its end; only the server's abort cancels its
// coroutine (its pending Asio operations end with operation_aborted).
// Thread-safe.
class AbortSignal {
 public:
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  void Set() { set_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> set_{false};
};

// The values taken from route segments such as "{slug}", percent-decoded.
class RouteValues {
 public:
  void Add(std::string name, std::string value);
  // The value of `name` (compared without regard to case), or nullptr.
  const std::string* Find(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& values() const {
    return values_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// Everything one request carries through the pipeline. The server creates it
// for each request on the connection's strand and destroys it once the
// answer is written; it is used by that one request only. Middlewares pass
// state down through `items` and `log_scope`, never through thread-locals.
struct Context {
  Request request;
  Response response;
  // Set by routing when an endpoint matched; borrowed from the router, which
  // outlives the server.
  const Endpoint* endpoint = nullptr;
  RouteValues route_values;
  // Per-request values by key (case-sensitive), for later steps.
  std::unordered_map<std::string, std::any> items;
  // The properties every log line of this request carries.
  logging::LogScope log_scope;
  // The id of the connection, unique within the process.
  std::string connection_id;
  std::shared_ptr<AbortSignal> abort = std::make_shared<AbortSignal>();
};

}  // namespace quorvex::http

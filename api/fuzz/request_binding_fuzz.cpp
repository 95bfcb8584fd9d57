// libFuzzer target for request binding through the router: the service's
// whole request pipeline (middlewares, routing, the endpoints of the three
// route groups, binding of route values, query strings and bodies, the
// error mapping) over database contexts pointed at a closed loopback port,
// so that whatever binding lets through fails at the database with the
// error envelope, quickly and without a server.
//
// Input: the request line "METHOD TARGET", header lines "Name: value", an
// empty line and the body, lines ended by "\n". Any request may be refused,
// but nothing may escape the pipeline, and every answer has one of the
// statuses the service gives.
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/apis/api_context.hpp"
#include "api/apis/apis.hpp"
#include "api/binding/binding_reporter.hpp"
#include "api/composition/service_provider.hpp"
#include "api/host/runtime.hpp"
#include "api/middlewares/middlewares.hpp"
#include "platform/async/spawn.hpp"
#include "platform/http/pipeline.hpp"
#include "platform/http/router.hpp"
#include "platform/logging/logger.hpp"

namespace {

namespace api = quorvex::api;
namespace http = quorvex::http;
namespace logging = quorvex::logging;

// Nothing listens on port 1 of the loopback address: every connection
// attempt is refused at once.
constexpr std::string_view kUnreachable =
    "Host=127.0.0.1;Port=1;Username=fuzz;Database=fuzz;Timeout=1";

logging::Logger QuietLogger() {
  logging::LoggerOptions options;
  options.minimum_level = logging::Level::kFatal;
  return logging::Logger::Create(options);
}

// The service as the host builds it, without the server.
struct Service {
  Service()
      : logger(QuietLogger()),
        runtime(kUnreachable, logger, kUnreachable, logger),
        provider(runtime.main(), runtime.replica(), logger) {
    api::extensions::ResultServices results{logger.ForCategory("GeneralLogger"),
                                            {}};
    api::apis::MapApis(
        router,
        std::make_shared<const api::apis::ApiContext>(api::apis::ApiContext{
            &provider, api::binding::LogOrThrowExceptionHelper(logger, false),
            std::move(results)}),
        false);
    api::middlewares::UseMiddlewares(pipeline, logger);
    pipeline.Run(http::RoutingHandler(router));
    handler = pipeline.AsHandler();
    runtime.Start(1);
  }

  logging::Logger logger;
  api::Runtime runtime;
  api::composition::ServiceProvider provider;
  http::Router router;
  http::Pipeline pipeline;
  http::RequestHandler handler;
};

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "request_binding_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest =
      end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

bool InRouteGroups(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/";
  if (path.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(path[i])) != kPrefix[i])
      return false;
  }
  return true;
}

bool KnownStatus(int status) {
  switch (status) {
    case 200:
    case 201:
    case 400:
    case 404:
    case 405:
    case 415:
    case 500:
      return true;
    default:
      return false;
  }
}

boost::asio::awaitable<void> Handle(
    Service* service, std::shared_ptr<http::Context> context,
    std::shared_ptr<std::promise<std::exception_ptr>> done) {
  co_await service->handler(*context);
  done->set_value(nullptr);
}

// Runs the pipeline for `context` on the service's loop; what escaped it
// (null when nothing did), or nothing when it did not finish in 20 s.
std::optional<std::exception_ptr> Dispatch(
    Service* service, const std::shared_ptr<http::Context>& context) {
  auto done = std::make_shared<std::promise<std::exception_ptr>>();
  std::future<std::exception_ptr> finished = done->get_future();
  quorvex::async::Spawn(
      service->runtime.executor(), Handle(service, context, done),
      [done](std::exception_ptr error) { done->set_value(error); });
  if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    return std::nullopt;
  return finished.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static Service* const service = new Service();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view request_line = NextLine(rest);
  const std::size_t space = request_line.find(' ');
  if (space == std::string_view::npos || space == 0) return 0;
  auto context = std::make_shared<http::Context>();
  http::Request& request = context->request;
  request.method = std::string(request_line.substr(0, space));
  request.target = std::string(request_line.substr(space + 1));
  if (request.target.empty() || request.target.front() != '/') return 0;
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos)
    request.query = request.target.substr(question + 1);
  while (!rest.empty()) {
    const std::string_view line = NextLine(rest);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return 0;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.Add(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body = std::string(rest);

  std::optional<std::exception_ptr> error = Dispatch(service, context);
  if (!error) Fail("the pipeline did not finish", request.target);
  // Outside the route groups ("/doc" reads the definitions) a database
  // failure reaches the server, which answers it 500; the groups map every
  // failure to an answer themselves.
  if (*error && InRouteGroups(request.path)) {
    try {
      std::rethrow_exception(*error);
    } catch (const std::exception& e) {
      Fail("a failure escaped the pipeline", request.target + "\n" + e.what());
    }
  }
  if (!KnownStatus(context->response.status)) {
    Fail("unexpected status",
         std::to_string(context->response.status) + " " + request.target);
  }
  return 0;
}

/*
 * Reads the host settings and web host environment, then assembles the HTTP service and runs it
 * until a stop is requested. CreateHost builds locals in a fixed order: the metrics, the runtime
 * with its main and replica pools and event loops, the service provider, authentication, the
 * router, and the middleware pipeline that ends in routing. Declaration order sets destruction
 * order, so the runtime's loops outlive the objects that use them. The server listens, prints each
 * bound address, waits on the stop signal, then shuts down within the shutdown time-out.
 */
#include "api/host/host.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/apis/api_context.hpp"
#include "api/apis/apis.hpp"
#include "api/composition/service_provider.hpp"
#include "api/constants.hpp"
#include "api/health/health_api.hpp"
#include "api/health/health_check.hpp"
#include "api/health/health_endpoint.hpp"
#include "api/host/authentication_step.hpp"
#include "api/host/metrics_endpoint.hpp"
#include "api/host/runtime.hpp"
#include "api/middlewares/middlewares.hpp"
#include "platform/http/pipeline.hpp"
#include "platform/http/router.hpp"
#include "platform/logging/logger.hpp"
#include "platform/metrics/db_client_metrics.hpp"
#include "platform/metrics/process_metrics.hpp"
#include "platform/metrics/registry.hpp"
#include "platform/metrics/runtime_metrics.hpp"
#include "platform/text/ascii.hpp"
#include "plugins/authentication/authentication_services.hpp"
#include "plugins/authentication/basic_authentication_pluggin.hpp"

namespace asio = boost::asio;

namespace quorvex::api {

namespace {

// Used when "Urls" is absent or empty.
constexpr std::string_view kDefaultUrls = "http://localhost:8080";

// Returns the setting as an unsigned whole number, or `fallback` when the key is absent. A present
// value must consist only of digits and be above zero, so "-1", "ten", "10x", "0" and an empty
// value all throw.
std::uint64_t PositiveNumber(const config::Section& settings,
                             std::string_view key, std::uint64_t fallback) {
  const std::optional<std::string> text = settings.Get(key);
  if (!text) return fallback;
  std::uint64_t value = 0;
  const auto [end, ec] =
      std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value == 0) {
    throw std::invalid_argument("The setting '" + std::string(key) +
                                "' must be a positive whole number.");
  }
  return value;
}

// Reads a whole number of seconds. The fallback is given in milliseconds and truncated to whole
// seconds, so 1500 ms becomes 1 s. Values above 2147483647 are refused with the same message as a
// malformed one.
std::chrono::milliseconds Seconds(const config::Section& settings,
                                  std::string_view key,
                                  std::chrono::milliseconds fallback) {
  constexpr std::uint64_t kMaxSeconds =
      std::numeric_limits<std::int32_t>::max();
  const std::uint64_t seconds = PositiveNumber(
      settings, key,
      static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(fallback).count()));
  if (seconds > kMaxSeconds) {
    throw std::invalid_argument("The setting '" + std::string(key) +
                                "' must be a positive whole number.");
  }
  return std::chrono::seconds(seconds);
}

}  // namespace

// Scans every argument, so the last matching option wins. The part before any "=" is compared with
// "--ENVIRONMENT" ignoring ASCII case. With "=", the rest of the argument is the value; otherwise
// the next argument is taken. A final "--ENVIRONMENT" with nothing after it leaves the earlier
// choice in place.
std::string WebHostEnvironment(std::span<const std::string> args,
                               const char* environment_variable) {
  constexpr std::string_view kOption = "--ENVIRONMENT";
  std::optional<std::string> chosen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (!text::EqualsIgnoringAsciiCase(name, kOption)) continue;
    if (equals != std::string_view::npos) {
      chosen = std::string(arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // The increment skips the value, so the value is never examined as an option itself.
      chosen = args[++i];
    }
  }
  if (chosen) return *chosen;
  // An unset variable arrives as nullptr; a set but empty variable is returned as it is.
  if (environment_variable != nullptr) return environment_variable;
  return "Production";
}

// Each limit starts from ServerOptions' own default and is replaced only when its key is present;
// the first invalid value throws.
HostSettings ReadHostSettings(const config::Section& settings) {
  HostSettings host;
  const std::optional<std::string> urls = settings.Get("Urls");
  host.addresses = http::ParseListenAddresses(
      urls && !urls->empty() ? std::string_view(*urls) : kDefaultUrls);
  // A list that parses to no address is refused here, before any server is built.
  if (host.addresses.empty()) {
    throw std::invalid_argument("The setting 'Urls' names no address.");
  }
  host.server.max_request_body_size = static_cast<std::size_t>(
      PositiveNumber(settings, "Server:MaxRequestBodySize",
                     host.server.max_request_body_size));
  host.server.request_headers_timeout =
      Seconds(settings, "Server:RequestHeadersTimeoutSeconds",
              host.server.request_headers_timeout);
  host.server.keep_alive_timeout =
      Seconds(settings, "Server:KeepAliveTimeoutSeconds",
              host.server.keep_alive_timeout);
  // The rate is read as a whole number of bytes per second and stored as a double.
  host.server.min_request_body_data_rate = static_cast<double>(PositiveNumber(
      settings, "Server:MinRequestBodyDataRate:BytesPerSecond",
      static_cast<std::uint64_t>(host.server.min_request_body_data_rate)));
  host.server.min_request_body_data_rate_grace =
      Seconds(settings, "Server:MinRequestBodyDataRate:GracePeriodSeconds",
              host.server.min_request_body_data_rate_grace);
  return host;
}

// The connection check runs before anything else is built, so a missing main connection string
// fails before any loop or socket exists.
void CreateHost(std::span<const std::string> args,
                const config::Configuration& configuration, StopSignal& stop) {
  const auto main_connection = configuration.Get(kMainConnectionKey);
  if (!main_connection || main_connection->empty()) {
    throw std::invalid_argument("The connection string '" +
                                std::string(kMainConnectionKey) +
                                "' is missing or empty.");
  }
  // Settings are read once from a snapshot; an invalid setting throws before any resource is
  // created.
  const HostSettings settings = ReadHostSettings(configuration.Snapshot());
  const logging::Logger logger = logging::GlobalLogger();

  // The replica falls back to the main database only when its key is
  // absent; an empty value stays empty.
  const std::string replica_connection =
      configuration.Get("ConnectionStrings:ReplicaConnection")
          .value_or(*main_connection);

  // The metrics outlive the runtime: its pools report every command to them.
  metrics::Registry registry;
  metrics::AddProcessMetrics(registry);
  metrics::RuntimeMetrics runtime_metrics(registry);
  metrics::DbClientMetrics db_metrics(registry);

  // One event loop and one thread per hardware thread. Declared before
  // everything that uses its loops, so destroyed last. Each context logs
  // under its own category.
  const int threads =
      static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The same logger serves both pools, and the runtime's own messages go under a separate
  // category. `threads` is at least 1 even when hardware_concurrency() reports 0.
  Runtime runtime(*main_connection, logger, replica_connection, logger,
                  logger.ForCategory("Quorvex.Api.Runtime"), threads);

  // The process singletons: caches, compiled schemas, the loggers of the
  // request scopes. Declared after the runtime, so they go before its
  // contexts.
  composition::ServiceProvider provider(runtime.main(), runtime.replica(),
                                        logger);
  // Each pool gets an observer from its own registration, labelled "main" or "replica". The
  // statistics callbacks capture `runtime` by reference and read the pool when the metrics ask for
  // it.
  runtime.main().SetCommandObserver(db_metrics.AddPool(
      "main", [&runtime] { return runtime.main().Statistics(); }));
  runtime.replica().SetCommandObserver(db_metrics.AddPool(
      "replica", [&runtime] { return runtime.replica().Statistics(); }));

  // Decided once: a later change of the settings neither enables nor
  // disables authentication.
  auto authentication =
      std::make_shared<pluggins::authentications::AuthenticationServices>();
  // The returned flag both turns on the "AnyAuth" policy in MapApis and selects a real
  // authenticator for routing.
  const bool authentication_enabled = pluggins::authentications::
      AuthenticationPlugginExtensions::RegisterAuthenticationPluggin(
          *authentication, configuration,
          logger.ForCategory("Quorvex.Pluggins.Authentications"));

  // The endpoints: "/metrics", "/doc" and the route groups "api/v1/schema",
  // "api/v1/entity-definition" and "api/v1/{slug}", each group requiring
  // the policy "AnyAuth" when authentication is enabled. Bad requests throw
  // only in the "Development" web host.
  const char* environment_variable =
      std::getenv(std::string(kEnvironmentVariable).c_str());
  // The comparison is exact, so "development" written in another case does not count.
  const bool throw_on_bad_request =
      WebHostEnvironment(args, environment_variable) == "Development";
  // Every known connection string is registered with the results' redactor: the main one, the
  // replica one and each logging sink's.
  extensions::ResultServices results{logger.ForCategory("GeneralLogger"), {}};
  results.redactor.AddConnectionString(*main_connection);
  results.redactor.AddConnectionString(replica_connection);
  for (const config::Section& sink :
       configuration.GetSection("Logging:Sinks").GetChildren()) {
    results.redactor.AddConnectionString(
        sink.Get("ConnectionString").value_or(""));
  }
  http::Router router;
  MapMetrics(router, registry);
  apis::MapApis(
      router,
      std::make_shared<const apis::ApiContext>(apis::ApiContext{
          &provider,
          binding::LogOrThrowExceptionHelper(logger, throw_on_bad_request),
          std::move(results)}),
      authentication_enabled);

  // The pipeline, in order: the four request middlewares, the "/health"
  // branch (which leaves the main pipeline), then routing with
  // authentication and authorization when enabled, and the endpoints.
  http::Pipeline pipeline;
  // This is registered first, so it counts every request that enters the pipeline, including
  // "/health" and requests that no route matches.
  pipeline.Use([&runtime_metrics](http::Context& context,
                                  http::Next next) -> asio::awaitable<void> {
    metrics::Gauge& in_flight = runtime_metrics.requests_in_flight();
    in_flight.Increment();
    // The destructor decrements the gauge when the coroutine frame ends, whether next returns or
    // throws, so a failed request cannot leave the count raised.
    struct Done {
      metrics::Gauge& gauge;
      ~Done() { gauge.Decrement(); }
    } done{in_flight};
    co_await next(context);
  });
  middlewares::UseMiddlewares(pipeline, logger);
  // The database checks are built from the configuration once, at start. The branch answers before
  // routing, so it never reaches authentication.
  health::HealthApiV1(pipeline,
                      std::make_shared<const health::HealthApi>(
                          health::DatabaseHealthChecks(configuration)));
  // With authentication off, an empty Authenticator is passed to the routing handler.
  pipeline.Run(http::RoutingHandler(
      router, authentication_enabled
                  ? MakeAuthenticator(
                        authentication,
                        logger.ForCategory(
                            "Quorvex.Pluggins.Authentications."
                            "BasicAuthentication.BasicAuthenticationHandler"))
                  : http::Authenticator()));

  // The server's connections run on the runtime's event loops.
  http::Server server(runtime.loops(), settings.server, pipeline.AsHandler(),
                      logger.ForCategory("Quorvex.Http.Server"));
  // The gauge reports the thread count chosen above.
  runtime_metrics.event_loop_threads().Set(threads);
  runtime.Start(1);
  // Listen throws std::system_error when an address cannot be bound; the lines below are printed
  // only after every address is bound.
  server.Listen(settings.addresses);
  for (const std::string& address : server.Addresses()) {
    std::cout << "Kestrel listening on: " << address << '\n';
  }
  // The flush makes the lines visible at once to a process reading standard output through a pipe,
  // which the process tests wait on.
  std::cout.flush();

  // Blocks until the stop fires. Shutdown then waits up to settings.shutdown_timeout, 30 s by
  // default, for the requests in flight.
  stop.Wait();
  server.Shutdown(settings.shutdown_timeout);
}

}  // namespace quorvex::api

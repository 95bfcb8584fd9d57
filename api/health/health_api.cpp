/*
 * Decides which request paths belong to the health branch and turns a run of the registered checks
 * into an HTTP answer: InBranch() screens paths by prefix, then AnswerAsync() drops one trailing
 * slash, runs every check and maps the worst status to 200 or 503 with a JSON body.
 */
#include "api/health/health_api.hpp"

#include <chrono>

#include "api/health/health_report.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::api::health {
namespace {

constexpr std::string_view kHealthPath = "/health";

}  // namespace

bool HealthApi::InBranch(std::string_view path) {
  if (path.size() < kHealthPath.size() ||
      !text::EqualsIgnoringAsciiCase(path.substr(0, kHealthPath.size()),
                                     kHealthPath)) {
    return false;
  }
  // The prefix must end the path or be followed by '/', so "/health/x" enters the branch and gets
  // a 404, while "/healthz" falls through.
  return path.size() == kHealthPath.size() || path[kHealthPath.size()] == '/';
}

boost::asio::awaitable<HealthAnswer> HealthApi::AnswerAsync(
    std::string path) const {
  std::string_view route = path;
  if (route.size() > 1 && route.back() == '/') route.remove_suffix(1);
  if (!text::EqualsIgnoringAsciiCase(route, kHealthPath)) {
    co_return HealthAnswer{404, "", "", false};
  }
  const HealthReport report = co_await checks_.EvaluateAsync();
  HealthAnswer answer;
  answer.status = report.status == HealthStatus::kUnhealthy ? 503 : 200;
  answer.content_type = "application/json";
  answer.no_cache = true;
  answer.body = WriteHealthCheckResponse(
      BuildHealthCheckResponse(report, std::chrono::system_clock::now()));
  co_return answer;
}

}  // namespace quorvex::api::health

/*
 * Unit tests for the health report's text forms and the health branch. Time spans and timestamps
 * are checked against fixed texts, and a whole report is built and written to compact JSON. Branch
 * membership is checked path by path. The endpoint is answered by driving HealthApi's coroutine on
 * a private event loop until it completes.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <string>

#include "api/health/health_api.hpp"
#include "api/health/health_report.hpp"
#include "platform/async/spawn.hpp"

namespace quorvex::api::health {
namespace {

using std::chrono::nanoseconds;

// Each case pairs a span with its expected text, and a failure prints the span's nanosecond count.
// 12'345'699 ns is 123456 whole ticks plus 99 ns, so it prints the same as 12'345'600 ns. -49 h is
// 2 days and 1 hour, hence "-2.01:00:00".
TEST(HealthReportTest, TimeSpansUseTheConstantForm) {
  const struct {
    nanoseconds span;
    const char* text;
  } cases[] = {
      {nanoseconds(0), "00:00:00"},
      {std::chrono::seconds(5), "00:00:05"},
      {nanoseconds(12'345'600), "00:00:00.0123456"},
      {nanoseconds(12'345'699), "00:00:00.0123456"},  // below a tick: dropped
      {nanoseconds(99), "00:00:00"},
      {std::chrono::hours(26) + std::chrono::minutes(3) +
           std::chrono::seconds(4) + std::chrono::milliseconds(500),
       "1.02:03:04.5000000"},
      {std::chrono::hours(24), "1.00:00:00"},
      {-std::chrono::milliseconds(1500), "-00:00:01.5000000"},
      {-std::chrono::hours(49), "-2.01:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTimeSpan(c.span), c.text) << c.span.count();
  }
}

// 123'456 µs is 1'234'560 ticks, so the seventh fraction digit is zero; the zero time point prints
// as the Unix epoch.
TEST(HealthReportTest, TimestampsUseTheRoundTripForm) {
  using namespace std::chrono;
  const sys_days day = year(2026) / January / 31;
  EXPECT_EQ(
      FormatRoundTripUtc(time_point_cast<system_clock::duration>(
          day + hours(8) + minutes(5) + seconds(9) + microseconds(123'456))),
      "2026-01-31T08:05:09.1234560Z");
  EXPECT_EQ(FormatRoundTripUtc(system_clock::time_point{}),
            "1970-01-01T00:00:00.0000000Z");
}

// The application id is read back from the response instead of being written out, because it is
// only required to be non-nil. The quotes in the second description must come out escaped.
TEST(HealthReportTest, WritesTheReportCompactlyInRecordOrder) {
  HealthReport report;
  report.status = HealthStatus::kUnhealthy;
  report.total_duration = std::chrono::seconds(5);
  report.entries = {
      {"PostgresqlMain", HealthStatus::kHealthy, "", nanoseconds(1'000'000)},
      {"PostgresqlReplica", HealthStatus::kUnhealthy, "down \"now\"",
       std::chrono::seconds(5)},
  };
  const auto response =
      BuildHealthCheckResponse(report, std::chrono::system_clock::time_point{});
  EXPECT_EQ(
      WriteHealthCheckResponse(response),
      R"({"applicationId":")" + response.application_id.ToString() +
          R"(","applicationName":"VelmoraApi","companyName":"Halvane",)"
          R"("companyUrl":"halvane.example","version":"0.6.0025",)"
          R"("status":"Unhealthy","totalDuration":"00:00:05","reports":[)"
          R"({"name":"PostgresqlMain","status":"Healthy","description":"",)"
          R"("duration":"00:00:00.0010000"},{"name":"PostgresqlReplica",)"
          R"("status":"Unhealthy","description":"down \"now\"",)"
          R"("duration":"00:00:05"}],"timestamp":"1970-01-01T00:00:00.0000000Z"})");
  EXPECT_FALSE(response.application_id.is_nil());
}

// Only "/health" as a whole first segment, in any letter case, belongs to the branch. Longer names
// such as "/healthz" or "/health.json", the prefix "/heal", a deeper mount and the empty path do
// not.
TEST(HealthApiTest, BranchMatchesWholeSegmentsWithoutCase) {
  const struct {
    const char* path;
    bool in_branch;
  } cases[] = {
      {"/health", true},
      {"/HEALTH", true},
      {"/Health/", true},
      {"/health/x", true},
      {"/health/db/1", true},
      {"/healthz", false},
      {"/health.json", false},
      {"/", false},
      {"/api/health", false},
      {"/heal", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HealthApi::InBranch(c.path), c.in_branch) << c.path;
  }
}

// Runs AnswerAsync to completion on its own io_context and returns its answer. An exception from
// the coroutine reaches the completion handler, is kept, and is rethrown here after run() returns.
HealthAnswer Answer(const HealthApi& api, std::string path) {
  boost::asio::io_context io;
  HealthAnswer answer;
  std::exception_ptr failure;
  // The lambda captures nothing and takes its inputs as parameters, so the coroutine frame holds
  // its own copy of the path. The references to api and answer stay valid because io.run()
  // finishes before this function returns.
  async::Spawn(
      io.get_executor(),
      [](const HealthApi& api, std::string path,
         HealthAnswer& out) -> boost::asio::awaitable<void> {
        out = co_await api.AnswerAsync(std::move(path));
      }(api, std::move(path), answer),
      [&failure](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return answer;
}

// An empty set of checks reports Healthy with an empty reports array. The bare path, its
// upper-case form and a single trailing slash are answered 200 as JSON with caching off. Deeper
// paths inside the branch, including a doubled slash, get an empty 404 without the no-cache flag.
TEST(HealthApiTest, AnswersTheEndpointAndRefusesOtherBranchPaths) {
  const HealthApi api{HealthChecks{}};
  for (const char* path : {"/health", "/HEALTH", "/health/"}) {
    const HealthAnswer answer = Answer(api, path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.content_type, "application/json");
    EXPECT_TRUE(answer.no_cache);
    EXPECT_NE(answer.body.find(R"("status":"Healthy","totalDuration":")"),
              std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find(R"("reports":[],)"), std::string::npos);
  }
  for (const char* path : {"/health/x", "/health//"}) {
    const HealthAnswer answer = Answer(api, path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_TRUE(answer.body.empty());
    EXPECT_FALSE(answer.no_cache);
  }
}

}  // namespace
}  // namespace quorvex::api::health

/*
 * Exercises the runtime built over two connection strings and loggers: work posted to its executor
 * runs on the started threads, an exception escaping a handler is logged once at error level while
 * later handlers still run, and a malformed connection string is refused with an invalid_argument
 * whose message leaves out the password. The connection strings used point at port 1 on loopback.
 */
#include "api/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "platform/logging/memory_sink.hpp"

namespace quorvex::api {
namespace {

constexpr std::string_view kUnreachable =
    "Host=127.0.0.1;Port=1;Username=postgres;Database=none";

TEST(RuntimeTest, RunsWorkOnItsThreadsAndStopsThemWhenDestroyed) {
  std::promise<void> ran;
  {
    Runtime runtime(kUnreachable, logging::Logger(), kUnreachable,
                    logging::Logger());
    runtime.Start(2);
    boost::asio::post(runtime.executor(), [&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    // Running a posted handler left no connection of the main pool in use.
    EXPECT_EQ(runtime.main().Statistics().in_use, 0);
  }
  // A runtime stopped and never started goes as well.
  Runtime idle(kUnreachable, logging::Logger(), kUnreachable,
               logging::Logger());
  // Stop on a runtime whose threads never started, followed by its destructor, must return without
  // hanging.
  idle.Stop();
}

TEST(RuntimeTest, AFailureEscapingAHandlerIsLoggedOnceAndTheLoopGoesOn) {
  auto sink = std::make_shared<logging::MemorySink>();
  logging::LoggerOptions options;
  options.caller_info = false;
  options.sinks.push_back(sink);
  Runtime runtime(kUnreachable, logging::Logger(), kUnreachable,
                  logging::Logger(), logging::Logger::Create(options));
  // With a single thread the second handler can only run after the throwing one, so its completion
  // shows the loop kept going.
  runtime.Start(1);
  boost::asio::post(runtime.executor(),
                    [] { throw std::length_error("field value too large"); });
  std::promise<void> ran;
  boost::asio::post(runtime.executor(), [&ran] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  const auto events = sink->events();
  // Exactly one event: the failure is not logged twice, and the handler that succeeds logs
  // nothing.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::kError);
  ASSERT_TRUE(events[0].failure.has_value());
}

TEST(RuntimeTest, BadConnectionStringIsRefusedWithoutRepeatingIt) {
  try {
    Runtime runtime("Host=h;Password=s3cr3t;Nonsense=1", logging::Logger(),
                    kUnreachable, logging::Logger());
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvex::api

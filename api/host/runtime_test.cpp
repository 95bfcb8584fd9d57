/*
 * These tests check four things about the runtime. Posted work runs on its own threads. After
 * Start(1) each loop has a distinct thread. An exception escaping a handler yields exactly one
 * Error event while the loop keeps serving. An unreadable connection string fails on every use
 * without echoing its contents. All contexts use a readable loopback string, and no test needs a
 * database to answer.
 */
#include "api/host/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/logging/memory_sink.hpp"

namespace quorvex::api {
namespace {

// The string parses, and nothing below opens a connection with it, so the pool's in_use count
// stays 0.
constexpr std::string_view kUnreachable =
    "Host=127.0.0.1;Port=1;Username=postgres;Database=none";

TEST(RuntimeTest, RunsWorkOnItsThreadsAndStopsThemWhenDestroyed) {
  std::promise<void> ran;
  {
    Runtime runtime(kUnreachable, logging::Logger(), kUnreachable,
                    logging::Logger());
    // Two threads share the single default loop. Either one may run the posted work.
    runtime.Start(2);
    boost::asio::post(runtime.executor(), [&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    // Nothing asked the pool for a connection, so none is in use.
    EXPECT_EQ(runtime.main().Statistics().in_use, 0);
  }
  // A runtime stopped and never started goes as well.
  Runtime idle(kUnreachable, logging::Logger(), kUnreachable,
               logging::Logger());
  // Stop on a runtime never started has no threads to join. The destructor then calls Stop a
  // second time, which must also pass.
  idle.Stop();
}

// Each loop has a thread of its own after Start(1).
TEST(RuntimeTest, EveryLoopRunsOnAThreadOfItsOwn) {
  Runtime runtime(kUnreachable, logging::Logger(), kUnreachable,
                  logging::Logger(), logging::Logger(), 3);
  runtime.Start(1);
  const auto loops = runtime.loops();
  ASSERT_EQ(loops.size(), 3u);
  // executor() is the first loop's own executor, so it must compare equal to the first entry of
  // loops().
  EXPECT_TRUE(loops.front() == runtime.executor());
  std::set<std::thread::id> threads;
  // One post per loop records the thread that ran it. Three distinct ids, none of them the test
  // thread's, show one thread of its own per loop.
  for (const auto& loop : loops) {
    std::promise<std::thread::id> ran;
    boost::asio::post(loop,
                      [&ran] { ran.set_value(std::this_thread::get_id()); });
    auto thread = ran.get_future();
    ASSERT_EQ(thread.wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    threads.insert(thread.get());
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(RuntimeTest, AFailureEscapingAHandlerIsLoggedOnceAndTheLoopGoesOn) {
  auto sink = std::make_shared<logging::MemorySink>();
  logging::LoggerOptions options;
  options.caller_info = false;
  options.sinks.push_back(sink);
  Runtime runtime(kUnreachable, logging::Logger(), kUnreachable,
                  logging::Logger(), logging::Logger::Create(options));
  runtime.Start(1);
  // Both posts go to the same loop run by one thread. The exception is logged inside the catch
  // before run() is entered again, so by the time the second handler sets `ran`, the Error event
  // already exists.
  boost::asio::post(runtime.executor(),
                    [] { throw std::length_error("field value too large"); });
  std::promise<void> ran;
  boost::asio::post(runtime.executor(), [&ran] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  const auto events = sink->events();
  // Exactly one event, at Error level and carrying the exception, shows the failure was logged
  // once and not swallowed or repeated.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::kError);
  ASSERT_TRUE(events[0].failure.has_value());
}

// A string that cannot be read does not stop the runtime: its context
// fails every use with the parser's message, which repeats none of it.
TEST(RuntimeTest, BadConnectionStringFailsWhenUsedWithoutRepeatingIt) {
  // The unknown key makes the string unreadable, while the second context stays valid so the
  // runtime itself still builds.
  Runtime runtime("Host=h;Password=s3cr3t;Nonsense=1", logging::Logger(),
                  kUnreachable, logging::Logger());
  runtime.Start(1);
  // Two attempts show the failure is reported again on each use, not only the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::promise<std::string> failure;
    boost::asio::co_spawn(
        runtime.executor(),
        [&runtime]() -> boost::asio::awaitable<void> {
          co_await runtime.main().OpenConnectionAsync();
        },
        [&failure](std::exception_ptr error) {
          // The completion handler maps each outcome to a string: "accepted" when no error
          // arrived, the message for std::invalid_argument, and an "other: " prefix for any other
          // exception. The prefix check then fails with the text shown.
          try {
            if (error) std::rethrow_exception(error);
            failure.set_value("accepted");
          } catch (const std::invalid_argument& e) {
            failure.set_value(e.what());
          } catch (const std::exception& e) {
            failure.set_value(std::string("other: ") + e.what());
          }
        });
    const std::string message = failure.get_future().get();
    EXPECT_TRUE(message.starts_with("Invalid connection string: ")) << message;
    EXPECT_EQ(message.find("s3cr3t"), std::string::npos);
  }
  EXPECT_EQ(runtime.main().Statistics().in_use, 0);
}

}  // namespace
}  // namespace quorvex::api

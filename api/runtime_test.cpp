#include "api/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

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
    EXPECT_EQ(runtime.main().Statistics().in_use, 0);
  }
  // A runtime stopped and never started goes as well.
  Runtime idle(kUnreachable, logging::Logger(), kUnreachable,
               logging::Logger());
  idle.Stop();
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

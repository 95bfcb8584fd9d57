/*
 * Shows a query handler coroutine being awaited through its interface on an io_context, with the
 * result handed back through a future.
 */
#include "shared/infrastructure/handlers.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <string>

namespace quorvex::shared::infrastructure::cqrs {
namespace {

struct Echo {
  std::string text;
};

class EchoHandler : public IQueryHandler<Echo, std::string> {
 public:
  boost::asio::awaitable<std::string> HandleAsync(Echo query,
                                                  std::stop_token) override {
    co_return query.text + "!";
  }
};

TEST(HandlerInterfacesTest, AHandlerIsAwaitedThroughItsInterface) {
  boost::asio::io_context io;
  auto handler = std::make_unique<EchoHandler>();
  // The lambda captures this reference; the handler outlives it because io.run() returns only
  // after the coroutine ends.
  IQueryHandler<Echo, std::string>& door = *handler;
  std::future<std::string> result = boost::asio::co_spawn(
      io,
      [&door]() -> boost::asio::awaitable<std::string> {
        // g++ 12 destroys a brace-initialised aggregate temporary inside a
        // co_await expression twice: requests are built as locals first.
        Echo request{"a text long enough to live on the heap"};
        // The request is moved in to match the by-value parameter; the default-constructed token
        // has no stop state and can never be stopped.
        co_return co_await door.HandleAsync(std::move(request), {});
      },
      boost::asio::use_future);
  io.run();
  // get() does not block: run() has already finished the coroutine and set the future.
  EXPECT_EQ(result.get(), "a text long enough to live on the heap!");
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::cqrs

/*
 * Runs the /doc endpoint behind a real test server, using a loader that counts its calls and can
 * be made to throw. Over raw HTTP, it checks three things. Each GET loads the definitions again
 * and returns exactly WriteOpenApiDocument of them. POST is answered with 405. A throwing loader
 * gives 500 without affecting the next request.
 */
#include "api/doc/doc_endpoint.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/doc/doc_api.hpp"
#include "platform/http/pipeline.hpp"
#include "platform/http/test_client.hpp"
#include "platform/http/test_server.hpp"
#include "platform/logging/logger.hpp"

namespace quorvex::api::doc {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using domains::entities::EntityDefinition;
using Definitions = std::vector<std::shared_ptr<const EntityDefinition>>;

class DocEndpointTest : public ::testing::Test {
 protected:
  DocEndpointTest() {
    auto customer = std::make_shared<EntityDefinition>();
    customer->name = "Customer";
    customer->slug = "customers";
    definitions_.push_back(customer);
    // The loader reads definitions_ and fail_ on every call, so a test can change them between
    // requests.
    DocApiV1(router_, [this](http::Context&) -> asio::awaitable<Definitions> {
      ++loads_;
      if (fail_) throw std::runtime_error("the definitions cannot be read");
      co_return definitions_;
    });
    pipeline_.Run(http::RoutingHandler(router_));
    // The port is read once the server is running, and each Request opens a new connection to it.
    server_ = std::make_unique<http::testing::TestServer>(
        pipeline_.AsHandler(), http::ServerOptions{}, logging::Logger(), 1);
    port_ = server_->port();
  }

  // Sends a request with an empty body and waits up to ten seconds. Getting no answer in that time
  // throws, which fails the test.
  http::testing::ClientResponse Request(const std::string& method) {
    http::testing::TestConnection connection(port_);
    connection.Send(method +
                    " /doc HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
                    "0\r\n\r\n");
    auto response = connection.Read(10s);
    if (!response) throw std::runtime_error("no answer");
    return *response;
  }

  Definitions definitions_;
  std::atomic<int> loads_{0};
  std::atomic<bool> fail_{false};
  http::Router router_;
  http::Pipeline pipeline_;
  std::unique_ptr<http::testing::TestServer> server_;
  std::uint16_t port_ = 0;
};

// loads_ must equal the number of requests so far, which shows that no document is reused between
// requests.
TEST_F(DocEndpointTest, AnswersTheDocumentBuiltAnewForEveryRequest) {
  for (int i = 1; i <= 2; ++i) {
    const auto response = Request("GET");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(*response.headers.Find("Content-Type"), "application/json");
    EXPECT_EQ(response.body, WriteOpenApiDocument(definitions_));
    EXPECT_EQ(loads_, i);
  }
  // Only GET is mapped on "/doc", so another method on the same path gets 405.
  EXPECT_EQ(Request("POST").status, 405);
}

// Two loads in total: the failing request is not retried, and the next request loads again.
TEST_F(DocEndpointTest, AFailedReadIsAServerErrorAndTheNextRequestTriesAgain) {
  fail_ = true;
  EXPECT_EQ(Request("GET").status, 500);
  fail_ = false;
  EXPECT_EQ(Request("GET").status, 200);
  EXPECT_EQ(loads_, 2);
}

}  // namespace
}  // namespace quorvex::api::doc

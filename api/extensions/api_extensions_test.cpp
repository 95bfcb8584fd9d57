#include "api/extensions/api_extensions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shared/infrastructure/errors/exceptions.hpp"

namespace quorvex::api::extensions {
namespace {

namespace exceptions = shared::infrastructure::exceptions;

std::string Envelope(std::exception_ptr failure,
                     const SecretRedactor& redactor = {}) {
  return contracts::Write(GetErrorResponse(failure, redactor));
}

TEST(ApiExtensionsTest, EnvelopeOfEachFailureKind) {
  using exceptions::ErrorDetail;
  EXPECT_EQ(
      Envelope(std::make_exception_ptr(exceptions::BusinessException(
          exceptions::Error(exceptions::ErrorCode::kException,
                            {ErrorDetail("one"), ErrorDetail("two"),
                             ErrorDetail("three")})))),
      R"({"success":false,"error":{"code":1000,"message":"Invalid request",)"
      R"("details":[{"message":"one"},{"message":"two"},{"message":"three"}]}})");
  EXPECT_EQ(Envelope(std::make_exception_ptr(
                exceptions::TechnicalException("the store is away"))),
            R"({"success":false,"error":{"code":9999,"message":"",)"
            R"("details":[{"message":"the store is away"}]}})");
  EXPECT_EQ(Envelope(std::make_exception_ptr(std::runtime_error("boom"))),
            R"({"success":false,"error":{"code":9999,"message":"",)"
            R"("details":[{"message":"Message: boom"},)"
            R"({"message":"StackTrace: "}]}})");
  EXPECT_EQ(Envelope(std::make_exception_ptr(42)),
            R"({"success":false,"error":{"code":9999,"message":"",)"
            R"("details":[{"message":"Message: "},)"
            R"({"message":"StackTrace: "}]}})");
}

TEST(ApiExtensionsTest, NoSecretReachesTheEnvelope) {
  const std::string connection =
      "Host=db.example;Username=app;Password=s3cr3t-pw;Database=main";
  SecretRedactor redactor;
  redactor.AddConnectionString(connection);
  redactor.AddSecret("basic-pass");
  const std::string text =
      Envelope(std::make_exception_ptr(std::runtime_error(
                   "failed with " + connection + " and s3cr3t-pw, basic-pass")),
               redactor);
  EXPECT_EQ(text.find("s3cr3t-pw"), std::string::npos) << text;
  EXPECT_EQ(text.find("basic-pass"), std::string::npos) << text;
  EXPECT_EQ(text.find("db.example"), std::string::npos) << text;
  EXPECT_NE(text.find("Message: failed with **** and ****, ****"),
            std::string::npos)
      << text;
}

TEST(ApiExtensionsTest, ValidationEnvelope) {
  shared::infrastructure::validators::ValidationResult result;
  result.errors.push_back({"Entities", "Entities cannot be empty."});
  result.errors.push_back({"Entities[0].Payload", "Payload cannot be null."});
  EXPECT_EQ(
      contracts::Write(ValidationErrorResponse(result)),
      R"({"success":false,"error":{"code":1000,"message":"Invalid request",)"
      R"("details":[{"message":"Field: Entities, Message: Entities cannot be empty."},)"
      R"({"message":"Field: Entities[0].Payload, Message: Payload cannot be null."}]}})");
}

}  // namespace
}  // namespace quorvex::api::extensions

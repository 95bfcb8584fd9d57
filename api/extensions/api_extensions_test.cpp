/*
 * Checks the serialized envelope that GetErrorResponse and ValidationErrorResponse produce. It
 * covers one case per failure kind, the redaction of a configured connection string in each kind
 * that carries text, and the validation form. Each expectation is the full JSON body, so member
 * order and empty strings are checked as well.
 */
#include "api/extensions/api_extensions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shared/infrastructure/errors/exceptions.hpp"

namespace quorvex::api::extensions {
namespace {

namespace exceptions = shared::infrastructure::exceptions;

// The default redactor has no connection strings registered, so it only masks secrets inside text
// shaped like a connection string.
std::string Envelope(std::exception_ptr failure,
                     const SecretRedactor& redactor = {}) {
  return contracts::Write(GetErrorResponse(failure, redactor));
}

TEST(ApiExtensionsTest, EnvelopeOfEachFailureKind) {
  using exceptions::ErrorDetail;
  // A BusinessException built with the kException code still answers 1000 with "Invalid request",
  // and its three details keep their order.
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
  // An int is thrown to reach the catch-all handler, so the message stays empty.
  EXPECT_EQ(Envelope(std::make_exception_ptr(42)),
            R"({"success":false,"error":{"code":9999,"message":"",)"
            R"("details":[{"message":"Message: "},)"
            R"({"message":"StackTrace: "}]}})");
}

TEST(ApiExtensionsTest, NoConnectionStringReachesTheEnvelope) {
  // Its password also appears bare in the texts below, to show that only the connection string is
  // masked.
  const std::string connection =
      "Host=db.example;Username=app;Password=s3cr3t-pw;Database=main";
  SecretRedactor redactor;
  redactor.AddConnectionString(connection);
  const exceptions::Error error(exceptions::ErrorCode::kException,
                                {exceptions::ErrorDetail("with " + connection),
                                 exceptions::ErrorDetail("s3cr3t-pw as sent")});
  // In every kind, the whole connection string becomes **** while the bare password stays, because
  // only text shaped like the registered connection string matches.
  const struct {
    const char* name;
    std::exception_ptr failure;
    const char* envelope;
  } cases[] = {
      {"other failure",
       std::make_exception_ptr(
           std::runtime_error("failed with " + connection + " and s3cr3t-pw")),
       R"({"success":false,"error":{"code":9999,"message":"",)"
       R"("details":[{"message":"Message: failed with **** and s3cr3t-pw"},)"
       R"({"message":"StackTrace: "}]}})"},
      {"business",
       std::make_exception_ptr(exceptions::BusinessException(error)),
       R"({"success":false,"error":{"code":1000,"message":"Invalid request",)"
       R"("details":[{"message":"with ****"},{"message":"s3cr3t-pw as sent"}]}})"},
      {"technical",
       std::make_exception_ptr(
           exceptions::TechnicalException("with " + connection)),
       R"({"success":false,"error":{"code":9999,"message":"",)"
       R"("details":[{"message":"with ****"}]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Envelope(c.failure, redactor), c.envelope);
  }
}

TEST(ApiExtensionsTest, ValidationEnvelope) {
  shared::infrastructure::validators::ValidationResult result;
  // Two failures show one detail per failure, in the same order.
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

/*
 * Tests that an Error takes its message from its code, that both exceptions carry their Error and
 * build what() from it, and that KeyNotFoundError has its fixed message.
 */
#include "shared/infrastructure/errors/exceptions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shared/infrastructure/errors/error.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::shared::infrastructure::exceptions {
namespace {

TEST(ErrorTest, MessageComesFromTheCode) {
  struct Case {
    std::int32_t code;
    std::string message;
  };
  // Codes 9999, 0 and 1001 show that these codes, unlike 1000, get an empty message.
  for (const Case& c : {Case{1000, "Invalid request"}, Case{9999, ""},
                        Case{0, ""}, Case{1001, ""}}) {
    EXPECT_EQ(Error::GetMessage(c.code), c.message);
    const Error error(c.code, {ErrorDetail("d")});
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
  }
  const Error error(ErrorCode::kInvalidRequest,
                    {ErrorDetail("first"), ErrorDetail("second")});
  ASSERT_EQ(error.details.size(), 2u);
  EXPECT_EQ(error.details[0].message, "first");
  EXPECT_EQ(error.details[1].message, "second");
}

TEST(ExceptionTest, BusinessExceptionCarriesItsError) {
  const Error error(ErrorCode::kInvalidRequest, {ErrorDetail("Not found.")});
  try {
    throw BusinessException(error);
  } catch (const ExceptionBase& e) {
    // Caught through the base, the Error compares equal to the one thrown, details included.
    EXPECT_EQ(e.error(), error);
    EXPECT_STREQ(e.what(), "1000 Invalid request; Not found.");
  }
}

TEST(ExceptionTest, TechnicalExceptionHasCode9999AndOneDetail) {
  try {
    throw TechnicalException("Type not supported");
  } catch (const std::exception& e) {
    // Caught as std::exception, the dynamic cast shows the derived type survives the throw.
    const auto* technical = dynamic_cast<const TechnicalException*>(&e);
    ASSERT_NE(technical, nullptr);
    EXPECT_EQ(technical->error().code, 9999);
    EXPECT_EQ(technical->error().message, "");
    ASSERT_EQ(technical->error().details.size(), 1u);
    EXPECT_EQ(technical->error().details[0].message, "Type not supported");
    // There is no space before the semicolon because the message is empty.
    EXPECT_STREQ(e.what(), "9999; Type not supported");
  }
}

TEST(FailuresTest, KeyNotFoundHasTheDictionaryMessage) {
  EXPECT_STREQ(KeyNotFoundError().what(),
               "The given key was not present in the dictionary.");
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::exceptions

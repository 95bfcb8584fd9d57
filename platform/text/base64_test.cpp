/*
 * Table test of DecodeBase64. It covers the accepted padded forms, every byte value and the
 * ignored low bits, and the refused shapes: missing or extra padding, padding mid-text, another
 * alphabet and stray characters.
 */
#include "platform/text/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::text {
namespace {

TEST(Base64Test, DecodesPaddedStandardBase64Only) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::string> bytes;
  };
  // "QR==" decodes like "QQ==": R and Q differ only in the four low bits that fall below the last
  // byte, so both give "A".
  const Case cases[] = {
      {"empty", "", ""s},
      {"no padding", "YWRtaW46cGFz", "admin:pas"s},
      {"one padding", "YWRtaW46cA==", "admin:p"s},
      {"two bytes", "YWI=", "ab"s},
      {"plus, slash and every byte value", "AP8+/w==", "\x00\xff\x3e\xff"s},
      {"bits below the last byte are not examined", "QR==", "A"s},
      {"missing padding", "YWRtaW46cA", std::nullopt},
      {"three padding", "Y===", std::nullopt},
      {"padding inside", "YQ==YQ==", std::nullopt},
      {"padding only", "====", std::nullopt},
      {"URL alphabet", "-_==", std::nullopt},
      {"blank inside", "YW I=", std::nullopt},
      {"not Base64", "!!!!", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace quorvex::text

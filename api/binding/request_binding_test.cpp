/*
 * Checks the binding helpers on literal inputs. Every accepted query UUID form must give the same
 * id, and content types must be classified as JSON or not. DecodeBodyText must turn each charset's
 * bytes into the expected UTF-8 and throw the right error type for an unknown charset or bytes
 * that do not decode.
 */
#include "api/binding/request_binding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/contracts/frame.hpp"

namespace quorvex::api::binding {
namespace {

// Each accepted form in QueryUuidForms must print back as this lowercase, hyphenated text.
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(RequestBindingTest, QueryUuidForms) {
  // The rejected cases cover a missing digit, two joined ids, mismatched brackets, seven inner
  // bytes, a nine-digit first constant and empty text.
  const struct {
    std::string text;
    bool binds;
  } cases[] = {
      {std::string(kId), true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"(0f8fad5b-d9cb-469f-a165-70867728950e)", true},
      {"  0f8fad5b-d9cb-469f-a165-70867728950e\t", true},
      {"{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}",
       true},
      {"{0x0F8FAD5B, 0xD9CB, 0x469F, {0xA1, 0x65, 0x70, 0x86, 0x77, 0x28, "
       "0x95, 0x0E}}",
       true},
      {"not-a-uuid", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e,0f8fad5b-d9cb-469f-a165-"
       "70867728950e",
       false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e)", false},
      {"{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95}}",
       false},
      {"{0x10f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}",
       false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Uuid> parsed = ParseQueryUuid(c.text);
    // ASSERT ends the case on a mismatch, so the dereference below runs only when there is a
    // value.
    ASSERT_EQ(parsed.has_value(), c.binds);
    if (c.binds) {
      EXPECT_EQ(parsed->ToString(), kId);
    }
  }
}

TEST(RequestBindingTest, JsonContentTypes) {
  // The negative cases mark the edges: a longer subtype, an empty name before "+json", no slash at
  // all, and empty text.
  const struct {
    std::string_view content_type;
    bool json;
  } cases[] = {
      {"application/json", true},
      {"APPLICATION/JSON", true},
      {"application/json; charset=utf-8", true},
      {"application/vnd.example+json", true},
      {"application/problem+JSON; charset=utf-16", true},
      {"text/plain", false},
      {"application/jsonx", false},
      {"application/+json", false},
      {"+json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(IsJsonContentType(c.content_type), c.json);
  }
}

TEST(RequestBindingTest, BodyTextFollowsTheCharset) {
  using namespace std::string_literals;
  // The utf-16le case "=\xD8\0\xDE" is the surrogate pair D83D DE00, which must come out as the
  // four UTF-8 bytes of U+1F600; the utf-16 case that starts with FE FF must switch to big-endian.
  const struct {
    std::string content_type;
    std::string body;
    std::string text;
  } cases[] = {
      {"application/json", "{\"a\":\"\xC3\xA9\"}", "{\"a\":\"\xC3\xA9\"}"},
      {"application/json", "\xEF\xBB\xBF{}", "{}"},
      {"application/json; charset=\"UTF-8\"", "{}", "{}"},
      {"application/json; charset=iso-8859-1", "\"\xE9\"", "\"\xC3\xA9\""},
      {"application/json; charset=utf-16le", "{\0}\0"s, "{}"},
      {"application/json; charset=utf-16be", "\0{\0}"s, "{}"},
      {"application/json; charset=utf-16", "\xFE\xFF\0{\0}"s, "{}"},
      {"application/json; charset=utf-16le", "=\xD8\0\xDE"s,
       "\xF0\x9F\x98\x80"},
      {"application/json; charset=utf-32le", "{\0\0\0}\0\0\0"s, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(DecodeBodyText(c.content_type, c.body), c.text);
  }
  EXPECT_THROW(DecodeBodyText("application/json; charset=klingon", "{}"),
               UnknownCharsetError);
  // A single byte is an odd UTF-16 length.
  EXPECT_THROW(DecodeBodyText("application/json; charset=utf-16le", "{"),
               contracts::ReadError);
  // Byte 0xE9 is above the ASCII range.
  EXPECT_THROW(DecodeBodyText("application/json; charset=us-ascii", "\xE9"),
               contracts::ReadError);
}

}  // namespace
}  // namespace quorvex::api::binding

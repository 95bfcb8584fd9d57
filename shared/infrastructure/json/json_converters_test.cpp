/*
 * Tests both converters: how null and undefined are handled, that other JSON comes back as
 * identical text, which UUID spellings are read, which failure each bad token raises, and the
 * written forms.
 */
#include "shared/infrastructure/json/json_converters.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace quorvex::shared::infrastructure::converters {
namespace {

// The canonical lower-case form that every accepted spelling must read as.
constexpr char kId[] = "0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6";

TEST(JsonElementDefaultConverterTest,
     NullReadsAsUndefinedAndWritesAsEmptyObject) {
  const json::Value read =
      JsonElementDefaultConverter::Read(json::Parse("null"));
  EXPECT_TRUE(read.is_undefined());
  EXPECT_EQ(json::Write(JsonElementDefaultConverter::Write(read)), "{}");
  std::string out;
  JsonElementDefaultConverter::WriteTo(out, read);
  EXPECT_EQ(out, "{}");
}

TEST(JsonElementDefaultConverterTest, OtherValuesRoundTripUnchanged) {
  // Duplicate keys, "2.50", 1e400 and an empty string all come back as the same text, through both
  // Write and WriteTo.
  for (const char* text :
       {R"({"a":[1,2.50,"x"],"a":1e400})", "[]", "0", "false", R"("")", "{}"}) {
    SCOPED_TRACE(text);
    json::Value token = json::Parse(text);
    const json::Value copy = JsonElementDefaultConverter::Read(token);
    token = json::Value(nullptr);  // the copy does not depend on the token
    std::string out;
    JsonElementDefaultConverter::WriteTo(out, copy);
    EXPECT_EQ(out, text);
    EXPECT_EQ(json::Write(JsonElementDefaultConverter::Write(copy)), text);
  }
}

TEST(JsonNullableGuidConverterTest, ReadsTheLenientFormsAndNothingElse) {
  const Uuid id = *Uuid::ParseStrict(kId);
  struct Case {
    const char* json;
    std::optional<Uuid> read;
  };
  // Hex case, braces, parentheses and surrounding spaces all read as the same id; null and "" read
  // as none.
  const Case cases[] = {
      {"null", std::nullopt},
      {R"("")", std::nullopt},
      {R"("0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6")", id},
      {R"("0190A6E27C4B7D3E9F10A1B2C3D4E5F6")", id},
      {R"("{0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6}")", id},
      {R"j("(0190A6E2-7C4B-7D3E-9F10-A1B2C3D4E5F6)")j", id},
      {R"(" 0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6 ")", id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonNullableGuidConverter::Read(json::Parse(c.json)), c.read);
  }
  // A default json::Value is the undefined value and also reads as none.
  EXPECT_FALSE(JsonNullableGuidConverter::Read(json::Value()).has_value());
}

TEST(JsonNullableGuidConverterTest,
     MalformedTextIsAFormatFailureNotAReadFailure) {
  // Malformed strings, including a lone space and a truncated id, throw UuidFormatError.
  for (const char* json :
       {R"("nope")", R"(" ")", R"("0190a6e2-7c4b-7d3e-9f10")"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(JsonNullableGuidConverter::Read(json::Parse(json)),
                 UuidFormatError);
  }
  // Tokens of other kinds throw json::ParseError instead.
  for (const char* json : {"5", "true", "{}", "[]"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(JsonNullableGuidConverter::Read(json::Parse(json)),
                 json::ParseError);
  }
}

TEST(JsonNullableGuidConverterTest, WritesNullOrTheLowerCaseForm) {
  EXPECT_EQ(json::Write(JsonNullableGuidConverter::Write(std::nullopt)),
            "null");
  // Parsed from upper case in braces, the id is written in the lower-case form of kId.
  const Uuid id = *Uuid::ParseLenient("{0190A6E2-7C4B-7D3E-9F10-A1B2C3D4E5F6}");
  EXPECT_EQ(json::Write(JsonNullableGuidConverter::Write(id)),
            std::string("\"") + kId + "\"");
  std::string out;
  JsonNullableGuidConverter::WriteTo(out, id);
  // WriteTo appends to what `out` already holds, so both results end up in one string around the
  // comma.
  out += ',';
  JsonNullableGuidConverter::WriteTo(out, std::nullopt);
  EXPECT_EQ(out, std::string("\"") + kId + "\",null");
  // "" reads as no value and goes back out as null.
  EXPECT_EQ(json::Write(JsonNullableGuidConverter::Write(
                JsonNullableGuidConverter::Read(json::Value("")))),
            "null");
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::converters

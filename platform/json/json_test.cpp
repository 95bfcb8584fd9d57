/*
 * Tests the JSON reader, writer and value types by parsing texts, comparing them with values built
 * by hand and checking the exact written output. Nested builds deep texts and Wrap builds deep
 * values, so the 64-level limit is tested on both the read and write sides. RoundTrip checks that
 * literals and escapes survive a parse followed by a write. Other cases cover strict-mode
 * refusals, the settings options, error offsets, checked number conversions and equality.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace quorvex::json {
namespace {

// Nested(2) gives "[[1]]": depth opening brackets, the leaf, then as many closing ones.
std::string Nested(std::size_t depth, const std::string& leaf = "1") {
  return std::string(depth, '[') + leaf + std::string(depth, ']');
}

// `leaf` inside `depth` arrays, built without copying.
Value Wrap(Value leaf, int depth) {
  // Each pass moves the current value into a fresh one-item array, so Wrap(1, 2) is [[1]] and
  // Wrap(1, 100000) takes 100000 moves.
  for (int i = 0; i < depth; ++i) {
    Value array = Value::MakeArray();
    array.PushBack(std::move(leaf));
    leaf = std::move(array);
  }
  return leaf;
}

// The result equals its input only when the writer reproduces the parsed text byte for byte.
std::string RoundTrip(std::string_view text) { return Write(Parse(text)); }

TEST(JsonWriter, EscapesStringsWithTheWireRules) {
  struct Case {
    std::string input;  // raw UTF-8 string content
    std::string written;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001F)"
                                           "\x7f\""},
      {"<>&'", R"("<>&'")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xf0\x9f\x98\x80", R"("\uD83D\uDE00")"},
      {"\xf4\x8f\xbf\xbf", R"("\uDBFF\uDFFF")"},
      {"bad\xff", R"("bad\uFFFD")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(Value(c.input)), c.written) << c.written;
  }
}

// One character to escape (or to check) at every position of texts short
// and long, appended after text already in the buffer.
TEST(JsonWriter, EscapesAtEveryPositionOfATextAndKeepsWhatWasWritten) {
  struct Case {
    std::string input;
    std::string written;
  };
  const Case specials[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {std::string(1, '\x01'), "\\u0001"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80", "\\uD83D\\uDE00"},
      {"\xff", "\\uFFFD"},
      {"\x7f", "\x7f"},
  };
  for (const Case& special : specials) {
    for (std::size_t size = 0; size <= 20; ++size) {
      // The special lands at the start, at the end and at every place between; size - at never
      // goes below zero.
      for (std::size_t at = 0; at <= size; ++at) {
        const std::string before(at, 'a');
        const std::string after(size - at, 'b');
        // The leading "x" checks that WriteString appends after existing content instead of
        // replacing it; WriteTo is checked the same way below.
        std::string out = "x";
        WriteString(out, before + special.input + after);
        EXPECT_EQ(out, "x\"" + before + special.written + after + "\"")
            << special.written << " " << size << " " << at;
      }
    }
  }
  std::string out = "[1,";
  WriteTo(out, Parse(R"({"k":["v"]})"));
  EXPECT_EQ(out, R"([1,{"k":["v"]})");
}

TEST(JsonReader, BuildsNestedValuesInPlace) {
  const std::string long_name(40, 'n');
  const std::string long_text(40, 't');
  Value inner = Value::MakeObject();
  inner.Add("b", Value::MakeArray());
  inner.Add(long_name, Value(long_text));
  Value items = Value::MakeArray();
  items.PushBack(Number("12345678901234567890.5e-7"));
  items.PushBack(std::move(inner));
  items.PushBack("x\ny");
  items.PushBack(Value::MakeObject());
  Value expected = Value::MakeObject();
  expected.Add("a", std::move(items));
  expected.Add("e\"scaped", true);
  expected.Add("n", nullptr);
  expected.Add("", Value::MakeArray());
  const std::string text = R"({"a":[12345678901234567890.5e-7,{"b":[],")" +
                           long_name + R"(":")" + long_text +
                           R"("},"x\ny",{}],"e\"scaped":true,"n":null,"":[]})";
  EXPECT_EQ(Parse(text), expected);
  EXPECT_EQ(Write(expected), text);
  EXPECT_EQ(Parse(R"([[[]],[{}],{"a":{"b":[1]}}])"),
            Parse(R"([ [ [ ] ] , [ { } ] , { "a" : { "b" : [ 1 ] } } ])"));
}

TEST(JsonReader, ReadsEscapesAndSurrogatePairs) {
  EXPECT_EQ(Parse(R"("\uD83D\uDE00")").as_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Parse(R"("\u00e9\n\/")").as_string(), "\xc3\xa9\n/");
  // Lowercase hex escapes are read, but the writer emits uppercase ones, so this round trip
  // changes the text.
  EXPECT_EQ(RoundTrip(R"("\ud83d\ude00 \u001f")"), R"("\uD83D\uDE00 \u001F")");
}

TEST(JsonReader, RefusesWhatStrictJsonForbids) {
  // Each text breaks strict JSON: trailing commas, comments, forbidden number forms, trailing
  // data, bad escapes, a raw tab in a string, or bytes that are not valid UTF-8.
  const char* invalid[] = {
      "",
      "[1,]",
      "{\"a\":1,}",
      "// c\n1",
      "/* c */ 1",
      "01",
      "1.",
      ".5",
      "+1",
      "NaN",
      "[1] [2]",
      "{'a':1}",
      "\"\\x\"",
      "\"\\uD800\"",
      "\"\\uDC00x\"",
      "\"a\tb\"",
      "\"\xff\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "tru",
  };
  for (const char* text : invalid) {
    EXPECT_THROW(Parse(text), ParseError) << text;
  }
}

TEST(JsonReader, SettingsOptionsAllowCommentsAndTrailingCommas) {
  ReadOptions settings;
  settings.allow_comments = true;
  settings.allow_trailing_commas = true;
  // The comment runs to the end of its line and the trailing commas are dropped; neither leaves
  // anything in the written output.
  const Value v = Parse("{ // comment\n \"a\": [1, 2,], /* x */ }", settings);
  EXPECT_EQ(Write(v), R"({"a":[1,2]})");
}

TEST(JsonReader, BrokenCommentsInSettingsFailWithinTheText) {
  ReadOptions settings;
  settings.allow_comments = true;
  // Each text ends inside a comment or has a '/' that starts no comment. Parse clamps the offset,
  // so it never passes the text length.
  for (const char* text : {" /*", "/x", R"({"xx":/,:1})"}) {
    try {
      Parse(text, settings);
      ADD_FAILURE() << text;
    } catch (const ParseError& e) {
      EXPECT_LE(e.offset(), std::string_view(text).size()) << text;
    }
  }
}

TEST(JsonReader, ParseErrorDoesNotEchoTheInput) {
  try {
    Parse(R"({"password": "secret-value" oops})");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    // Only the offset locates the problem. The message must not contain the secret value, and the
    // offset must be past the start.
    EXPECT_GT(e.offset(), 0u);
  }
}

TEST(JsonDepth, SixtyFourLevelsPassAndSixtyFiveFailOnBothSides) {
  // 64 matches kMaxReadDepth, the default max_depth. One more level fails, and a far deeper text
  // fails the same way.
  EXPECT_EQ(RoundTrip(Nested(64)), Nested(64));
  EXPECT_THROW(Parse(Nested(65)), ParseError);
  EXPECT_THROW(Parse(Nested(100000)), ParseError);

  // The writer keeps the same 64-level limit and throws WriteError beyond it; the loop below
  // checks that objects nested 64 deep also pass.
  EXPECT_THROW(Write(Wrap(1, 65)), WriteError);
  EXPECT_NO_THROW(Write(Wrap(1, 64)));
  Value object = 1;
  for (int i = 0; i < 64; ++i) {
    Value wrapper = Value::MakeObject();
    wrapper.Add("k", std::move(object));
    object = std::move(wrapper);
  }
  EXPECT_NO_THROW(Write(object));
}

TEST(JsonNumbers, LiteralsRoundTripUnchanged) {
  // No literal is normalized: each comes back exactly as written, both alone and inside an array.
  const char* literals[] = {"0",
                            "-0",
                            "1.10",
                            "1e400",
                            "1E+2",
                            "-1e-400",
                            "12345678901234567890123",
                            "0.1000000000000000055511151231257827"};
  for (const char* literal : literals) {
    EXPECT_EQ(RoundTrip(literal), literal);
    EXPECT_EQ(RoundTrip(std::string("[") + literal + "]"),
              std::string("[") + literal + "]");
  }
}

TEST(JsonNumbers, ConversionsAreChecked) {
  struct Case {
    const char* literal;
    std::optional<std::int64_t> int64;
    std::optional<std::int32_t> int32;
  };
  // Traced in Number::ToInt64: "-2.50e1" has digits "250" with the point after two of them,
  // leaving only a trailing zero, so it gives -25. "-2.55e1" leaves a 5 and gives nothing.
  const Case cases[] = {
      {"42", 42, 42},
      {"1.0", 1, 1},
      {"1e2", 100, 100},
      {"-2.50e1", -25, -25},
      {"-2.55e1", std::nullopt, std::nullopt},
      {"0e1000000000000000000", 0, 0},
      {"-0.0", 0, 0},
      {"-25.0e0", -25, -25},
      {"1.5", std::nullopt, std::nullopt},
      {"2147483648", 2147483648, std::nullopt},
      {"-2147483648", -2147483648LL, INT32_MIN},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"1e400", std::nullopt, std::nullopt},
      {"0.0001e4", 1, 1},
      {"1e-400", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Number n(c.literal);
    EXPECT_EQ(n.ToInt64(), c.int64) << c.literal;
    EXPECT_EQ(n.ToInt32(), c.int32) << c.literal;
  }
  EXPECT_EQ(Number("1e400").ToDouble(), std::nullopt);
  EXPECT_EQ(Number("-1e400").ToDouble(), std::nullopt);
  EXPECT_EQ(Number("1e-400").ToDouble(), 0.0);
  EXPECT_EQ(Number("1.5").ToDouble(), 1.5);
  EXPECT_EQ(Number::FromDouble(0.1).text(), "0.1");
  EXPECT_EQ(Number::FromInt(-7).text(), "-7");
  EXPECT_FALSE(Number::FromLiteral("1.").has_value());
  EXPECT_TRUE(Number::FromLiteral("-0.5e-3").has_value());
}

TEST(JsonObjects, DuplicateMembersKeptInOrderAndLookupTakesTheLast) {
  const Value v = Parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(v.as_object().size(), 3u);
  // Both "b" members stay in their places. Find scans from the end, so it returns the later one,
  // "3".
  EXPECT_EQ(v.as_object()[0].name, "b");
  EXPECT_EQ(v.as_object()[1].name, "a");
  EXPECT_EQ(v.Find("b")->as_number().text(), "3");
  EXPECT_EQ(v.Find("c"), nullptr);
  EXPECT_EQ(Write(v), R"({"b":1,"a":2,"b":3})");
}

TEST(JsonValues, KindsEqualityAndUndefined) {
  EXPECT_TRUE(Value().is_undefined());
  EXPECT_EQ(Write(Value()), "{}");
  EXPECT_NE(Value(), Value(nullptr));
  EXPECT_EQ(Parse(R"({"a":[1,{"b":null}]})"),
            Parse(R"({ "a" : [1, {"b": null}] })"));
  EXPECT_NE(Parse(R"({"a":1,"b":2})"), Parse(R"({"b":2,"a":1})"));
  // Numbers compare by literal text, so "1.0" and "1" differ.
  EXPECT_NE(Parse("1.0"), Parse("1"));
  EXPECT_EQ(Write(Parse(" [true,false,null,\"x\",{}] ")),
            R"([true,false,null,"x",{}])");

  Value deep = Wrap(1, 100000);
  Value other = Wrap(1, 100000);
  // operator== walks both values with its own pending list, so 100000 levels compare without deep
  // recursion.
  EXPECT_TRUE(deep == other);
  // Release the deep values iteratively so the test does not depend on
  // recursive destruction of 100000 levels.
  for (Value* v : {&deep, &other}) {
    while (v->is_array()) {
      // The inner value is moved out before *v is overwritten, because it lives inside the array
      // that the assignment replaces.
      Value inner = std::move(v->as_array()[0]);
      *v = std::move(inner);
    }
  }
}

}  // namespace
}  // namespace quorvex::json

/*
 * Tests the format checks. Table rows of (format, value, expected result) go through CheckFormat,
 * and separate tests cover unknown format names, FindFormatCheck, IsKnownFormat, the regex nesting
 * bound and the ParseDateTime, ParseDate and ParseUuid parsers. The last suite reads the JSON
 * Schema test suite's format folders from a directory given by the build. It runs each case whose
 * schema is only "format" and whose data is a string, and checks that accepted date, date-time and
 * uuid values also parse.
 */
#include "jsonschema/format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace quorvex::jsonschema {
namespace {

// One table row: the format name, the candidate text and what CheckFormat must return. The views
// point at string literals, so rows stay valid for the whole run.
struct Case {
  std::string_view format;
  std::string_view value;
  bool valid;
};

// Found by googletest through argument-dependent lookup, so a failing row is shown by its format,
// value and expectation rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.format << " \"" << c.value << "\" "
      << (c.valid ? "valid" : "invalid");
}

class FormatTableTest : public testing::TestWithParam<Case> {};

// Runs once per row of every INSTANTIATE_TEST_SUITE_P below; a mismatch is non-fatal, so the other
// rows still run.
TEST_P(FormatTableTest, Checks) {
  const Case& c = GetParam();
  EXPECT_EQ(CheckFormat(c.format, c.value), c.valid);
}

// Dates check the leap-year rule: 1900 is divisible by 100 but not by 400, so it has no Feb 29,
// while 2000 does. Offsets are applied before the year range is checked: 0001-01-01T00:30+01:00 is
// 0000-12-31T23:30 UTC (year 0) and fails, and 9999-12-31T23:30-01:00 is 10000-01-01T00:30 UTC and
// fails. A second of 60 passes only when the UTC time is 23:59: 00:29-23:30 gives 23:59, but
// 23:59+00:01 gives 23:58.
INSTANTIATE_TEST_SUITE_P(
    DateAndTime, FormatTableTest,
    testing::Values(
        Case{"date", "2024-02-29", true}, Case{"date", "2023-02-29", false},
        Case{"date", "1900-02-29", false}, Case{"date", "2000-02-29", true},
        Case{"date", "0001-01-01", true}, Case{"date", "9999-12-31", true},
        // Year 0 cannot be stored as a timestamp.
        Case{"date", "0000-01-01", false}, Case{"date", "2024-04-31", false},
        Case{"date", "2024-1-01", false}, Case{"date", "2024-01-01T", false},
        Case{"date-time", "2024-06-30T23:59:60Z", true},
        Case{"date-time", "2024-06-30t12:00:00.5z", true},
        Case{"date-time", "2024-06-30 12:00:00Z", false},
        Case{"date-time", "2024-06-30T12:00:00", false},
        Case{"date-time", "2024-06-30T12:00:00.Z", false},
        Case{"date-time", "2024-06-30T12:00:00+2:00", false},
        Case{"date-time", "2024-06-30T12:00:00+02:00:00", false},
        Case{"date-time", "0001-01-01T00:30:00+01:00", false},
        Case{"date-time", "0001-01-01T00:30:00-01:00", true},
        Case{"date-time", "9999-12-31T23:30:00-01:00", false},
        Case{"date-time", "9999-12-31T23:30:00+01:00", true},
        Case{"time", "00:29:60-23:30", true},
        Case{"time", "23:59:60+00:01", false},
        Case{"time", "12:00:00.123456789123Z", true},
        Case{"time", "12:00:00+24:00", false}, Case{"time", "12:00Z", false},
        Case{"duration", "P1Y2M3DT4H5M6S", true}, Case{"duration", "P3W", true},
        Case{"duration", "PT36H", true}, Case{"duration", "P1Y3D", false},
        Case{"duration", "PT", false}, Case{"duration", "P1DT", false},
        Case{"duration", "p1d", false}, Case{"duration", "P1.5D", false}));

// IPv4 octets allow no leading zero and no value above 255. In IPv6, an embedded IPv4 part takes
// the room of two groups, so six groups plus IPv4 pass but seven do not. Zone suffixes and groups
// of more than four hex digits are refused. A uuid is only the bare 8-4-4-4-12 hex form, in either
// case.
INSTANTIATE_TEST_SUITE_P(
    Addresses, FormatTableTest,
    testing::Values(
        Case{"ipv4", "0.0.0.0", true}, Case{"ipv4", "1.2.3.04", false},
        Case{"ipv4", "1.2.3", false}, Case{"ipv4", "1.2.3.4.", false},
        Case{"ipv4", "1.2.3.1000", false}, Case{"ipv6", "::", true},
        Case{"ipv6", "1:2:3:4:5:6:7::", true},
        Case{"ipv6", "1:2:3:4:5:6:7:8::", false},
        Case{"ipv6", "::1.2.3.4", true}, Case{"ipv6", "1.2.3.4::", false},
        Case{"ipv6", "1:2:3:4:5:6:1.2.3.4", true},
        Case{"ipv6", "1:2:3:4:5:6:7:1.2.3.4", false},
        Case{"ipv6", "::1%eth0", false}, Case{"ipv6", "1:::2", false},
        Case{"ipv6", "ABCD:ef01::", true}, Case{"ipv6", "00000::", false},
        Case{"uuid", "2eb8aa08-aa98-11ea-b4aa-73b441d16380", true},
        Case{"uuid", "{2eb8aa08-aa98-11ea-b4aa-73b441d16380}", false},
        Case{"uuid", "2eb8aa08-aa98-11ea-b4aa-73b441d1638g", false},
        Case{"uuid", "2EB8AA08-AA98-11EA-B4AA-73B441D16380", true},
        Case{"uuid", "2eb8aa08-aa98-11ea-b4aa-73b441d16380 ", false},
        Case{"uuid", "2eb8aa08-aa98-11ea-b4aa:73b441d16380", false},
        Case{"uuid", "2eb8aa08aaa98-11ea-b4aa-73b441d16380", false}));

// Hostname labels must be ASCII, and "xn--" labels must hold a decodable encoding (the prefix and
// digits in any case). idn-hostname takes "。" as a label separator and accepts ASCII uppercase but
// refuses the uppercase non-ASCII row. A byte that cannot occur in UTF-8 fails both name formats.
// In email, quoted local parts may hold escaped quotes but not control characters; non-ASCII
// appears only in the idn-email rows.
INSTANTIATE_TEST_SUITE_P(
    Names, FormatTableTest,
    testing::Values(
        Case{"hostname", "EXAMPLE.com", true},
        Case{"hostname", "ab--cd.example", true},
        Case{"hostname", "xn--mnchen-3ya.de", true},
        Case{"hostname", "XN--MNCHEN-3YA.de", true},
        Case{"hostname", "xn--mnchen-3yA.de", true},
        Case{"hostname", "xn--abc.de", false},
        Case{"hostname", "münchen.de", false},
        Case{"hostname", "example..com", false},
        Case{"idn-hostname", "München.de", true},
        Case{"idn-hostname", "münchen。de", true},
        Case{"idn-hostname", "ÜBER.de", false},
        // Decomposed "ü" is normalised before the checks.
        Case{"idn-hostname", "mu\xCC\x88nchen.de", true},
        // A right-to-left label makes the Bidi rule apply to every label.
        Case{"idn-hostname", "1a.\xD7\x90", false},
        Case{"idn-hostname", "a1.\xD7\x90", true},
        Case{"idn-hostname", "\xD7\x90\xD7\x91", true},
        Case{"idn-hostname",
             "\xD7\x90"
             "1",
             true},
        Case{"idn-hostname", "\xFF", false},
        Case{"email", "a.b+tag@example.com", true},
        Case{"email", "\"a\\\"b\"@example.com", true},
        Case{"email", "\"a\x01\"@example.com", false},
        Case{"email", "a@[IPV6:::1]", true}, Case{"email", "a@[1.2.3]", false},
        Case{"email", "a@example.com.", false},
        Case{"email", "a@b@example.com", false},
        Case{"email", "\xC3\xA9@example.com", false},
        Case{"idn-email", "\xC3\xA9@m\xC3\xBCnchen.de", true},
        Case{"idn-email", "a@\xFF", false}));

// A uri needs a scheme, so "//example.com/a" passes only as uri-reference. "1a:b" fails because a
// scheme starts with a letter and a relative first segment may not hold ":", while "a/b:c" is fine
// because its colon follows a slash. Each "%" needs two hex digits, and a second "#" is refused.
// The paths of eight or more characters place the escape, bad escape or space after whole
// four-character blocks, which the URI scanner tests four at a time.
INSTANTIATE_TEST_SUITE_P(
    References, FormatTableTest,
    testing::Values(
        Case{"uri", "https://user@example.com:8080/a?b#c", true},
        Case{"uri", "https://example.com:80a/", false},
        Case{"uri", "https://a@b@example.com/", false},
        Case{"uri", "https://[::1]:443/", true},
        Case{"uri", "https://[::1]x/", false},
        Case{"uri", "https://example.com/\xC3\xA9", false},
        Case{"uri", "urn:isbn:0451450523", true},
        Case{"uri", "mailto:a@example.com", true},
        Case{"uri", "http://[V1.fe:x]/", true},
        Case{"uri", "http://[v1]/", false}, Case{"uri", "http://[::1/", false},
        Case{"uri", "http://a/%2", false}, Case{"uri", "http://a/%2f", true},
        Case{"uri", "//example.com/a", false},
        Case{"uri-reference", "//example.com/a", true},
        Case{"uri-reference", "../a/b", true},
        Case{"uri-reference", "?q#f", true}, Case{"uri-reference", "", true},
        Case{"uri-reference", "1a:b", false},
        Case{"uri-reference", "a/b:c", true},
        Case{"uri-reference", "a b", false},
        Case{"uri", "https://a/b?c?d/e#f?g/h", true},
        Case{"uri", "https://u%zz@a/", false},
        Case{"uri", "http://a%41b:8080/c", true},
        Case{"uri", "http://u:p@h:1/", true},
        Case{"uri", "http://a:1:2/", false}, Case{"uri", "http://a[b]/", false},
        Case{"uri", "https://a/b#c#d", false},
        Case{"uri", "https://example.com/abcdefg%41hij", true},
        Case{"uri", "https://example.com/abcdefgh%zz", false},
        Case{"uri", "https://example.com/abcdefghi jk", false},
        Case{"uri-reference", "a%4", false},
        Case{"uri-reference", "a@b/c:d", true},
        Case{"iri", "https://example.com/\xC3\xA9?\xEE\x80\x80", true},
        // Private-use characters belong in the query only.
        Case{"iri", "https://example.com/\xEE\x80\x80", false},
        Case{"iri", "https://example.com/?a#\xEE\x80\x80", false},
        Case{"iri", "https://example.com/\xEF\xBF\xBF", false},
        Case{"iri-reference", "\xC3\xA9t\xC3\xA9", true},
        Case{"iri-reference", "a\xFF", false},
        Case{"uri-template", "{/path*}{?q,lang:2}", true},
        Case{"uri-template", "{=x}", true}, Case{"uri-template", "{x", false},
        Case{"uri-template", "{x:1", false},
        Case{"uri-template", "{.x.}", false}, Case{"uri-template", "%4", false},
        Case{"uri-template", "{%4}", false},
        Case{"json-pointer", "/a~1b/~0", true},
        Case{"json-pointer", "/a~", false},
        Case{"relative-json-pointer", "0", true},
        Case{"relative-json-pointer", "10#", true},
        Case{"relative-json-pointer", "1/", true},
        Case{"relative-json-pointer", "1a", false},
        Case{"relative-json-pointer", "#", false}));

INSTANTIATE_TEST_SUITE_P(
    Regex, FormatTableTest,
    testing::Values(
        Case{"regex", "", true}, Case{"regex", "a|", true},
        Case{"regex", "^[\\w.-]+@(?:[a-z]{2,}\\.)+$", true},
        Case{"regex", "(?<year>\\d{4})-\\k<year>", true},
        Case{"regex", "\\k<nope>(?<yes>a)", false},
        Case{"regex", "(?<a>x)(?<a>y)", false}, Case{"regex", "(a)\\1", true},
        Case{"regex", "(a)\\2", false}, Case{"regex", "\\1(a)", true},
        Case{"regex", "(?i:a)(?-s:b)(?m-i:c)", true},
        Case{"regex", "(?-:a)", false}, Case{"regex", "(?ii:a)", false},
        Case{"regex", "a{2,1}", false}, Case{"regex", "a{1,}", true},
        Case{"regex", "a{,1}", false}, Case{"regex", "{", false},
        Case{"regex", "a}", false}, Case{"regex", "]", false},
        Case{"regex", "a**", false}, Case{"regex", "*a", false},
        Case{"regex", "^*", false}, Case{"regex", "(?=a)*", false},
        Case{"regex", "(?<=a)?", false}, Case{"regex", "\\b+", false},
        Case{"regex", "[z-a]", false}, Case{"regex", "[\\d-z]", false},
        Case{"regex", "[a-]", true}, Case{"regex", "[-a]", true},
        Case{"regex", "[\\b\\-]", true}, Case{"regex", "\\-", false},
        Case{"regex", "\\/", true}, Case{"regex", "\\u{1F600}", true},
        Case{"regex", "\\u{110000}", false},
        Case{"regex", "\\uD83D\\uDE00", true},
        Case{"regex", "[\\uD83D\\uDE00-\\u{1F601}]", true},
        Case{"regex", "\\x4", false}, Case{"regex", "\\00", false},
        Case{"regex", "\\c1", false}, Case{"regex", "\\", false},
        Case{"regex", "\\p{L}\\P{Script=Greek}\\p{gc=Lu}\\p{ASCII}", true},
        Case{"regex", "\\p{Letter}\\p{digit}", true},
        Case{"regex", "\\p{IsGreek}", false},
        Case{"regex", "\\p{gc=Greek}", false}, Case{"regex", "\\p{L", false},
        Case{"regex", "(?<\\u0061b>x)", true}, Case{"regex", "(?<1a>x)", false},
        Case{"regex", "(?<\xCE\xB1>x)", true}, Case{"regex", "(a", false},
        Case{"regex", "a)", false}, Case{"regex", "(?P=n)", false},
        Case{"regex", "\xFF", false}));

// Format names match exactly, so "Date" is as unknown as "color": CheckFormat passes any value for
// either, and no check function is found.
TEST(FormatTest, UnknownFormatsPassAndAreNotKnown) {
  EXPECT_TRUE(CheckFormat("color", "not a colour"));
  EXPECT_TRUE(CheckFormat("Date", "garbage"));
  EXPECT_FALSE(IsKnownFormat("color"));
  EXPECT_FALSE(IsKnownFormat("Date"));
  EXPECT_EQ(FindFormatCheck("color"), nullptr);
  // The returned FormatCheck is called with the value alone and gives the same answer as
  // CheckFormat for that name.
  const FormatCheck uuid = FindFormatCheck("uuid");
  ASSERT_NE(uuid, nullptr);
  EXPECT_TRUE(uuid("2eb8aa08-aa98-11ea-b4aa-73b441d16380"));
  EXPECT_FALSE(uuid("2eb8aa08"));
  // These nineteen names must all be recognised; any name added to the checker's table can be
  // added here.
  for (const std::string_view known :
       {"date-time", "date", "time", "duration", "email", "idn-email",
        "hostname", "idn-hostname", "ipv4", "ipv6", "uri", "uri-reference",
        "iri", "iri-reference", "uuid", "uri-template", "json-pointer",
        "relative-json-pointer", "regex"}) {
    // Streaming the name labels which entry failed.
    EXPECT_TRUE(IsKnownFormat(known)) << known;
  }
}

// Nesting 100 groups deep must pass and 100000 deep must be refused, so the checker's depth limit
// lies between these two values.
TEST(FormatTest, RegexNestingIsBounded) {
  EXPECT_TRUE(
      CheckFormat("regex", std::string(100, '(') + std::string(100, ')')));
  EXPECT_FALSE(CheckFormat(
      "regex", std::string(100000, '(') + std::string(100000, ')')));
}

TEST(ParseTest, DateTimeFields) {
  // The ten fraction digits .1234567891 keep only the first nine, giving 123456789 nanoseconds,
  // and -08:00 becomes -8 × 60 = -480 minutes.
  const auto value = ParseDateTime("1998-12-31T15:59:60.1234567891-08:00");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->date, (CivilDate{1998, 12, 31}));
  EXPECT_EQ(value->hour, 15);
  EXPECT_EQ(value->minute, 59);
  EXPECT_EQ(value->second, 60);
  EXPECT_EQ(value->nanosecond, 123456789);
  EXPECT_EQ(value->offset_minutes, -480);
  // An offset of -00:00 reads as 0, the same as +00:00.
  EXPECT_EQ(ParseDateTime("2000-01-01T00:00:00-00:00")->offset_minutes, 0);
  EXPECT_EQ(ParseDateTime("2000-01-01T00:00:00+05:30")->offset_minutes, 330);
  // Year 400 is divisible by 400, so Feb 29 parses.
  EXPECT_EQ(ParseDate("0400-02-29"), (CivilDate{400, 2, 29}));
}

TEST(ParseTest, UuidBytes) {
  // Hex digits of mixed case are accepted, and the bytes come out in the order of the text with
  // the hyphens dropped.
  const auto bytes = ParseUuid("00112233-4455-6677-8899-AaBbCcDdEeFf");
  ASSERT_TRUE(bytes.has_value());
  const std::array<std::uint8_t, 16> expected = {
      0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(*bytes, expected);
}

// The test suite's format files: every case whose schema is only "format"
// (with or without "$schema"), string instances only.
struct SuiteFolder {
  // The dialect is used only to name the test, and the path is relative to the suite's "tests"
  // folder.
  std::string_view dialect;
  std::string_view path;
};

// Prints the folder so that googletest shows it as the parameter of a failing test.
void PrintTo(const SuiteFolder& f, std::ostream* os) { *os << f.path; }

class SuiteFormatTest : public testing::TestWithParam<SuiteFolder> {};

// The build passes the suite's folder (VELMORA_JSONSCHEMA_SUITE).
std::filesystem::path SuiteDirectory() { return VELMORA_JSONSCHEMA_SUITE; }

// Reads the whole file as bytes and parses the text as one JSON document.
json::Value ReadJsonFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return json::Parse(text.str());
}

TEST_P(SuiteFormatTest, MatchesExpectations) {
  // Without a checkout of the suite, every dialect is skipped rather than failed.
  if (!std::filesystem::is_directory(SuiteDirectory() / "tests")) {
    GTEST_SKIP() << "JSON Schema test suite not found at " << SuiteDirectory();
  }
  const std::filesystem::path folder =
      SuiteDirectory() / "tests" / std::string(GetParam().path);
  // Once the suite is present, each listed folder must exist.
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Sorting fixes the file order, so the failure messages and counts come out the same on each
  // run.
  std::sort(files.begin(), files.end());
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  for (const auto& file : files) {
    const json::Value cases = ReadJsonFile(file);
    for (const json::Value& test_case : cases.as_array()) {
      const json::Value* schema = test_case.Find("schema");
      const json::Value* format = schema->Find("format");
      // A plain schema holds "format" and nothing else, apart from an optional "$schema". For
      // example, {"$schema": …, "format": "date"} has size 2 with "$schema" present and counts,
      // but {"format": "date", "type": "string"} has size 2 without it and is skipped.
      const bool plain = format != nullptr && format->is_string() &&
                         schema->as_object().size() ==
                             (schema->Find("$schema") != nullptr ? 2u : 1u);
      for (const json::Value& test : test_case.Find("tests")->as_array()) {
        const json::Value& data = *test.Find("data");
        // Tests of non-plain schemas and tests with non-string data are counted together as
        // skipped.
        if (!plain || !data.is_string()) {
          ++skipped;
          continue;
        }
        // Reads the test's expected result from its "valid" field.
        const bool expected = test.Find("valid")->as_bool();
        const std::string& value = data.as_string();
        // Checks the value with the format named by the schema.
        const bool actual = CheckFormat(format->as_string(), value);
        if (actual == expected) {
          ++passed;
        } else {
          ++failed;
          // A non-fatal failure, so the remaining cases still run and are counted.
          ADD_FAILURE() << file.filename().string() << ": "
                        << test.Find("description")->as_string() << " \""
                        << value << "\" expected "
                        << (expected ? "valid" : "invalid");
        }
        // Stored key values must convert whenever they validate.
        if (actual && format->as_string() == "date") {
          // Accepted values of these three formats must also convert with their parsers, so a
          // value that passes the check cannot then fail to convert.
          EXPECT_TRUE(ParseDate(value).has_value()) << value;
        } else if (actual && format->as_string() == "date-time") {
          EXPECT_TRUE(ParseDateTime(value).has_value()) << value;
        } else if (actual && format->as_string() == "uuid") {
          EXPECT_TRUE(ParseUuid(value).has_value()) << value;
        }
      }
    }
  }
  // The printed summary reports how many cases in the folder were checked and how many were
  // skipped.
  std::cout << "[ suite    ] " << GetParam().path << ": " << passed
            << " passed, " << failed << " failed, " << skipped
            << " not string instances\n";
  // Guards against a folder that has no usable cases, which would otherwise pass with nothing
  // checked.
  EXPECT_GT(passed, 0);
}

// Test names come from the dialect with "-" replaced by "_", since googletest names allow only
// letters, digits and underscores; for example, "draft2020-12" becomes "draft2020_12".
INSTANTIATE_TEST_SUITE_P(
    Dialects, SuiteFormatTest,
    testing::Values(SuiteFolder{"draft2020-12", "draft2020-12/optional/format"},
                    SuiteFolder{"draft2019-09", "draft2019-09/optional/format"},
                    SuiteFolder{"draft7", "draft7/optional/format"},
                    SuiteFolder{"draft6", "draft6/optional/format"},
                    SuiteFolder{"draft-next", "draft-next/optional/format"},
                    SuiteFolder{"v1", "v1/format"}),
    [](const testing::TestParamInfo<SuiteFolder>& info) {
      std::string name(info.param.dialect);
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace quorvex::jsonschema

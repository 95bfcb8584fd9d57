/*
 * Checks the Uuid value type through its public calls: which text forms each parser takes, that
 * formatting and parsing round-trip, the version 7 layout from MakeV7 and from the clock, and
 * ordering by bytes and hashing. The lenient table compares every accepted form with the value
 * ParseStrict gives for kCanonical, so the two parsers are checked against each other. The
 * time-based tests either bracket NewV7 between two system_clock readings or sleep between calls,
 * so that the millisecond prefix decides the order.
 */
#include "platform/uuid/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace quorvex {
namespace {

// Both asserts pin the layout the header promises: a 16-byte value that can be copied bytewise and
// has no other members.
static_assert(std::is_trivially_copyable_v<Uuid>);
static_assert(sizeof(Uuid) == 16);

constexpr char kCanonical[] = "0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6";

TEST(UuidTest, LenientFormsAcceptedAndRefused) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"0190a6e27c4b7d3e9f10a1b2c3d4e5f6", true},
      {"0190A6E27C4B7D3E9F10A1B2C3D4E5F6", true},
      {"0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6", true},
      {"0190A6E2-7C4B-7D3E-9F10-A1B2C3D4E5F6", true},
      {"{0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6}", true},
      {"(0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6)", true},
      {"  \t0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6\r\n ", true},
      {" {0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6} ", true},
      {"", false},
      {"   ", false},
      {"0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f", false},     // 35 chars
      {"0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f67", false},   // 37 chars
      {"0190a6e27c4b7d3e9f10a1b2c3d4e5f", false},         // 31 digits
      {"0190a6e2-7c4b7-d3e-9f10-a1b2c3d4e5f6", false},    // hyphen moved
      {"0190a6e2x7c4b-7d3e-9f10-a1b2c3d4e5f6", false},    // wrong separator
      {"0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5g6", false},    // not hex
      {"{0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6)", false},  // mixed brackets
      {"{0190a6e27c4b7d3e9f10a1b2c3d4e5f6}", false},      // braces need hyphens
      {"[0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6]", false},
      {"{0x0190a6e2,0x7c4b,0x7d3e,{0x9f,0x10,0xa1,0xb2,0xc3,0xd4,0xe5,0xf6}}",
       false},
  };
  // Every accepted text must parse to this one value, so a parser that accepts a form but reads
  // its digits out of place still fails.
  const Uuid expected = *Uuid::ParseStrict(kCanonical);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Uuid> id = Uuid::ParseLenient(c.text);
    EXPECT_EQ(id.has_value(), c.accepted);
    if (id) {
      EXPECT_EQ(*id, expected);
    }
  }
  // An embedded NUL makes the text longer than any accepted form.
  EXPECT_FALSE(Uuid::ParseLenient(
      std::string_view("0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6\0", 37)));
}

TEST(UuidTest, StrictAcceptsOnlyThe36CharacterForm) {
  EXPECT_TRUE(Uuid::ParseStrict(kCanonical));
  EXPECT_TRUE(Uuid::ParseStrict("0190A6E2-7C4B-7D3E-9F10-A1B2C3D4E5F6"));
  for (const char* text : {"0190a6e27c4b7d3e9f10a1b2c3d4e5f6",
                           "{0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6}",
                           "(0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6)",
                           " 0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6",
                           "0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6 ",
                           "0190a6e2-7c4b-7d3e-9f10+a1b2c3d4e5f6", ""}) {
    EXPECT_FALSE(Uuid::ParseStrict(text)) << text;
  }
}

TEST(UuidTest, ThrowingParsersDoNotEchoInput) {
  EXPECT_EQ(Uuid::ParseLenientOrThrow("{0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6}"),
            Uuid::ParseStrictOrThrow(kCanonical));
  try {
    // The input holds a word the exception message must not echo, and the catch block searches
    // what() for it.
    Uuid::ParseLenientOrThrow("secret-looking-text");
    FAIL() << "no exception";
  } catch (const UuidFormatError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
  // UuidFormatError derives from std::invalid_argument, so callers may catch the standard type
  // instead.
  EXPECT_THROW(Uuid::ParseStrictOrThrow(" x"), std::invalid_argument);
}

TEST(UuidTest, FormatsRoundTrip) {
  const Uuid id = *Uuid::ParseLenient("0190A6E2-7C4B-7D3E-9F10-A1B2C3D4E5F6");
  EXPECT_EQ(id.ToString(), kCanonical);
  EXPECT_EQ(id.ToHex32(), "0190a6e27c4b7d3e9f10a1b2c3d4e5f6");
  EXPECT_EQ(*Uuid::ParseLenient(id.ToHex32()), id);
  EXPECT_EQ(*Uuid::ParseStrict(id.ToString()), id);
  // The version is the high nibble of byte 6, and here byte 6 is 0x7d, which gives 7.
  EXPECT_EQ(id.version(), 7);
  EXPECT_EQ(Uuid::Nil().ToString(), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(Uuid::Nil().is_nil());
  EXPECT_FALSE(id.is_nil());
  for (int i = 0; i < 100; ++i) {
    const Uuid fresh = Uuid::NewV7();
    EXPECT_EQ(*Uuid::ParseStrict(fresh.ToString()), fresh);
  }
}

TEST(UuidTest, V7CarriesClockVersionAndVariant) {
  const std::array<std::uint8_t, 10> ones = {0xff, 0xff, 0xff, 0xff, 0xff,
                                             0xff, 0xff, 0xff, 0xff, 0xff};
  // Worked example: the 48-bit millisecond fills bytes 0 to 5 as written. The version nibble
  // replaces the top of byte 6, which gives 7f. The variant bits 10 replace the top two bits of
  // byte 8, so 0xff becomes 0xbf.
  const Uuid made = Uuid::MakeV7(0x0190a6e27c4bull, ones);
  EXPECT_EQ(made.ToString(), "0190a6e2-7c4b-7fff-bfff-ffffffffffff");
  // With all-zero random bits, only the time, the version and the variant remain: 0x70 in byte 6
  // and 0x80 in byte 8.
  const Uuid zeros = Uuid::MakeV7(1, {});
  EXPECT_EQ(zeros.ToString(), "00000000-0001-7000-8000-000000000000");

  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const Uuid id = Uuid::NewV7();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  EXPECT_EQ(id.version(), 7);
  // The top two bits of byte 8 must be 10, the variant bits that MakeV7 sets.
  EXPECT_EQ(id.bytes()[8] & 0xc0, 0x80);
  std::uint64_t ms = 0;
  // Rebuilds the 48-bit big-endian millisecond from bytes 0 to 5, so it can be compared with the
  // two clock readings around NewV7.
  for (int i = 0; i < 6; ++i) ms = ms << 8 | id.bytes()[i];
  EXPECT_GE(ms, static_cast<std::uint64_t>(before.count()));
  EXPECT_LE(ms, static_cast<std::uint64_t>(after.count()));
}

TEST(UuidTest, V7IdsOfLaterMillisecondsSortLater) {
  std::vector<Uuid> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(Uuid::NewV7());
    // Ids of one millisecond come out in random order. The sleep puts each id into a later
    // millisecond, so the time prefix alone decides the order.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // The text forms sort the same way, as the database orders uuid values.
  std::vector<std::string> texts;
  for (const Uuid& id : ids) texts.push_back(id.ToString());
  // Lower-case hex keeps character order equal to byte order, because the digits 0 to 9 sort
  // before a to f.
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
}

TEST(UuidTest, OrdersByBytesAndHashes) {
  const Uuid a = *Uuid::ParseStrict("00000000-0000-0000-0000-0000000000ff");
  const Uuid b = *Uuid::ParseStrict("00000000-0000-0000-0000-000000000100");
  const Uuid c = *Uuid::ParseStrict("ff000000-0000-0000-0000-000000000000");
  // a is less than b although a ends in 0xff: the comparison stops at byte 14, where a holds 0x00
  // and b holds 0x01.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(a, b);
  std::unordered_set<Uuid> set;
  for (int i = 0; i < 1000; ++i) set.insert(Uuid::NewV7());
  // The 1000 distinct entries depend on the random bits, which separate ids made in the same
  // millisecond.
  EXPECT_EQ(set.size(), 1000u);
  EXPECT_EQ(set.count(a), 0u);
}

}  // namespace
// The 500 ids share one clock reading and one random request, so their distinctness rests on the
// random bits alone.
TEST(UuidTest, BatchOfVersion7IdsAreDistinctAndCurrent) {
  std::vector<Uuid> ids(500);
  const Uuid before = Uuid::NewV7();
  Uuid::NewV7(ids);
  std::unordered_set<Uuid> set(ids.begin(), ids.end());
  EXPECT_EQ(set.size(), ids.size());
  // memcmp over the first six bytes compares the big-endian millisecond prefixes, so a result of 0
  // or more means the same time as before or a later one.
  for (const Uuid& id : ids) {
    EXPECT_EQ(id.version(), 7);
    EXPECT_EQ(id.bytes()[8] & 0xc0, 0x80);
    // Same or a later millisecond than an id made just before.
    EXPECT_GE(std::memcmp(id.bytes().data(), before.bytes().data(), 6), 0);
  }
}

}  // namespace quorvex

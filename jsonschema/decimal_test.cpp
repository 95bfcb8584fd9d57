/*
 * Checks Decimal on literals where binary floating point would lose exactness, and checks that
 * ReadSmallInteger accepts only short plain integers. The table-driven tests loop over their cases
 * and stream the operands into each failure message, so a failing case names itself.
 */
#include "jsonschema/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quorvex::jsonschema {
namespace {

TEST(Decimal, ComparesExactly) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // The 0.1 pair maps to one double, and 9007199254740993 is one above 2^53, the first integer a
  // double cannot hold; both pairs order correctly only when compared digit by digit.
  const Case cases[] = {
      {"1", "1.0", 0},
      {"100", "1e2", 0},
      {"-0", "0", 0},
      {"0.1", "0.10000000000000001", -1},
      {"9007199254740993", "9007199254740992", 1},
      {"-5", "3", -1},
      {"-5", "-30", 1},
      {"1e400", "1e399", 1},
      {"1e-400", "0", 1},
      {"123.456e1", "1234.56", 0},
  };
  // Each pair is also checked with its operands swapped, so Compare must be antisymmetric:
  // swapping negates the order.
  for (const auto& c : cases) {
    EXPECT_EQ(Compare(Decimal(c.a), Decimal(c.b)), c.order)
        << c.a << " vs " << c.b;
    EXPECT_EQ(Compare(Decimal(c.b), Decimal(c.a)), -c.order)
        << c.b << " vs " << c.a;
  }
}

TEST(Decimal, DivisibilityIsExact) {
  struct Case {
    const char* value;
    const char* divisor;
    bool multiple;
  };
  // 19.99 over 0.01 would come out inexact in binary floating point; 12 over 1e1 is 1.2, so it is
  // not a multiple.
  const Case cases[] = {
      {"19.99", "0.01", true},
      {"19.991", "0.01", false},
      {"4.5", "1.5", true},
      {"35", "3.5", true},
      {"7", "2", false},
      {"0.0075", "0.0001", true},
      {"1e308", "0.5", true},
      {"1e308", "3", false},
      {"0", "7", true},
      {"12", "1e1", false},
      {"120", "1e1", true},
      {"1", "1e-400", true},
      {"123456789012345678901234567890", "10", true},
      {"123456789012345678901234567890", "123456789012345678901234567890",
       true},
      {"246913578024691357802469135780", "123456789012345678901234567890",
       true},
      {"246913578024691357802469135781", "123456789012345678901234567890",
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsMultipleOf(Decimal(c.value), Decimal(c.divisor)), c.multiple)
        << c.value << " / " << c.divisor;
}

TEST(Decimal, IntegersAndCounts) {
  EXPECT_TRUE(Decimal("1.0").IsInteger());
  EXPECT_TRUE(Decimal("1.5e1").IsInteger());
  EXPECT_FALSE(Decimal("1.5").IsInteger());
  std::uint64_t n = 0;
  EXPECT_TRUE(Decimal("2.0").ToCount(n));
  EXPECT_EQ(n, 2u);
  // 1e30 is an integer above UINT64_MAX, so the count saturates instead of failing.
  EXPECT_TRUE(Decimal("1e30").ToCount(n));
  EXPECT_EQ(n, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(Decimal("-1").ToCount(n));
  EXPECT_FALSE(Decimal("0.5").ToCount(n));
}

TEST(Decimal, SmallIntegersAreReadOnlyWhenPlain) {
  std::int64_t n = 0;
  EXPECT_TRUE(ReadSmallInteger("-123", n));
  EXPECT_EQ(n, -123);
  EXPECT_TRUE(ReadSmallInteger("999999999999999999", n));
  EXPECT_EQ(n, 999999999999999999);
  // The nineteen-digit literal fits in int64 but exceeds the eighteen-digit bound, and "-" leaves
  // no digits.
  for (const char* literal : {"1000000000000000000", "1.0", "1e2", "-", ""})
    EXPECT_FALSE(ReadSmallInteger(literal, n)) << literal;
}

}  // namespace
}  // namespace quorvex::jsonschema

/*
 * Exact decimal arithmetic on JSON number literals, without floating point. Decimal splits a
 * literal into a sign, the significant digits between the first and last nonzero digit, and a
 * power-of-ten exponent. Compare orders values by sign, then by leading digit position, then digit
 * by digit. IsMultipleOf splits the divisor into powers of 2 and 5 and a part coprime to 10. It
 * uses 64-bit remainders where numbers fit and BigUnsigned, a base 10^9 integer, where they do
 * not. ToCount turns an integer value into a saturating uint64.
 */
#include "jsonschema/decimal.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace quorvex::jsonschema {
namespace {

// Exponents beyond this magnitude are clamped: no literal has that many
// digits, so comparisons and divisibility keep their answers.
constexpr std::int64_t kExponentClamp = std::int64_t{1} << 60;
// Work bound (digit by limb steps) of a long division in IsMultipleOf.
constexpr std::size_t kMaxDivisionWork = 50'000'000;

using Uint128 = unsigned __int128;

// Little-endian base 10^9 unsigned integer, only for the rare divisors that
// do not fit 64 bits.
class BigUnsigned {
 public:
  // Each limb holds nine decimal digits, below kBase.
  static constexpr std::uint32_t kBase = 1'000'000'000;

  // Uses only the significant digits and ignores the exponent, e.g. 1.5e3 gives 15.
  static BigUnsigned FromDigits(const Decimal& d) {
    BigUnsigned n;
    for (std::size_t i = 0; i < d.digit_count(); ++i)
      n.MulAdd(10, static_cast<std::uint32_t>(d.Digit(i)));
    return n;
  }
  bool is_zero() const { return limbs_.empty(); }
  std::size_t size() const { return limbs_.size(); }
  // Computes this * mul + add. A carry past the top limb appends limbs, so adding a nonzero value
  // to an empty number creates one limb.
  void MulAdd(std::uint32_t mul, std::uint32_t add) {
    std::uint64_t carry = add;
    for (auto& limb : limbs_) {
      std::uint64_t v = std::uint64_t{limb} * mul + carry;
      limb = static_cast<std::uint32_t>(v % kBase);
      carry = v / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  // Divides in place and answers the remainder.
  std::uint32_t DivSmall(std::uint32_t divisor) {
    // Walks from the most significant limb. rem stays below divisor, so rem * kBase + limb fits 64
    // bits for any 32-bit divisor.
    std::uint64_t rem = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      std::uint64_t cur = rem * kBase + limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(cur / divisor);
      rem = cur % divisor;
    }
    Trim();
    return static_cast<std::uint32_t>(rem);
  }
  std::uint32_t ModSmall(std::uint32_t divisor) const {
    BigUnsigned copy = *this;
    return copy.DivSmall(divisor);
  }
  bool FitsU64(std::uint64_t& out) const {
    // v was below 2^64 before the multiply by 10^9, so it cannot overflow 128 bits.
    Uint128 v = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      v = v * kBase + limbs_[i];
      if (v > std::numeric_limits<std::uint64_t>::max()) return false;
    }
    out = static_cast<std::uint64_t>(v);
    return true;
  }
  friend int CompareBig(const BigUnsigned& a, const BigUnsigned& b) {
    // Numbers are trimmed of zero top limbs, so more limbs means a larger value.
    if (a.limbs_.size() != b.limbs_.size())
      return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  // this -= other; requires this >= other.
  void Subtract(const BigUnsigned& other) {
    // borrow is 0 or 1. The precondition this >= other leaves no borrow past the top limb.
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t v = std::int64_t{limbs_[i]} - borrow -
                       (i < other.limbs_.size() ? other.limbs_[i] : 0);
      borrow = v < 0 ? 1 : 0;
      if (v < 0) v += kBase;
      limbs_[i] = static_cast<std::uint32_t>(v);
    }
    Trim();
  }

 private:
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// Horner's rule modulo m over the significant digits. For example, digits 1, 2, 3 mod 7 give 1,
// then 12 % 7 = 5, then 53 % 7 = 4.
std::uint64_t ModU64(const Decimal& d, std::uint64_t m) {
  Uint128 rem = 0;
  for (std::size_t i = 0; i < d.digit_count(); ++i)
    rem = (rem * 10 + static_cast<unsigned>(d.Digit(i))) % m;
  return static_cast<std::uint64_t>(rem);
}

// a mod m by long division, digit by digit; false when over the work bound.
bool ModBig(const Decimal& a, const BigUnsigned& m, bool& divisible) {
  // Work is estimated as dividend digits times divisor limbs.
  if (a.digit_count() * m.size() > kMaxDivisionWork) return false;
  BigUnsigned rem;
  for (std::size_t i = 0; i < a.digit_count(); ++i) {
    // rem < m before each step, so rem * 10 + digit < 10m, and the subtraction loop runs at most
    // nine times.
    rem.MulAdd(10, static_cast<std::uint32_t>(a.Digit(i)));
    while (CompareBig(rem, m) >= 0) rem.Subtract(m);
  }
  divisible = rem.is_zero();
  return true;
}

// True when 2^power (or 5^power) divides the digits of `a`.
bool DividesPower(const Decimal& a, std::uint32_t prime, std::int64_t power) {
  // A power of zero or below means the shift k already supplies these factors.
  if (power <= 0) return true;
  std::uint64_t m = 1;
  bool fits = true;
  // Builds prime^power while it fits 64 bits, i.e. up to 2^63 or 5^27.
  for (std::int64_t i = 0; i < power; ++i) {
    if (m > std::numeric_limits<std::uint64_t>::max() / prime) {
      fits = false;
      break;
    }
    m *= prime;
  }
  if (fits) return ModU64(a, m) == 0;
  // A nonzero number of n digits is below 10^n < 2^(4n), so it cannot hold more than 4n factors of
  // 2 or 5; a larger power fails without dividing.
  if (static_cast<std::size_t>(power) > a.digit_count() * 4 + 4) return false;
  BigUnsigned n = BigUnsigned::FromDigits(a);
  for (std::int64_t i = 0; i < power; ++i) {
    if (n.DivSmall(prime) != 0) return false;
  }
  return true;
}

}  // namespace

// Parses an optional minus, integer digits, an optional fraction and an optional signed exponent.
// The exponent is clamped while reading, so a long exponent cannot overflow. exponent_ is set so
// that the kept digits times 10^exponent_ equal the value. Example: 120.50e1 keeps digits 1205
// with exponent_ = 1 - 2 + 1 = 0.
Decimal::Decimal(std::string_view literal) {
  std::size_t pos = 0;
  if (pos < literal.size() && literal[pos] == '-') {
    negative_ = true;
    ++pos;
  }
  std::size_t start = pos;
  while (pos < literal.size() && literal[pos] >= '0' && literal[pos] <= '9')
    ++pos;
  int_ = literal.substr(start, pos - start);
  if (pos < literal.size() && literal[pos] == '.') {
    start = ++pos;
    while (pos < literal.size() && literal[pos] >= '0' && literal[pos] <= '9')
      ++pos;
    frac_ = literal.substr(start, pos - start);
  }
  std::int64_t exp = 0;
  if (pos < literal.size() && (literal[pos] == 'e' || literal[pos] == 'E')) {
    ++pos;
    bool exp_negative = false;
    if (pos < literal.size() && (literal[pos] == '+' || literal[pos] == '-'))
      exp_negative = literal[pos++] == '-';
    for (; pos < literal.size() && literal[pos] >= '0' && literal[pos] <= '9';
         ++pos) {
      if (exp < kExponentClamp) exp = exp * 10 + (literal[pos] - '0');
    }
    exp = std::min(exp, kExponentClamp);
    if (exp_negative) exp = -exp;
  }
  std::size_t total = int_.size() + frac_.size();
  auto at = [&](std::size_t i) {
    return i < int_.size() ? int_[i] : frac_[i - int_.size()];
  };
  std::size_t first = 0;
  while (first < total && at(first) == '0') ++first;
  // The value is zero; first_, count_ and exponent_ keep their initial values.
  if (first == total) return;
  std::size_t last = total - 1;
  while (at(last) == '0') --last;
  first_ = first;
  count_ = last - first + 1;
  exponent_ = exp - static_cast<std::int64_t>(frac_.size()) +
              static_cast<std::int64_t>(total - 1 - last);
}

int Decimal::Digit(std::size_t i) const {
  std::size_t at = first_ + i;
  return (at < int_.size() ? int_[at] : frac_[at - int_.size()]) - '0';
}

bool Decimal::ToCount(std::uint64_t& out) const {
  if (negative() || !IsInteger()) return false;
  if (count_ == 0) {
    out = 0;
    return true;
  }
  // exponent_ + count_ is the number of integer digits. Beyond 20 digits the value exceeds uint64,
  // e.g. 1e20 has 21 digits and saturates at once. 2e19 has 20 digits, so it is built in 128 bits
  // and then clamped.
  if (exponent_ + static_cast<std::int64_t>(count_) > 20) {
    out = std::numeric_limits<std::uint64_t>::max();
    return true;
  }
  Uint128 v = 0;
  for (std::size_t i = 0; i < count_; ++i)
    v = v * 10 + static_cast<unsigned>(Digit(i));
  for (std::int64_t i = 0; i < exponent_; ++i) v *= 10;
  out = v > std::numeric_limits<std::uint64_t>::max()
            ? std::numeric_limits<std::uint64_t>::max()
            : static_cast<std::uint64_t>(v);
  return true;
}

int Compare(const Decimal& a, const Decimal& b) {
  bool an = a.negative(), bn = b.negative();
  // Zero operands are settled by the sign checks, so -0 equals 0.
  if (a.is_zero() && b.is_zero()) return 0;
  if (an != bn) return an ? -1 : 1;
  if (a.is_zero()) return bn ? 1 : -1;
  if (b.is_zero()) return an ? -1 : 1;
  // For nonzero values of one sign, a higher leading digit position means a larger magnitude. At
  // equal positions the digits decide, and a shorter digit string that matches as a prefix is
  // smaller, e.g. 0.12 < 0.123. A negative sign reverses the result.
  int magnitude = 0;
  std::int64_t ma = a.exponent_ + static_cast<std::int64_t>(a.count_);
  std::int64_t mb = b.exponent_ + static_cast<std::int64_t>(b.count_);
  if (ma != mb) {
    magnitude = ma < mb ? -1 : 1;
  } else {
    std::size_t n = std::min(a.count_, b.count_);
    for (std::size_t i = 0; i < n && magnitude == 0; ++i) {
      int da = a.Digit(i), db = b.Digit(i);
      if (da != db) magnitude = da < db ? -1 : 1;
    }
    if (magnitude == 0 && a.count_ != b.count_)
      magnitude = a.count_ < b.count_ ? -1 : 1;
  }
  return an ? -magnitude : magnitude;
}

bool IsMultipleOf(const Decimal& a, const Decimal& b) {
  if (a.is_zero()) return true;
  if (b.is_zero()) return false;
  // a = A * 10^ea and b = B * 10^eb with A and B free of trailing zeros, so
  // B * 10^m never divides A for m > 0; for k = ea - eb >= 0, B divides
  // A * 10^k exactly when the part of B coprime to 10 divides A and A holds
  // whatever powers of 2 or 5 of B exceed k.
  std::int64_t k = a.exponent_ - b.exponent_;
  // A negative k means b has digits further right than a can absorb, e.g. 0.3 is not a multiple of
  // 1.
  if (k < 0) return false;
  // Up to 19 digits fit uint64. Example: a = 7.5 and b = 2.5 give A = 75, B = 25, k = 0. B has two
  // factors of 5 and coprime part 1, so DividesPower checks that 75 % 25 == 0, which holds.
  if (b.count_ <= 19) {
    std::uint64_t r = 0;
    for (std::size_t i = 0; i < b.count_; ++i)
      r = r * 10 + static_cast<unsigned>(b.Digit(i));
    std::int64_t twos = 0, fives = 0;
    while (r % 2 == 0) {
      r /= 2;
      ++twos;
    }
    while (r % 5 == 0) {
      r /= 5;
      ++fives;
    }
    // r == 1 means B held only 2s and 5s, which the power checks cover.
    if (r != 1 && ModU64(a, r) != 0) return false;
    return DividesPower(a, 2, twos - k) && DividesPower(a, 5, fives - k);
  }
  // The same split, done with BigUnsigned for divisors of 20 or more digits; the coprime part
  // falls back to 64-bit arithmetic when it fits.
  BigUnsigned r = BigUnsigned::FromDigits(b);
  std::int64_t twos = 0, fives = 0;
  while (r.ModSmall(2) == 0) {
    r.DivSmall(2);
    ++twos;
  }
  while (r.ModSmall(5) == 0) {
    r.DivSmall(5);
    ++fives;
  }
  std::uint64_t small = 0;
  if (r.FitsU64(small)) {
    if (small != 1 && ModU64(a, small) != 0) return false;
  } else {
    bool divisible = false;
    // Over the work bound, ModBig returns false and the answer is false.
    if (!ModBig(a, r, divisible) || !divisible) return false;
  }
  return DividesPower(a, 2, twos - k) && DividesPower(a, 5, fives - k);
}

}  // namespace quorvex::jsonschema

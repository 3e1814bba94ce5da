// A software model of the x87 80-bit extended format, for platforms whose
// long double is something else (binary128 on arm64 and WebAssembly, binary64
// elsewhere).
//
// Format: sign bit, 15-bit biased exponent (bias 16383), 64-bit significand
// with an explicit integer bit. Finite values are normal (biased exponent
// 1..32766, integer bit set) or subnormal (biased exponent 0, integer bit
// clear, value significand · 2^-16445); exponent 32767 with significand
// 2^63 is an infinity.
//
// Contract: every operation returns the bits the x87 unit returns with the
// precision control at 64 bits, rounding to nearest with ties to even and all
// exceptions masked, for finite operands (normal, subnormal or zero):
//   - +, -, *, / round the exact result once: results below the normal range
//     round directly onto the subnormal grid (no double rounding), results at
//     or beyond 2^16384 after rounding become infinity of the right sign;
//     x + (-x) is +0, (-0) + (-0) is -0, products and quotients carry the
//     exclusive-or of the signs; a nonzero value divided by zero is infinity.
//   - RoundToInteger: to an integer, ties to even (rint), keeping the sign of
//     a zero result.
//   - FromDouble and FromUnsigned are exact; ToDouble rounds once to binary64
//     (ties to even, subnormal doubles, infinity at overflow).
// NaN operands and invalid operations (0/0, inf - inf, inf * 0) are outside
// the contract: no caller produces them, and the result is the x87's default
// NaN without further promise. No floating-point status flag is ever raised.
//
// Everything is constexpr and uses only integer arithmetic, so results do not
// depend on the host's floating-point unit. The one extension used is the
// compiler's unsigned __int128 (GCC and Clang on 64-bit targets).
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace orvane {

class Extended80 {
 public:
  static constexpr int kBias = 16383;
  static constexpr int kMaxBiased = 32767;  // infinities and NaNs

  constexpr Extended80() = default;

  // The value with these fields, exactly as the hardware stores them.
  static constexpr Extended80 FromBits(bool negative, int biasedExponent,
                                       std::uint64_t significand) {
    Extended80 x;
    x.negative_ = negative;
    x.exponent_ = biasedExponent;
    x.significand_ = significand;
    return x;
  }

  // significand · 2^exponent, exact for a significand with its top bit set
  // and a result in the normal range (the power-of-ten tables).
  static constexpr Extended80 FromScaled(std::uint64_t significand, int exponent) {
    return FromBits(false, exponent + 63 + kBias, significand);
  }

  static constexpr Extended80 FromUnsigned(std::uint64_t n) {
    if (n == 0) return {};
    const int lead = std::countl_zero(n);
    return FromBits(false, kBias + 63 - lead, n << lead);
  }

  static constexpr Extended80 FromDouble(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    const bool negative = (bits >> 63) != 0;
    const int e = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t f = bits & ((std::uint64_t{1} << 52) - 1);
    if (e == 0x7ff) {
      return f == 0 ? Infinity(negative) : FromBits(negative, kMaxBiased, kQuietBit | (f << 11));
    }
    if (e == 0) {
      if (f == 0) return FromBits(negative, 0, 0);
      // Subnormal double f · 2^-1074: normal in extended.
      const int lead = std::countl_zero(f);
      return FromBits(negative, kBias - 1074 + 63 - lead, f << lead);
    }
    return FromBits(negative, e - 1023 + kBias, kIntegerBit | (f << 11));
  }

  constexpr bool Negative() const { return negative_; }
  constexpr int BiasedExponent() const { return exponent_; }
  constexpr std::uint64_t Significand() const { return significand_; }

  constexpr bool IsZero() const { return exponent_ == 0 && significand_ == 0; }
  constexpr bool IsInf() const { return exponent_ == kMaxBiased && significand_ == kIntegerBit; }
  constexpr bool IsNaN() const { return exponent_ == kMaxBiased && significand_ != kIntegerBit; }

  // ⌊log2 |x|⌋ for a finite nonzero x (as std::ilogb).
  constexpr int BinaryExponent() const {
    const Unpacked u = Unpack();
    return u.exponent + 63;
  }

  constexpr Extended80 operator-() const { return FromBits(!negative_, exponent_, significand_); }

  friend constexpr Extended80 operator*(Extended80 a, Extended80 b) {
    const bool negative = a.negative_ != b.negative_;
    if (a.IsNaN() || b.IsNaN()) return DefaultNaN();
    if (a.IsInf() || b.IsInf()) {
      return (a.IsZero() || b.IsZero()) ? DefaultNaN() : Infinity(negative);
    }
    if (a.IsZero() || b.IsZero()) return FromBits(negative, 0, 0);
    const Unpacked ua = a.Unpack();
    const Unpacked ub = b.Unpack();
    const U128 product = U128{ua.significand} * ub.significand;
    return Round(negative, product, ua.exponent + ub.exponent);
  }

  friend constexpr Extended80 operator/(Extended80 a, Extended80 b) {
    const bool negative = a.negative_ != b.negative_;
    if (a.IsNaN() || b.IsNaN()) return DefaultNaN();
    if (a.IsInf()) return b.IsInf() ? DefaultNaN() : Infinity(negative);
    if (b.IsInf()) return FromBits(negative, 0, 0);
    if (b.IsZero()) return a.IsZero() ? DefaultNaN() : Infinity(negative);
    if (a.IsZero()) return FromBits(negative, 0, 0);
    const Unpacked ua = a.Unpack();
    const Unpacked ub = b.Unpack();
    // Both significands are normalised to [2^63, 2^64), so the quotient of
    // a·2^64 by b lies in (2^63, 2^65). A second division step gives 62 more
    // quotient bits; what is left over is folded into the lowest bit (a
    // sticky bit), which is far below the rounding position.
    const U128 numerator = U128{ua.significand} << 64;
    const U128 q1 = numerator / ub.significand;
    const U128 r1 = numerator % ub.significand;
    const U128 q2 = (r1 << 64) / ub.significand;
    const U128 r2 = (r1 << 64) % ub.significand;
    U128 quotient = (q1 << 62) | (q2 >> 2);
    if ((q2 & 3) != 0 || r2 != 0) quotient |= 1;
    return Round(negative, quotient, ua.exponent - ub.exponent - 126);
  }

  friend constexpr Extended80 operator+(Extended80 a, Extended80 b) {
    if (a.IsNaN() || b.IsNaN()) return DefaultNaN();
    if (a.IsInf() || b.IsInf()) {
      if (a.IsInf() && b.IsInf() && a.negative_ != b.negative_) return DefaultNaN();
      return a.IsInf() ? a : b;
    }
    if (a.IsZero() && b.IsZero()) return FromBits(a.negative_ && b.negative_, 0, 0);
    if (a.IsZero()) return b;
    if (b.IsZero()) return a;
    Unpacked ua = a.Unpack();
    Unpacked ub = b.Unpack();
    if (ua.exponent < ub.exponent ||
        (ua.exponent == ub.exponent && ua.significand < ub.significand)) {
      const Unpacked t = ua;
      ua = ub;
      ub = t;
    }
    // |a| >= |b|. Both significands move up by 62 bits (the sum stays below
    // 2^127); b then moves right by the exponent difference, its lost bits
    // folded into the lowest bit as a sticky bit.
    const int shift = ua.exponent - ub.exponent;
    const U128 big = U128{ua.significand} << 62;
    U128 small = U128{ub.significand} << 62;
    if (shift >= 127) {
      small = 1;
    } else if (shift > 0) {
      const bool lost = (small & ((U128{1} << shift) - 1)) != 0;
      small = (small >> shift) | (lost ? 1 : 0);
    }
    const int exponent = ua.exponent - 62;
    if (ua.negative == ub.negative) return Round(ua.negative, big + small, exponent);
    const U128 difference = big - small;
    if (difference == 0) return FromBits(false, 0, 0);
    return Round(ua.negative, difference, exponent);
  }

  friend constexpr Extended80 operator-(Extended80 a, Extended80 b) { return a + (-b); }

  // Round to an integer, ties to even.
  constexpr Extended80 RoundToInteger() const {
    if (IsNaN() || IsInf() || IsZero()) return *this;
    const Unpacked u = Unpack();
    if (u.exponent >= 0) return *this;
    const int shift = -u.exponent;
    if (shift > 64) return FromBits(negative_, 0, 0);  // below 0.5
    const U128 m = u.significand;
    U128 q = m >> shift;
    const U128 rest = m - (q << shift);
    const U128 half = U128{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    if (q == 0) return FromBits(negative_, 0, 0);
    return Round(negative_, q, 0);
  }

  // The integer value of an x with 0 <= x < 2^64 that is already an integer.
  constexpr std::uint64_t ToUnsigned() const {
    if (IsZero()) return 0;
    const Unpacked u = Unpack();
    return u.exponent >= 0 ? u.significand << u.exponent : u.significand >> -u.exponent;
  }

  constexpr double ToDouble() const {
    if (IsNaN()) return std::bit_cast<double>(0x7ff8000000000000ull);
    const std::uint64_t sign = negative_ ? std::uint64_t{1} << 63 : 0;
    if (IsInf()) return std::bit_cast<double>(sign | 0x7ff0000000000000ull);
    if (IsZero()) return std::bit_cast<double>(sign);
    const Unpacked u = Unpack();
    // Keep 53 bits at or above 2^-1022, fewer on the subnormal grid 2^-1074.
    const int top = u.exponent + 63;  // ⌊log2 |x|⌋
    const int lowest = top >= -1022 ? top - 52 : -1074;
    const int drop = lowest - u.exponent;  // 11 for normal doubles, more below
    std::uint64_t q = 0;
    if (drop <= 64) {
      const U128 m = u.significand;
      q = static_cast<std::uint64_t>(m >> drop);
      const U128 rest = m - (U128{q} << drop);
      const U128 half = U128{1} << (drop - 1);
      if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }
    // q · 2^lowest with q <= 2^53; a carry to 2^53 moves up one binade.
    int exponent = lowest;
    if (q == (std::uint64_t{1} << 53)) {
      q >>= 1;
      ++exponent;
    }
    if (q == 0) return std::bit_cast<double>(sign);
    if (q < (std::uint64_t{1} << 52)) return std::bit_cast<double>(sign | q);  // subnormal
    const int biased = exponent + 52 + 1023;
    if (biased >= 0x7ff) return std::bit_cast<double>(sign | 0x7ff0000000000000ull);
    return std::bit_cast<double>(sign | (std::uint64_t(biased) << 52) |
                                 (q & ((std::uint64_t{1} << 52) - 1)));
  }

  // Ordering of values (not of bits): -0 equals +0. Unordered with a NaN.
  friend constexpr std::partial_ordering operator<=>(Extended80 a, Extended80 b) {
    if (a.IsNaN() || b.IsNaN()) return std::partial_ordering::unordered;
    if (a.IsZero() && b.IsZero()) return std::partial_ordering::equivalent;
    if (a.negative_ != b.negative_) {
      return a.negative_ ? std::partial_ordering::less : std::partial_ordering::greater;
    }
    const auto magnitude = [](Extended80 x) {
      return (U128(static_cast<unsigned>(x.exponent_)) << 64) | x.significand_;
    };
    const U128 ma = magnitude(a);
    const U128 mb = magnitude(b);
    if (ma == mb) return std::partial_ordering::equivalent;
    return (ma < mb) != a.negative_ ? std::partial_ordering::less : std::partial_ordering::greater;
  }
  friend constexpr bool operator==(Extended80 a, Extended80 b) { return (a <=> b) == 0; }

 private:
  __extension__ typedef unsigned __int128 U128;
  static constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kQuietBit = std::uint64_t{3} << 62;
  // Value grid below the normal range: significand · 2^kSubnormalExponent.
  static constexpr int kSubnormalExponent = 1 - kBias - 63;

  // |x| = significand · 2^exponent with the significand's top bit set.
  struct Unpacked {
    bool negative;
    std::uint64_t significand;
    int exponent;
  };

  static constexpr Extended80 Infinity(bool negative) {
    return FromBits(negative, kMaxBiased, kIntegerBit);
  }
  static constexpr Extended80 DefaultNaN() { return FromBits(true, kMaxBiased, kQuietBit); }

  // For finite nonzero values only.
  constexpr Unpacked Unpack() const {
    if (exponent_ == 0) {
      const int lead = std::countl_zero(significand_);
      return {negative_, significand_ << lead, kSubnormalExponent - lead};
    }
    return {negative_, significand_, exponent_ - kBias - 63};
  }

  static constexpr int BitLength(U128 m) {
    const auto high = static_cast<std::uint64_t>(m >> 64);
    return high != 0 ? 128 - std::countl_zero(high)
                     : 64 - std::countl_zero(static_cast<std::uint64_t>(m));
  }

  // Rounds m · 2^exponent (m > 0; any bits of m beyond the 64 kept, with a
  // sticky lowest bit where the caller lost some) to nearest, ties to even,
  // onto the extended grid: 64 significant bits in the normal range, the
  // fixed grid 2^-16445 below it, infinity from 2^16384 up.
  static constexpr Extended80 Round(bool negative, U128 m, int exponent) {
    const int top = exponent + BitLength(m) - 1;  // ⌊log2⌋ of the exact value
    const int lowest = top >= 1 - kBias ? top - 63 : kSubnormalExponent;
    const int drop = lowest - exponent;
    U128 q = 0;
    if (drop <= 0) {
      q = m << -drop;
    } else if (drop < 128) {
      q = m >> drop;
      const U128 rest = m - (q << drop);
      const U128 half = U128{1} << (drop - 1);
      if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    } else if (drop == 128 && m > (U128{1} << 127)) {
      q = 1;  // just above half of the smallest subnormal
    }
    int resultLowest = lowest;
    if (q == (U128{1} << 64)) {  // the rounding carried into a new binade
      q >>= 1;
      ++resultLowest;
    }
    const auto significand = static_cast<std::uint64_t>(q);
    if ((significand & kIntegerBit) == 0) return FromBits(negative, 0, significand);
    const int biased = resultLowest + 63 + kBias;
    if (biased >= kMaxBiased) return Infinity(negative);
    return FromBits(negative, biased, significand);
  }

  bool negative_ = false;
  int exponent_ = 0;  // biased
  std::uint64_t significand_ = 0;
};

}  // namespace orvane

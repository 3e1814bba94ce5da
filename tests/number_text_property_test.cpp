// Properties of the number text conversions over seeded samples of doubles:
// what a result field shows reads back to the value within the rounding of
// "#0.######", and the shortest round-trip text of a double reads back to
// that double wherever the extended arithmetic can promise it.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "orvane/number_text.h"
#include "support/random.h"
#include "support/separator_scope.h"

namespace orvane {
namespace {

using testing_support::SeededRandom;
using testing_support::SeparatorScope;

double FromBits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Doubles of every kind: raw bit patterns (all exponents), magnitudes spread
// evenly on a log scale over the range the pattern writes in fixed form, and
// values a hair either side of a sixth-decimal rounding boundary.
std::vector<double> SampleDoubles(std::uint64_t seed, int count) {
  SeededRandom random(seed);
  auto& rng = random.Engine();
  std::uniform_int_distribution<std::int64_t> micro(-2000000000000, 2000000000000);
  std::vector<double> xs;
  for (int i = 0; i < count; ++i) {
    double x;
    switch (i % 3) {
      case 0:
        x = FromBits(rng());
        break;
      case 1:
        x = random.LogUniform(1e-9, 1e19);
        break;
      default: {
        const double boundary = (static_cast<double>(micro(rng)) + 0.5) / 1e6;
        x = std::nextafter(boundary, (rng() & 1) != 0 ? HUGE_VAL : -HUGE_VAL);
      }
    }
    if ((rng() & 1) != 0) x = -x;
    if (std::isfinite(x)) xs.push_back(x);
  }
  return xs;
}

// A result field never moves a value by more than the pattern's rounding:
// below 10^11 by at most 5e-7 (six decimals, rounded half away from zero on
// the 18-digit form) plus the read-back's last-place error; from 10^11 to
// 10^18 all 18 significant digits are written, which pin the double down
// exactly; from 10^18 on the "E" form keeps 15 significant digits.
TEST(NumberTextProperty, ResultFieldReadsBackWithinTheRoundingOfThePattern) {
  for (char separator : {'.', ','}) {
    SeparatorScope scope(separator);
    for (double x : SampleDoubles(20261214, 90000)) {
      const std::string text = FormatResult(x);
      double y;
      try {
        y = ParseInput(text);
      } catch (const std::exception&) {
        ADD_FAILURE() << "FormatResult(" << x << ") = " << text << " does not read back";
        continue;
      }
      const double ax = std::fabs(x);
      if (ax >= 1e18) {
        EXPECT_LE(std::fabs(y - x), ax * 5.01e-15) << x << " shown as " << text;
      } else if (ax >= 1e11) {
        EXPECT_EQ(y, x) << x << " shown as " << text;
      } else {
        EXPECT_LE(std::fabs(y - x), 5e-7 + ax * 4e-16) << x << " shown as " << text;
      }
    }
  }
}

// The shortest round-trip text, in the "d.ddde±XX" form, as its digit string
// D and power n: the value is D·10^n.
struct ShortestText {
  std::string text;
  std::string digits;
  int power = 0;
};

ShortestText Shortest(double x) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr;
  ShortestText s{std::string(buf, end), {}, 0};
  const auto e = s.text.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (s.text[i] >= '0' && s.text[i] <= '9') s.digits += s.text[i];
  s.power = std::stoi(s.text.substr(e + 1)) - static_cast<int>(s.digits.size() - 1);
  return s;
}

// Whether ParseInput is bound to give back x exactly for its shortest text.
//
// The digits (at most 17) accumulate exactly: a·10 + d stays below 10^19 <
// 2^64. With |n| <= 27 the scaling is one multiplication or division by the
// exact table entry 10^|n|, so the value passes through exactly two
// roundings: once to extended (64 bits), once to double. Rounding straight to
// double would give x, because the shortest text lies inside x's rounding
// interval. The detour through extended can change that only if D·10^n lies
// within half an extended unit (2^-64 relative) of a midpoint between two
// adjacent doubles: the first rounding may then land on the midpoint, and
// the second resolve the tie the other way. A value exactly on a midpoint is
// exact in extended and rounds once, ties to even, to x. So the promise
// holds for |n| <= 27 whenever D·10^n is exactly a midpoint or more than
// 2^-63 of itself away from both (measured in 256-bit arithmetic, whose own
// error for a quotient is far below that margin).
bool Promised(double x, const ShortestText& s) {
  if (s.power < -27 || s.power > 27 || s.digits.size() > 19) return false;
  mpfr_t value, mid, distance, margin;
  mpfr_inits2(256, value, mid, distance, margin, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(value, s.digits.c_str(), 10, MPFR_RNDN);
  const long power = s.power;
  mpfr_t scale;
  mpfr_init2(scale, 256);
  mpfr_ui_pow_ui(scale, 10, static_cast<unsigned long>(power < 0 ? -power : power), MPFR_RNDN);
  if (power >= 0)
    mpfr_mul(value, value, scale, MPFR_RNDN);  // exact: below 2^147
  else
    mpfr_div(value, value, scale, MPFR_RNDN);
  mpfr_clear(scale);
  mpfr_abs(value, value, MPFR_RNDN);
  mpfr_mul_2si(margin, value, -63, MPFR_RNDN);
  bool promised = true;
  const double ax = std::fabs(x);
  for (double neighbour : {std::nextafter(ax, 0.0), std::nextafter(ax, HUGE_VAL)}) {
    mpfr_set_d(mid, ax, MPFR_RNDN);
    mpfr_t other;
    mpfr_init2(other, 256);
    mpfr_set_d(other, neighbour, MPFR_RNDN);
    mpfr_add(mid, mid, other, MPFR_RNDN);
    mpfr_div_2ui(mid, mid, 1, MPFR_RNDN);  // exact: 54 bits
    mpfr_clear(other);
    mpfr_sub(distance, value, mid, MPFR_RNDN);
    mpfr_abs(distance, distance, MPFR_RNDN);
    if (!mpfr_zero_p(distance) && mpfr_cmp(distance, margin) <= 0) promised = false;
  }
  mpfr_clears(value, mid, distance, margin, static_cast<mpfr_ptr>(nullptr));
  return promised;
}

TEST(NumberTextProperty, PromiseIsBrokenByTheKnownDoubleRounding) {
  // 9.82e-6 is the shortest text of the double nearest to it, yet reads one
  // unit in the last place above it: 982 / 10^8 rounded to extended lands on
  // a midpoint between two doubles.
  const double nearest = 9.82e-6;
  const ShortestText s = Shortest(nearest);
  ASSERT_EQ(s.text, "9.82e-06");
  EXPECT_FALSE(Promised(nearest, s));
  EXPECT_EQ(ParseInput(s.text), std::nextafter(nearest, 1.0));
}

TEST(NumberTextProperty, ShortestTextReadsBackWhereTheArithmeticPromisesIt) {
  SeparatorScope scope('.');
  SeededRandom random(1214);
  auto& rng = random.Engine();
  // Magnitudes whose shortest texts have |n| <= 27, and raw bit patterns.
  int promised = 0, withinReach = 0;
  for (int i = 0; i < 60000; ++i) {
    double x = (i % 2 == 0) ? random.LogUniform(1e-10, 1e27) : FromBits(rng());
    if (!std::isfinite(x) || x == 0) continue;
    if ((rng() & 1) != 0) x = -x;
    const ShortestText s = Shortest(x);
    const double y = ParseInput(s.text);
    if (std::abs(s.power) <= 27) ++withinReach;
    if (Promised(x, s)) {
      ++promised;
      EXPECT_EQ(y, x) << s.text;
    } else {
      // Everywhere else the roundings still stay within one unit in the
      // last place: the scaling errs by a few 2^-64 at most.
      EXPECT_TRUE(y == x || y == std::nextafter(x, -HUGE_VAL) || y == std::nextafter(x, HUGE_VAL))
          << s.text << " read as " << y;
    }
  }
  // The promise covers nearly every text in reach of the exact powers; the
  // exceptions sit within 2^-63 of a midpoint.
  EXPECT_GT(promised, withinReach * 99 / 100);
}

}  // namespace
}  // namespace orvane

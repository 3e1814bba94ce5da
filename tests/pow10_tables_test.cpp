// Re-derives every power-of-ten table entry with MPFR, independently of the
// generator script, and compares the extended values bit for bit.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "pow10_tables.h"

namespace orvane {
namespace {

// The 80 significant bits of an x87 extended value: 64-bit significand, then
// sign and 15-bit exponent (the remaining bytes of a long double are padding).
std::array<unsigned char, 10> Bits(long double v) {
  std::array<unsigned char, 10> b{};
  std::memcpy(b.data(), &v, b.size());
  return b;
}

// 10^power correctly rounded (to nearest, ties to even) to a 64-bit
// significand; `exact` tells whether no rounding was needed.
long double MpfrPowerOfTen(unsigned long power, bool& exact) {
  mpfr_t x;
  mpfr_init2(x, 64);
  const int ternary = mpfr_ui_pow_ui(x, 10, power, MPFR_RNDN);
  exact = ternary == 0;
  // Precision 64 and the exponent range of extended: the conversion is exact.
  const long double v = mpfr_get_ld(x, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp_ld(x, v), 0) << "10^" << power;
  mpfr_clear(x);
  return v;
}

void ExpectTable(std::span<const long double> table, unsigned long firstPower, unsigned long step) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned long power = firstPower + step * i;
    bool exact = false;
    const long double expected = MpfrPowerOfTen(power, exact);
    EXPECT_EQ(Bits(table[i]), Bits(expected)) << "10^" << power;
    EXPECT_EQ(exact, power <= 27) << "10^" << power;
  }
}

TEST(PowerOfTenTables, SmallEntriesAreCorrectlyRounded) {
  static_assert(std::size(pow10::kSmall) == 32);
  ExpectTable(pow10::kSmall, 0, 1);
}

TEST(PowerOfTenTables, MiddleEntriesAreCorrectlyRounded) {
  static_assert(std::size(pow10::kMiddle) == 15);
  ExpectTable(pow10::kMiddle, 32, 32);
}

TEST(PowerOfTenTables, LargeEntriesAreCorrectlyRounded) {
  static_assert(std::size(pow10::kLarge) == 9);
  ExpectTable(pow10::kLarge, 512, 512);
}

}  // namespace
}  // namespace orvane

// Re-derives every power-of-ten table entry with MPFR, independently of the
// generator script, and compares the extended values bit for bit.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <span>

#include "text/pow10_tables.h"

namespace orvane {
namespace {

// 10^power correctly rounded (to nearest, ties to even) to a 64-bit
// significand, as significand · 2^exponent with the significand's top bit
// set; `exact` tells whether no rounding was needed.
pow10::Entry MpfrPowerOfTen(unsigned long power, bool& exact) {
  mpfr_t x;
  mpfr_init2(x, 64);
  const int ternary = mpfr_ui_pow_ui(x, 10, power, MPFR_RNDN);
  exact = ternary == 0;
  mpz_t significand;
  mpz_init(significand);
  const mpfr_exp_t exponent = mpfr_get_z_2exp(significand, x);
  // Precision 64: the integer significand has exactly 64 bits.
  EXPECT_EQ(mpz_sizeinbase(significand, 2), 64u) << "10^" << power;
  std::uint64_t bits = 0;
  mpz_export(&bits, nullptr, -1, sizeof bits, 0, 0, significand);
  mpz_clear(significand);
  mpfr_clear(x);
  return {bits, static_cast<int>(exponent)};
}

void ExpectTable(std::span<const pow10::Entry> table, unsigned long firstPower,
                 unsigned long step) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned long power = firstPower + step * i;
    bool exact = false;
    const pow10::Entry expected = MpfrPowerOfTen(power, exact);
    EXPECT_EQ(table[i].significand, expected.significand) << "10^" << power;
    EXPECT_EQ(table[i].exponent, expected.exponent) << "10^" << power;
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

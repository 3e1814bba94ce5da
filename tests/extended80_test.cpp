// The software extended type against fixed hard cases (on every platform)
// and, where long double is the x87 format, against the x87 unit itself on
// ten million seeded random operands per operation.
#include "text/extended80.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/exceptions.h"
#include "text/number_text_impl.h"

namespace orvane {
namespace {

using X = Extended80;
// The value 1.0 has this biased exponent and the significand kTop; normal numbers use biased
// exponents 1 to 32766.
constexpr int kBias = X::kBias;
// The integer bit is stored explicitly in this format, so a normal significand must have bit 63
// set. The bare value means exactly 1.0 times the power of two.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The operations are usable in constant expressions.
static_assert(X::FromUnsigned(3) * X::FromUnsigned(5) == X::FromUnsigned(15));
// 7 / 2 = 3.5 lies halfway between 3 and 4, and the even neighbour is 4.
static_assert((X::FromUnsigned(7) / X::FromUnsigned(2)).RoundToInteger() == X::FromUnsigned(4));
static_assert(X::FromDouble(0.1).ToDouble() == 0.1);

std::string Describe(X x) {
  char text[64];
  // Raw fields are printed instead of a decimal value, so a difference in the last bit or in the
  // sign of zero shows in the failure text.
  std::snprintf(text, sizeof text, "%c exp %d sig %016llx", x.Negative() ? '-' : '+',
                x.BiasedExponent(), static_cast<unsigned long long>(x.Significand()));
  return text;
}

// Field comparison keeps +0 and -0 apart, which a numeric comparison would treat as equal. It also
// tells apart two encodings that happen to have the same value.
bool SameBits(X a, X b) {
  return a.Negative() == b.Negative() && a.BiasedExponent() == b.BiasedExponent() &&
         a.Significand() == b.Significand();
}

X Bits(bool negative, int biased, std::uint64_t significand) {
  return X::FromBits(negative, biased, significand);
}

// Holds for normal powers only: e + kBias has to stay within 1 to 32766, so e runs from -16382 to
// 16383. Smaller powers are written as subnormals through Bits with exponent 0.
X Power2(int e) {
  return Bits(false, e + kBias, kTop);
}

// Equals (2 - 2^-63) * 2^16383. Its last place is worth 2^16320, so the overflow cases below add
// 2^16319, exactly half of that, and 2^16318, which is less than half.
const X kMaxFinite = Bits(false, 32766, kAllOnes);
// One unit below this value the exponent field drops to 0 and the integer bit clears, while the
// spacing stays 2^-16445. Exponent fields 0 and 1 therefore share one scale.
const X kMinNormal = Bits(false, 1, kTop);
// The x87 encoding of infinity keeps the integer bit set; a zero significand here would never
// match the hardware result.
const X kInfinity = Bits(false, 32767, kTop);

struct HardCase {
  const char* what;
  X result;
  X expected;
};

// Expected values are written as raw fields so that the code under test does not also produce the
// answer through a conversion. For subnormals the unit is 2^-16445: the product 2^-16000 * 2^-400
// = 2^-16400 is 2^45 units, hence the expected significand 1 << 45 with exponent 0.
TEST(Extended80, HardCases) {
  const X one = X::FromUnsigned(1);
  const X half = X::FromDouble(0.5);
  // At 2^63 the last of the 64 significand bits is worth exactly 1, so adding 0.5 is a tie. Here
  // the significand is even and the sum stays; from 2^63 + 1 the same tie goes up to 2^63 + 2.
  const X twoTo63 = X::FromUnsigned(kTop);
  const HardCase cases[] = {
      // Halfway cases of addition, ties to even.
      {"2^63 + 0.5 ties down to even", twoTo63 + half, twoTo63},
      {"(2^63 + 1) + 0.5 ties up to even", X::FromUnsigned(kTop + 1) + half,
       X::FromUnsigned(kTop + 2)},
      {"2^63 + (0.5 + 2^-40) rounds up", X::FromUnsigned(kTop) + (half + Power2(-40)),
       X::FromUnsigned(kTop + 1)},
      {"(2^64 - 1) + 0.5 ties up into the next binade", X::FromUnsigned(kAllOnes) + half,
       Power2(64)},
      // Carries into the exponent.
      {"(2^64 - 1) + 1 carries", X::FromUnsigned(kAllOnes) + one, Power2(64)},
      {"(1 - 2^-64) * (1 + 2^-63) just above one rounds to one",
       Bits(false, kBias - 1, kAllOnes) * (one + Power2(-63)), one},
      {"(2^64 - 1)^2 keeps the high bits", X::FromUnsigned(kAllOnes) * X::FromUnsigned(kAllOnes),
       Bits(false, kBias + 127, kAllOnes - 1)},
      {"1 / 3 rounds up", one / X::FromUnsigned(3), Bits(false, kBias - 2, 0xaaaaaaaaaaaaaaab)},
      {"2 / 3 rounds up", X::FromUnsigned(2) / X::FromUnsigned(3),
       Bits(false, kBias - 1, 0xaaaaaaaaaaaaaaab)},
      {"1 - 2^-65 rounds to 1 (ties to even)", one - Power2(-65), one},
      {"1 - 2^-64 is exact", one - Power2(-64), Bits(false, kBias - 1, kAllOnes)},
      // Subnormal results, rounded once onto the subnormal grid.
      {"smallest normal / 2", kMinNormal / X::FromUnsigned(2), Bits(false, 0, kTop >> 1)},
      {"smallest subnormal / 2 ties to zero", Bits(false, 0, 1) / X::FromUnsigned(2),
       Bits(false, 0, 0)},
      {"3 subnormal units / 2 ties to 2", Bits(false, 0, 3) / X::FromUnsigned(2),
       Bits(false, 0, 2)},
      {"smallest subnormal * 0.75 rounds up", Bits(false, 0, 1) * X::FromDouble(0.75),
       Bits(false, 0, 1)},
      {"smallest subnormal * 0.5 ties to zero", Bits(false, 0, 1) * half, Bits(false, 0, 0)},
      {"subnormals add up to the smallest normal", Bits(false, 0, kTop - 1) + Bits(false, 0, 1),
       kMinNormal},
      {"smallest normal - smallest subnormal", kMinNormal - Bits(false, 0, 1),
       Bits(false, 0, kTop - 1)},
      {"2^-16000 * 2^-400 deep below the range", Power2(-16000) * Power2(-400),
       Bits(false, 0, std::uint64_t{1} << 45)},
      {"2^-16000 / 2^500 flushes to zero", Power2(-16000) / Power2(500), Bits(false, 0, 0)},
      // Overflow to infinity.
      {"largest * 2", kMaxFinite * X::FromUnsigned(2), kInfinity},
      {"largest + largest", kMaxFinite + kMaxFinite, kInfinity},
      {"largest + half an ulp ties up to infinity", kMaxFinite + Power2(16383 - 64), kInfinity},
      {"largest + less than half an ulp stays", kMaxFinite + Power2(16383 - 65), kMaxFinite},
      {"-largest / 2^-10 is -infinity", -kMaxFinite / Power2(-10), -kInfinity},
      {"2^16000 * 2^400", Power2(16000) * Power2(400), kInfinity},
      // Signed zeros.
      {"x + (-x) is +0", X::FromDouble(1.25) + X::FromDouble(-1.25), Bits(false, 0, 0)},
      {"(-0) + (-0) is -0", X::FromDouble(-0.0) + X::FromDouble(-0.0), Bits(true, 0, 0)},
      {"(-0) + (+0) is +0", X::FromDouble(-0.0) + X::FromDouble(0.0), Bits(false, 0, 0)},
      {"-0 * 5 is -0", X::FromDouble(-0.0) * X::FromUnsigned(5), Bits(true, 0, 0)},
      {"0 / -3 is -0", X{} / X::FromDouble(-3.0), Bits(true, 0, 0)},
      {"-tiny * tiny underflows to -0", -Bits(false, 0, 1) * Bits(false, 0, 1), Bits(true, 0, 0)},
      // Rounding to an integer, ties to even, the sign of zero kept.
      {"rint(-0.25) is -0", X::FromDouble(-0.25).RoundToInteger(), Bits(true, 0, 0)},
      {"rint(-0.5) is -0", X::FromDouble(-0.5).RoundToInteger(), Bits(true, 0, 0)},
      {"rint(0.5000001) is 1", X::FromDouble(0.5000001).RoundToInteger(), one},
      {"rint(2.5) is 2", X::FromDouble(2.5).RoundToInteger(), X::FromUnsigned(2)},
      {"rint(3.5) is 4", X::FromDouble(3.5).RoundToInteger(), X::FromUnsigned(4)},
      {"rint(2^63 - 0.5) ties up into the next binade",
       (X::FromUnsigned(kTop) - half).RoundToInteger(), Power2(63)},
      {"rint(smallest subnormal) is 0", Bits(false, 0, 1).RoundToInteger(), Bits(false, 0, 0)},
      // Exact conversions in.
      {"subnormal double widens to a normal", X::FromDouble(4.9406564584124654e-324),
       Power2(-1074)},
      {"2^64 - 1 is exact", X::FromUnsigned(kAllOnes), Bits(false, kBias + 63, kAllOnes)},
  };
  // The table's operations have already run when the loop starts; the loop only compares, and
  // continues past a failure.
  for (const HardCase& c : cases) {
    EXPECT_TRUE(SameBits(c.result, c.expected))
        << c.what << ": got " << Describe(c.result) << ", want " << Describe(c.expected);
  }
}

// A double keeps 53 of the 64 significand bits, so 11 are dropped and 1 << 10 is half a unit. With
// 3 << 10 above one the value sits halfway between 1 + 2^-52 and 1 + 2^-51 and goes to the even
// one, 1 + 2^-51. Rounding first to 53 bits and then again to the subnormal grid could turn a
// near-tie into a tie, which the cases around 2^-1075 guard against.
TEST(Extended80, ToDoubleRoundsOnce) {
  const double kMax = std::numeric_limits<double>::max();
  // The smallest double above zero is 2^-1074, so 2^-1075 is exactly half of it and ties to zero.
  const double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* what;
    X x;
    double expected;
  };
  const Case cases[] = {
      {"1 + 2^-53 ties to 1", X::FromDouble(1) + Power2(-53), 1.0},
      {"1 + 3·2^-53 ties to 1 + 2^-51", Bits(false, kBias, kTop + (3u << 10)), 1 + 0x1p-51},
      {"1 + 2^-53 + 2^-63 rounds up", Bits(false, kBias, kTop + (1u << 10) + 1), 1 + 0x1p-52},
      {"2^-1075 ties to +0", Power2(-1075), 0.0},
      {"-2^-1075 ties to -0", -Power2(-1075), -0.0},
      {"just above 2^-1075 rounds to the smallest subnormal", Bits(false, kBias - 1075, kTop + 1),
       kTiny},
      {"1.5 subnormal units tie to 2", Bits(false, kBias - 1074, kTop | (kTop >> 1)), 2 * kTiny},
      {"largest subnormal + half a unit carries into the normals",
       X::FromDouble(0x0.fffffffffffffp-1022) + Power2(-1075), 0x1p-1022},
      {"largest double + half an ulp overflows", X::FromDouble(kMax) + Power2(970),
       std::numeric_limits<double>::infinity()},
      {"largest double + less than half an ulp stays", X::FromDouble(kMax) + Power2(969), kMax},
      {"negative overflow", -Power2(1024), -std::numeric_limits<double>::infinity()},
      {"largest extended", kMaxFinite, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    // Bit patterns are compared because -0.0 == 0.0 would hide a lost sign when a negative value
    // underflows.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.x.ToDouble()),
              std::bit_cast<std::uint64_t>(c.expected))
        << c.what << ": " << Describe(c.x);
  }
}

// ---------------------------------------------------------------------------
// Against the x87 unit.

constexpr long kOperandsPerOperation = 10'000'000;

// Relies on the x87 memory layout: eight little-endian significand bytes, then two bytes of sign
// and exponent. The fixture skips its tests where long double has another format, so its tests do
// not get here on such platforms.
long double ToHardware(X x) {
  long double v = 0;
  // The x87 value fills only ten bytes; zeroing the array gives the padding behind them a defined
  // content before the copy.
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t significand = x.Significand();
  const auto signExponent =
      static_cast<std::uint16_t>((x.Negative() ? 0x8000 : 0) | x.BiasedExponent());
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signExponent, 2);
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// Inverse of ToHardware. Only the ten value bytes are read, so whatever the unit leaves in the
// padding cannot cause a mismatch.
X FromHardware(long double v) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &v, sizeof v);
  std::uint64_t significand = 0;
  std::uint16_t signExponent = 0;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signExponent, bytes + 8, 2);
  return X::FromBits((signExponent & 0x8000) != 0, signExponent & 0x7fff, significand);
}

// Random finite extended values: normal over the whole exponent range,
// clustered near one, subnormal and zero, with significands that are random,
// or have long runs of zeros or ones at the bottom (the halfway and carry
// cases of rounding).
class Operands {
 public:
  // A fixed seed makes a reported mismatch repeatable with the same build.
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t Significand() {
    std::uint64_t s = rng_();
    // Runs of 0 to 63 bits keep the shift below the width of the type; run 0 gives an empty mask
    // and leaves the value alone. With run 4 the mask is 0xf, so the low four bits become all
    // zeros or all ones. Half of the draws stay purely random.
    const int run = static_cast<int>(rng_() % 64);
    switch (rng_() % 4) {
      case 0:
        s &= ~((std::uint64_t{1} << run) - 1);
        break;
      case 1:
        s |= (std::uint64_t{1} << run) - 1;
        break;
      default:
        break;
    }
    return s;
  }

  // Infinity and NaN are not produced, because no branch uses the exponent field 32767. Apart from
  // the subnormal and zero branches, kTop is set in the significand, as the x87 unit treats a
  // non-zero exponent without that bit as an invalid encoding.
  X Any() {
    const bool negative = (rng_() & 1) != 0;
    switch (rng_() % 16) {
      case 0:
        // Shifting by at least 1 clears bit 63, as a subnormal requires, and up to 63 spreads the
        // values over different magnitudes. A large shift may also leave zero.
        return X::FromBits(negative, 0, Significand() >> (1 + rng_() % 63));  // subnormal
      case 1:
        return X::FromBits(negative, 0, 0);
      case 2:
      case 3:
      case 4:
      case 5:  // near the ends of the range
        // Biased exponents 1 to 200 or 32567 to 32766, where products and quotients readily
        // underflow or overflow.
        return X::FromBits(negative, (rng_() & 1) ? 1 + rng_() % 200 : 32766 - rng_() % 200,
                           Significand() | kTop);
      case 6:
      case 7:
      case 8:
      case 9:  // around one
        // Exponents from 2^-80 to 2^79, so that products and quotients of two such operands stay
        // inside the normal range and exercise ordinary rounding.
        return X::FromBits(negative, kBias - 80 + static_cast<int>(rng_() % 160),
                           Significand() | kTop);
      default:
        return X::FromBits(negative, 1 + static_cast<int>(rng_() % 32766), Significand() | kTop);
    }
  }

  // A second operand within `spread` binades of the first (cancellation,
  // carries and sticky bits in additions).
  X Near(X a, int spread) {
    // For a spread of 70 the remainder is 0 to 140 and the offset -70 to 70. That reaches past the
    // 64 significand bits, so in some pairs the smaller operand affects an addition only through
    // rounding.
    const int e = a.BiasedExponent() + static_cast<int>(rng_() % (2 * spread + 1)) - spread;
    // An exponent outside the normal range would need a different significand or mean infinity, so
    // an unrelated operand replaces it.
    if (e < 1 || e > 32766) return Any();
    return X::FromBits((rng_() & 1) != 0, e, Significand() | kTop);
  }

  std::mt19937_64& Rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

class Extended80VersusX87 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip during SetUp keeps the test body from running at all, which protects the byte copies
    // in ToHardware and FromHardware.
    if (!number_text::kLongDoubleIsX87) GTEST_SKIP() << "long double is not the x87 format here";
  }

  // Compares the software result with the hardware one; prints the count.
  template <class Software, class Hardware>
  void Run(const char* name, std::uint64_t seed, Software software, Hardware hardware) {
    // The generator belongs to this run, so a test sees the same operands whether or not the other
    // tests ran before it.
    Operands ops(seed);
    long mismatches = 0;
    for (long i = 0; i < kOperandsPerOperation; ++i) {
      X a = ops.Any();
      // Even rounds pair operands of similar size, which independent draws over some 32766
      // exponents would rarely give; odd rounds leave the pair unrelated.
      X b = (i % 2 == 0) ? ops.Near(a, 70) : ops.Any();
      const X soft = software(a, b);
      const X hard = FromHardware(hardware(ToHardware(a), ToHardware(b)));
      // The count goes up on every mismatch, but only the first five are described; a systematic
      // error would otherwise print millions of lines.
      if (!SameBits(soft, hard) && ++mismatches <= 5) {
        ADD_FAILURE() << name << "(" << Describe(a) << ", " << Describe(b) << "): software "
                      << Describe(soft) << ", x87 " << Describe(hard);
      }
    }
    std::printf("%s: %ld random operand pairs against the x87 unit, %ld mismatches\n", name,
                kOperandsPerOperation, mismatches);
    // Stores the operand count in the test report, next to the result.
    RecordProperty(std::string(name) + "_operands", std::to_string(kOperandsPerOperation));
    // Decides the test on the full count, including mismatches too late to be described.
    EXPECT_EQ(mismatches, 0);
  }
};

// The compiler may not fold or reorder what goes through these.
long double Hardware(long double a, long double b, char op) {
  // Volatile reads make both operands unknown at compile time, so the x87 unit has to do the
  // operation while the test runs.
  volatile long double x = a;
  volatile long double y = b;
  switch (op) {
    case '+':
      return x + y;
    case '*':
      return x * y;
    default:
      return x / y;
  }
}

TEST_F(Extended80VersusX87, Add) {
  Run(
      "add", 1, [](X a, X b) { return a + b; },
      [](long double a, long double b) { return Hardware(a, b, '+'); });
}

TEST_F(Extended80VersusX87, Multiply) {
  Run(
      "multiply", 2, [](X a, X b) { return a * b; },
      [](long double a, long double b) { return Hardware(a, b, '*'); });
}

// For a zero divisor both lambdas return the first operand, so such a pair matches trivially and
// Run needs no special case.
TEST_F(Extended80VersusX87, Divide) {
  // Division by zero is outside the comparison (the operands are finite and
  // the divisor non-zero).
  Run(
      "divide", 3, [](X a, X b) { return b.IsZero() ? a : a / b; },
      [](long double a, long double b) { return b == 0 ? a : Hardware(a, b, '/'); });
}

// Uniform exponents would make nearly every operand either a tiny fraction or already an integer,
// leaving rounding itself hardly tested.
TEST_F(Extended80VersusX87, RoundToInteger) {
  // The first operand, moved to where integers and fractions meet.
  const auto nearIntegers = [](X a) {
    // The exponent is taken from the operand's own significand, so both lambdas derive the same
    // value independently. It runs from kBias - 2 to kBias + 67, that is from 0.25 to just under
    // 2^68, and covers fractions below one half as well as values with no fractional bits. Setting
    // kTop turns zero and subnormal operands into normal ones.
    return X::FromBits(a.Negative(), X::kBias - 2 + static_cast<int>(a.Significand() % 70),
                       a.Significand() | kTop);
  };
  Run(
      "round to integer", 4, [&](X a, X) { return nearIntegers(a).RoundToInteger(); },
      [&](long double a, long double) {
        // The volatile copy keeps the call from being folded; rintl follows the current rounding
        // mode, which is ties to even by default.
        volatile long double x = ToHardware(nearIntegers(FromHardware(a)));
        return std::rintl(x);
      });
}

// Run compares extended values, so both paths widen the double again. Widening is exact and cannot
// hide a difference made by the narrowing.
TEST_F(Extended80VersusX87, ConversionsToAndFromDouble) {
  // To double: any extended value, as the x87 stores it into a double.
  Run(
      "to double", 5, [](X a, X) { return X::FromDouble(a.ToDouble()); },
      [](long double a, long double) {
        volatile long double x = a;
        // Storing into a volatile double forces the rounding to 53 bits; a value kept in a
        // register could retain extended precision.
        volatile double d = static_cast<double>(x);
        return static_cast<long double>(d);
      });
  // From double and to an unsigned integer: random bit patterns.
  std::mt19937_64 rng(6);
  // Up to four checks add to this count in one round, so it counts failed checks, not operands.
  long mismatches = 0;
  for (long i = 0; i < kOperandsPerOperation; ++i) {
    std::uint64_t bits = rng();
    // The mask keeps the sign and the 52 fraction bits and clears the exponent field. Plain random
    // bits would give such doubles only about once in 2048 draws.
    if (i % 4 == 0) bits &= 0x800fffffffffffffull;  // zero and subnormal doubles
    const double d = std::bit_cast<double>(bits);
    if (d != d) continue;  // NaN: no value to compare
    volatile double vd = d;
    const X soft = X::FromDouble(d);
    mismatches += !SameBits(soft, FromHardware(static_cast<long double>(vd)));
    // A shift of 0 to 63 gives integers of every length up to 64 bits, including those above 2^63
    // that do not fit a signed type.
    const std::uint64_t n = rng() >> (rng() % 64);
    volatile std::uint64_t vn = n;
    mismatches += !SameBits(X::FromUnsigned(n), FromHardware(static_cast<long double>(vn)));
    // The 64-bit significand holds every unsigned value exactly, so the way back must return n
    // itself.
    mismatches += X::FromUnsigned(n).ToUnsigned() != n;
    // ilogb returns special codes for zero and infinity, not exponents, so these take part only in
    // the checks above.
    if (soft.IsZero() || soft.IsInf()) continue;
    volatile long double vl = static_cast<long double>(vd);
    // A subnormal double is normal in the wider format, so the exponent of the smallest one must
    // be -1074.
    mismatches += soft.BinaryExponent() != std::ilogb(vl);
  }
  std::printf(
      "from double, from and to unsigned, binary exponent: %ld random operands, %ld mismatches\n",
      kOperandsPerOperation, mismatches);
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------
// The conversions through both paths on the fuzz corpora and saved findings.

namespace fs = std::filesystem;

// Gathers the raw bytes of the saved inputs for one fuzz target. Directory order is unspecified,
// so callers must not depend on the order of the result.
std::vector<std::string> FuzzInputs(const char* target) {
  std::vector<std::string> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path dir = fs::path(ORVANE_FUZZ_DIR) / kind / target;
    // A target may have only one of the two directories. If both are absent the result is empty,
    // which the calling test treats as a failure.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      // Binary mode keeps line ends and control bytes as they were saved.
      std::ifstream in(entry.path(), std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return inputs;
}

// The value's bits, or the kind and message of the exception.
template <class Ext>
std::string ParseOutcome(std::string_view text, char separator) {
  // Turning success and failure into one string lets a single comparison cover both. Exceptions
  // other than these two kinds pass through to the test.
  try {
    const double v = number_text::ParseText<Ext>(text, separator);
    // The bits are printed because they separate -0 from +0 and lose no digits.
    return std::to_string(std::bit_cast<std::uint64_t>(v));
  } catch (const EConvertError& e) {
    return "EConvertError " + e.Message();
  } catch (const EOverflow& e) {
    return "EOverflow " + e.Message();
  }
}

TEST_F(Extended80VersusX87, FuzzCorporaGiveTheSameResultsOnBothPaths) {
  using number_text::HardwareExtended;
  const std::vector<std::string> parse = FuzzInputs("parse_input_fuzz");
  const std::vector<std::string> format = FuzzInputs("format_result_fuzz");
  // Without these assertions a wrong directory would leave the loops empty and the test would pass
  // having compared nothing.
  ASSERT_FALSE(parse.empty());
  ASSERT_FALSE(format.empty());
  for (const std::string& input : parse) {
    // An empty input has no separator byte, and substr(1) on an empty view throws.
    if (input.empty()) continue;
    const std::string_view text = std::string_view(input).substr(1);
    // The first byte serves as the separator whatever it is; the same text is then parsed with the
    // two usual separators too.
    for (const char separator : {input[0], '.', ','}) {
      EXPECT_EQ(ParseOutcome<X>(text, separator), ParseOutcome<HardwareExtended>(text, separator))
          << "text \"" << text << "\" separator '" << separator << "'";
    }
  }
  // The sweep inputs' texts (flags byte, then texts split at '\n'): the
  // same doubles go into the sweep on both paths.
  const std::vector<std::string> sweep = FuzzInputs("sweep_fuzz");
  ASSERT_FALSE(sweep.empty());
  for (const std::string& input : sweep) {
    if (input.empty()) continue;
    // Bit 1 of the flags byte selects the comma: a first byte of 2 or 3 gives ',', while 0 or 1
    // gives '.'.
    const char separator = (input[0] & 2) != 0 ? ',' : '.';
    std::stringstream texts(input.substr(1));
    // Empty lines are kept as empty texts and parsed as well; a final line end adds no further
    // text.
    for (std::string text; std::getline(texts, text, '\n');) {
      EXPECT_EQ(ParseOutcome<X>(text, separator), ParseOutcome<HardwareExtended>(text, separator))
          << "sweep text \"" << text << "\"";
    }
  }
  // Taken by value because the padding below changes the string.
  for (std::string input : format) {
    // Inputs shorter than a double are filled with zero bytes so that the copy stays in bounds.
    // Longer ones keep their length, but only their first eight bytes are used.
    input.resize(std::max<std::size_t>(input.size(), 8), '\0');
    double v = 0;
    std::memcpy(&v, input.data(), 8);
    EXPECT_EQ(number_text::FormatValue<X>(v, '.'),
              number_text::FormatValue<HardwareExtended>(v, '.'))
        << std::hexfloat << v;
  }
  std::printf("%zu parse, %zu format and %zu sweep inputs through both paths\n", parse.size(),
              format.size(), sweep.size());
}

}  // namespace
}  // namespace orvane

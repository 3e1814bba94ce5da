#include "orvane/cell_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "orvane/cell_inputs.h"
#include "orvane/exceptions.h"
#include "support/cells.h"
#include "support/separator_scope.h"

namespace orvane {
namespace {

using namespace testing_support;
using P = CellParameters;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values pass through a volatile so that the compiler cannot fold the
// arithmetic at compile time (its exp is exactly rounded, glibc's may not be).
double Runtime(double x) {
  volatile double v = x;
  return v;
}

TEST(CellInputs, DefaultTextsGiveTheDefaultCell) {
  SeparatorScope scope('.');
  const CellParameters p =
      ParseCellParameters([](std::size_t i) { return kCellInputs[i].defaultText; });
  for (const CellInput& input : kCellInputs)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p.*input.member),
              std::bit_cast<std::uint64_t>(kDefaultCell.*input.member))
        << input.name;
}

TEST(CellInputs, ReadingStopsAtTheFirstTextThatFails) {
  SeparatorScope scope('.');
  std::string read;
  const auto texts = [&](std::size_t i) {
    read += kCellInputs[i].name;
    read += ' ';
    return std::string(i == 2 ? "abc" : "1");
  };
  try {
    ParseCellParameters(texts);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), MakeConvertError("abc").Message());
  }
  EXPECT_EQ(read, "S Jo Jph ");
  // Whichever text fails, the reading names that input.
  for (std::size_t bad = 0; bad < kCellInputs.size(); ++bad) {
    std::size_t failed = kCellInputs.size();
    EXPECT_THROW(ParseCellParameters(
                     [bad](std::size_t i) { return std::string(i == bad ? "" : "1"); }, &failed),
                 EConvertError);
    EXPECT_EQ(failed, bad);
  }
}

TEST(CellExp, LimitsAreExactAndNeverFault) {
  EXPECT_EQ(CellExp(Runtime(709.7822265625)), kInf);
  EXPECT_EQ(CellExp(Runtime(1e300)), kInf);
  // Just below the limit glibc still returns a finite value.
  EXPECT_TRUE(std::isfinite(CellExp(Runtime(std::nextafter(709.7822265625, 0.0)))));
  EXPECT_EQ(CellExp(Runtime(-708.39599609375)), 0.0);
  EXPECT_EQ(CellExp(Runtime(-1e300)), 0.0);
  EXPECT_GT(CellExp(Runtime(std::nextafter(-708.39599609375, 0.0))), 0.0);
  EXPECT_EQ(CellExp(Runtime(1.5)), std::exp(Runtime(1.5)));
}

TEST(ResidualCurrent, DefaultsNearShortCircuit) {
  // V = 0, I = -0.005: 0.05 V across the diode, r about -1.0e-6, which the
  // sweep's tolerance of 5e-7 rejects.
  const double r = ResidualCurrent(kDefaultCell, Runtime(0.0), Runtime(-0.005));
  EXPECT_NEAR(r, -1.0e-6, 1e-8);
  EXPECT_GT(std::fabs(r), 5e-7);
}

TEST(ResidualCurrent, FollowsTheFiveStepsInDouble) {
  const CellParameters p{0.7, 3e-12, 0.02, 3.5, 1234.5, 1.3, 310};
  const double V = Runtime(0.31), I = Runtime(-0.0071);
  const double d = V - p.Rs * I;
  const double x = (d * 1.602e-19) / ((p.n * p.T) * 1.381e-23);
  const double e = std::exp(x) - 1;
  const double g = d / p.Rsh;
  const double h = g - p.Jph * p.S;
  EXPECT_EQ(ResidualCurrent(p, V, I), I - ((p.Jo * p.S) * e + h));
}

TEST(ResidualCurrent, ExponentOverflowGivesMinusInfinityNotAFault) {
  // Large negative I with Rs > 0 pushes x past the overflow limit.
  const double r = ResidualCurrent(kDefaultCell, Runtime(0.5), Runtime(-10.0));
  EXPECT_EQ(r, -kInf);
}

struct FaultCase {
  const char* why;
  CellParameters p;
  double V, I;
  std::string_view kind;
};

// Names the case by its reason in test output.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.why;
}

class ResidualFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ResidualFaults, RaisesTheKindOfTheFirstFaultingStep) {
  const FaultCase& c = GetParam();
  try {
    ResidualCurrent(c.p, Runtime(c.V), Runtime(c.I));
    FAIL() << c.why << ": no fault";
  } catch (const EMathError& e) {
    EXPECT_EQ(e.ClassName(), c.kind) << c.why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResidualFaults,
    testing::Values(FaultCase{"n = 0 divides by zero in step 1", With({{&P::n, 0}}), -0.2, -0.01,
                              "EZeroDivide"},
                    FaultCase{"T = 0 divides by zero in step 1", With({{&P::T, 0}}), -0.2, -0.01,
                              "EZeroDivide"},
                    FaultCase{"n = 0 with V - Rs*I exactly 0 is 0/0", With({{&P::n, 0}}), 0.1, 0.01,
                              "EInvalidOp"},
                    FaultCase{"Rsh = 0 divides by zero in step 3", With({{&P::Rsh, 0}}), -0.2,
                              -0.01, "EZeroDivide"},
                    FaultCase{"Jo = 0 times an infinite exponential", With({{&P::Jo, 0}}), 0.5,
                              -10.0, "EInvalidOp"},
                    FaultCase{"Jo*S*e beyond the double range", With({{&P::Jo, 1e300}}), 0.5, -0.01,
                              "EOverflow"},
                    FaultCase{"n*T beyond the double range", With({{&P::n, 1e307}}), 0.1, 0.0,
                              "EOverflow"},
                    FaultCase{"Rs*I beyond the double range", With({{&P::Rs, 1e308}}), 0.1, -10.0,
                              "EOverflow"}));

}  // namespace
}  // namespace orvane

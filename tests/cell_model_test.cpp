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
#include <vector>

#include "orvane/cell_inputs.h"
#include "orvane/exceptions.h"
#include "orvane/parameter_series.h"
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

TEST(ParameterSeries, ListsAndLinearRanges) {
  struct Case {
    const char* text;
    std::size_t input;
    std::vector<double> values;
  };
  for (const Case& c :
       {Case{"Rs:0.1,1,10", 3, {0.1, 1, 10}}, Case{"n: 1.5 ", 5, {1.5}},
        Case{"Rs:0:10:5", 3, {0, 2.5, 5, 7.5, 10}},
        Case{"T:350:300:3", 6, {350, 325, 300}},  // downwards too
        Case{"Jo:1e-13,+2e-13", 1, {1e-13, 2e-13}}, Case{"Rsh:0.1:0.3:3", 4, {0.1, 0.2, 0.3}}}) {
    std::string problem;
    const auto series = ParseParameterSeries(c.text, problem);
    ASSERT_TRUE(series) << c.text << ": " << problem;
    EXPECT_EQ(series->input, c.input) << c.text;
    ASSERT_EQ(series->values.size(), c.values.size()) << c.text;
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_DOUBLE_EQ(series->values[i], c.values[i]) << c.text << " #" << i;
  }
  // The range's ends are the numbers given, not a rounding away.
  std::string problem;
  EXPECT_EQ(ParseParameterSeries("Rs:0.1:0.7:7", problem)->values.back(), 0.7);
}

TEST(ParameterSeries, RefusesWithTheReason) {
  struct Case {
    const char* text;
    const char* problem;  // a part of the message
  };
  for (const Case& c :
       {Case{"Rs", "NAME:VALUES"}, Case{"rs:1", "unknown parameter 'rs'"},
        Case{"Rs:", "not a finite number"}, Case{"Rs:1,,2", "decimal point: ''"},
        Case{"Rs:1,inf", "'inf'"}, Case{"Rs:0,5", nullptr}, Case{"Rs:1:2:1", "N must be"},
        Case{"Rs:1:2:1001", "N must be"}, Case{"Rs:1:2:x", "N must be"},
        Case{"Rs:1:1:3", "two different"}, Case{"Rs:1:nan:3", "finite"},
        Case{"Rs:1:2", "FROM:TO:N"}, Case{"Rs:1:2:3:4", "FROM:TO:N"}, Case{"Rs:0,5e", "'5e'"}}) {
    std::string problem;
    const auto series = ParseParameterSeries(c.text, problem);
    if (c.problem == nullptr) {  // "0,5" is the list 0 and 5
      EXPECT_TRUE(series) << c.text;
      continue;
    }
    EXPECT_FALSE(series) << c.text;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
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

struct ValueCase {
  const char* why;
  CellParameters p;
  double V, I;
  double r;  // exact
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.why;
}

class ResidualValues : public testing::TestWithParam<ValueCase> {};

// Cells chosen so that every step is exact or its rounding is known by hand:
// the expected residual is worked out from the model equation, not from the
// code's steps.
TEST_P(ResidualValues, MatchHandComputedResults) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(ResidualCurrent(c.p, Runtime(c.V), Runtime(c.I)), c.r) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResidualValues,
    testing::Values(
        // V - Rs*I = 1 - 4*0.25 = 0: exp(0) - 1 = 0 and no shunt current, so
        // only the photocurrent is left: r = I + Jph*S = 0.25 + 0.125.
        ValueCase{
            "no voltage across the diode", {0.5, 1e-13, 0.25, 4, 50000, 1, 300}, 1, 0.25, 0.375},
        // Jo = 0 removes the diode; V - Rs*I = 2 drives 2/8 A through the
        // shunt against 0.5 A of photocurrent: r = 0.5 - (0.25 - 0.5).
        ValueCase{"shunt and photocurrent only", {1, 0, 0.5, 2, 8, 1, 300}, 3, 0.5, 0.75},
        // At T = 1 K, V - Rs*I = -2 V puts the exponent near -23000, so
        // exp gives 0 and the diode term is -Jo*S = -2^53 exactly. Added
        // first, h = -2/4 - 0.25*2 = -1 is lost to rounding (ties to even),
        // so r = 2 + 2^53; subtracting the two terms from I one by one would
        // give 2^53 + 4.
        ValueCase{"the diode term and the shunt term are summed before I",
                  {2, 0x1p52, 0.25, 0.5, 4, 1, 1},
                  -1,
                  2,
                  0x1p53 + 2}));

// Step 1 in the order ((V - Rs*I)*q) / ((n*T)*k): with I = 0 the diode
// voltage is V, and each V below puts x one rounding away from the
// exponential's overflow limit. Every other natural order (n*(T*k),
// (V - Rs*I)*(q/(n*T*k)), dividing by n first, multiplying by q last) puts
// x on the other side of the limit in at least one of the two cases. The
// voltages were found by a search in IEEE double arithmetic outside this
// code.
TEST(ResidualCurrent, ExponentIsRoundedInTheModelsOrder) {
  // x = 709.78222656249989...: exp stays finite, about 1.797e308, and the
  // diode term about 5e-14 times that.
  const double below = ResidualCurrent(With({{&P::n, 1.1}, {&P::T, 258}}),
                                       Runtime(17.364755713841586), Runtime(0.0));
  EXPECT_TRUE(std::isfinite(below));
  EXPECT_LT(below, -8e294);
  // x = 709.7822265625 exactly, the limit itself: exp gives +infinity.
  EXPECT_EQ(ResidualCurrent(With({{&P::n, 1.1}, {&P::T, 275}}), Runtime(18.508945043823392),
                            Runtime(0.0)),
            -kInf);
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

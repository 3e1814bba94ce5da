// The exact view's axes: 1-2-5 steps from the data range and labels in a
// unit with an SI prefix, over ranges from 1e-12 to 1e6 of either sign and
// spans down to a millionth of the values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvane/chart_mapping.h"
#include "orvane/exact_view_design.h"

namespace orvane {
namespace {

// Whether step is 1, 2 or 5 times a power of ten (to a relative 1e-9).
bool OneTwoFive(double step) {
  const double decade = std::pow(10.0, std::floor(std::log10(step)));
  const double mantissa = step / decade;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (std::abs(mantissa - m) <= 1e-9 * m) return true;
  return false;
}

TEST(AxisLabels, RandomRangesGiveDistinctLabelsOnTheAxis) {
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 20000; ++trial) {
    const double size = std::pow(10.0, -12 + 18 * unit(rng));       // 1e-12 .. 1e6
    const double span = size * std::pow(10.0, -6 + 6 * unit(rng));  // down to 1e-6 of it
    const double centre = (unit(rng) < 0.5 ? -1 : 1) * size * unit(rng);
    const double lo = centre - span / 2, hi = centre + span / 2;
    SCOPED_TRACE(testing::Message() << "range " << lo << " .. " << hi);
    const auto [minimum, maximum] = NiceRange(lo, hi);
    const double step = NiceStep(lo, hi);
    ASSERT_LE(minimum, lo);
    ASSERT_GE(maximum, hi);
    EXPECT_TRUE(OneTwoFive(step)) << step;
    const std::vector<double> values = LabelValues(minimum, maximum, step);
    if (step <= 1e-12 && span < 1e-12) continue;  // below the finest step: the axis may be bare
    ASSERT_GE(values.size(), 2u);
    const LabelScale scale = ChooseLabelScale(minimum, maximum, step);
    std::set<std::string> texts;
    for (double v : values) {
      // On the axis, to the rounding of the values.
      const double rounding = 1e-9 * step + 1e-12 * std::abs(v);
      EXPECT_GE(v, minimum - rounding);
      EXPECT_LE(v, maximum + rounding);
      texts.insert(ScaledLabelText(v, scale, '.'));
    }
    EXPECT_EQ(texts.size(), values.size()) << "two labels alike";
    // The ends of a nice range are labels (to the subtractions' rounding).
    EXPECT_NEAR(values.front(), maximum, 1e-6 * step);
    EXPECT_NEAR(values.back(), minimum, 1e-6 * step);
  }
}

TEST(AxisLabels, PrefixAndDecimalsFollowTheRange) {
  const struct {
    double minimum, maximum, step, value;
    const char* text;
    const char* prefix;
    bool prefixed = true;
  } cases[] = {
      // The default cell's power axis (it read 0.003, 0.003, 0.002, … before).
      {-0.001, 0.0035, 0.0005, 0.0025, "2.5", "m"},
      {-0.001, 0.0035, 0.0005, 0, "0.0", "m"},
      {-0.001, 0.0035, 0.0005, -0.0005, "-0.5", "m"},
      {-6e-6, 4e-6, 2e-6, -6e-6, "-6", "\xC2\xB5"},  // Rs = 500 Ω: µA, no zeros
      {-0.2, 0.8, 0.1, 0.3, "0.3", "", false},       // volts stay volts
      {-0.2, 0.8, 0.1, 0.3, "300", "m"},
      {0, 1000, 200, 400, "0.4", "k"},
      {0, 2000, 500, 1500, "1.5", "k"},
      {-2e-9, 1e-9, 5e-10, -1.5e-9, "-1.5", "n"},
      {1.0000001, 1.0000002, 2e-8, 1.00000014, "1.00000014", ""},
      {0, 0, 1, 0, "0", ""},  // nothing to scale
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LabelScale scale = ChooseLabelScale(c.minimum, c.maximum, c.step, c.prefixed);
    EXPECT_EQ(scale.prefix, std::string_view(c.prefix));
    EXPECT_EQ(ScaledLabelText(c.value, scale, '.'), c.text);
  }
  EXPECT_EQ(ScaledLabelText(0.0025, ChooseLabelScale(0, 0.004, 0.0005), ','), "2,5");
  EXPECT_EQ(ScaledLabelText(-1e-20, ChooseLabelScale(0, 0.004, 0.0005), '.'), "0.0");
  const LabelScale micro = ChooseLabelScale(-6e-6, 4e-6, 2e-6);
  EXPECT_EQ(PrefixedTitle("\xE9\x9B\xBB\xE6\xB5\x81 [A]", micro),
            "\xE9\x9B\xBB\xE6\xB5\x81 [\xC2\xB5\x41]");  // 電流 [µA]
  EXPECT_EQ(PrefixedTitle("I", micro), "I");
}

// The lowest label of a range whose minimum is below −1 (it was dropped by a
// tolerance that shrank negative minimums).
TEST(AxisLabels, TheMinimumIsLabelledAtAnySize) {
  const std::vector<double> values = LabelValues(-6, 2, 2);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values.back(), -6);
}

}  // namespace
}  // namespace orvane

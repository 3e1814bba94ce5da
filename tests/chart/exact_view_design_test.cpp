#include "orvane/exact_view_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace orvane {
namespace {

// The default cell's key points (about 0.662 V, 5.0 mA, 2.5 mW).
constexpr double kVoc = 0.6622179737265874, kIsc = 0.005003, kPmax = 0.002523;

TEST(ExactViewDesign, FromTheSweepsStartToPastVocOnLabelledEnds) {
  const ExactViewDesign d = DesignExactView(-0.2, kVoc, kIsc, kPmax);
  EXPECT_EQ(d.from, -0.2);  // the sweep's start, not the axis's rounder one
  EXPECT_GT(d.to, kVoc);
  EXPECT_EQ(d.voltage.minimum, d.from);
  EXPECT_EQ(d.voltage.maximum, d.to);
  // Both axes end on a label: a whole number of steps, at most eight.
  for (const AxisRange& axis : {d.current, d.power}) {
    const double steps = (axis.maximum - axis.minimum) / axis.increment;
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    EXPECT_LE(steps, 8 + 1e-9);
  }
  EXPECT_LE(d.current.minimum, -1.15 * kIsc);
  EXPECT_GE(d.current.maximum, 0.6 * kIsc);
  EXPECT_LE(d.power.minimum, -0.3 * kPmax);
  EXPECT_GE(d.power.maximum, 1.15 * kPmax);
  EXPECT_EQ(d.voltage.increment, 0.2);  // −0.2 .. 0.8 V in 0.2 V steps: not a lone label at 0
}

TEST(ExactViewDesign, WidensToTakeInEveryMeasuredVoltage) {
  const std::vector<double> measured = {-0.5, 0.1, 0.95};
  const ExactViewDesign d = DesignExactView(-0.2, kVoc, kIsc, kPmax, measured);
  EXPECT_LE(d.from, -0.5);
  EXPECT_GE(d.to, 0.95);
  EXPECT_EQ(d.from, d.voltage.minimum);  // below the sweep's start: the axis's end
}

TEST(ExactViewDesign, NiceRangeOfADegenerateSpan) {
  // A zero or non-finite span gives a range one either side, never a loop.
  EXPECT_EQ(NiceRange(0, 0), (std::pair<double, double>{-1, 1}));
  EXPECT_EQ(NiceStep(0, 1), 0.2);
}

}  // namespace
}  // namespace orvane

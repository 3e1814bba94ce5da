/*
 * Feeds voltage-current points one at a time to SweepFigures and checks which results reach the
 * RecordingView, in what order and with what values. Current is negative while the cell delivers
 * power. Expected values repeat the arithmetic on the input points instead of rounded decimals,
 * because EXPECT_EQ compares doubles exactly.
 */
#include "orvane/figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/exceptions.h"
#include "support/recording_view.h"

namespace orvane {
namespace {

using testing_support::RecordingView;

std::string Order(const RecordingView& view) {
  std::string s;
  // Each name gets a trailing space, so the expected strings must end in one too.
  for (auto& r : view.results) s += std::string(ResultName(r.id)) + " ";
  return s;
}

TEST(Figures, ReportsEachFigureAtItsStep) {
  RecordingView view;
  SweepFigures f(0.5, view);
  f.AddPoint(-0.01, -0.005);  // reverse bias: only Pmax and u
  f.AddPoint(0.01, -0.004);   // short-circuit point
  f.AddPoint(0.5, -0.002);    // delivers 1 mW
  f.AddPoint(0.6, 0.001);     // open-circuit point
  f.Finish();
  EXPECT_EQ(Order(view),
            "Pmax u "
            "Isc Rsc Pmax u "
            "Rsc Pmax u "
            "Voc Roc Rsc Pmax u "
            "FF ");
  EXPECT_EQ(*view.Last(ResultId::Voc), 0.6);
  EXPECT_EQ(*view.Last(ResultId::Isc), 0.004);
  // Slope between the last point with negative current and the open-circuit point: 0.1 V / 0.003
  // A, about 33.3.
  EXPECT_EQ(*view.Last(ResultId::Roc), (0.6 - 0.5) / (0.001 - -0.002));
  // Rsc is reported again at later points, yet keeps the slope across zero voltage: 0.02 V / 0.001
  // A = 20.
  EXPECT_EQ(*view.Last(ResultId::Rsc), (0.01 - -0.01) / (-0.004 - -0.005));
  EXPECT_EQ(*view.Last(ResultId::Pmax), 0.5 * 0.002);
  EXPECT_EQ(*view.Last(ResultId::u), (0.001 * 100) / (0.1 * 0.5));
  EXPECT_EQ(*view.Last(ResultId::FF), 0.001 / (0.6 * 0.004));
}

TEST(Figures, ReverseBiasPointNeverBecomesMaximumPower) {
  // At -0.2 V the cell absorbs 0.1 W; only the forward point counts.
  RecordingView view;
  SweepFigures f(1.0, view);
  f.AddPoint(-0.2, -0.5);
  EXPECT_EQ(*view.Last(ResultId::Pmax), 0.0);
  f.AddPoint(0.1, -0.001);
  EXPECT_EQ(*view.Last(ResultId::Pmax), 0.1 * 0.001);
}

TEST(Figures, SlopesAndFillFactorWaitForTheirPoints) {
  RecordingView view;
  SweepFigures f(0.5, view);
  f.AddPoint(0.1, 0.002);  // Voc without a negative-current point: no Roc
  f.AddPoint(0.2, 0.003);  // Isc without a negative-voltage point: no Rsc
  f.Finish();              // FF needs Voc and Isc: both exist here
  // Neither point delivers power, so FF is 0 over a nonzero product: written, without a fault.
  EXPECT_EQ(view.Count(ResultId::Voc), 1);
  EXPECT_EQ(view.Count(ResultId::Isc), 1);
  EXPECT_EQ(view.Count(ResultId::Roc), 0);
  EXPECT_EQ(view.Count(ResultId::Rsc), 0);
  EXPECT_EQ(view.Count(ResultId::FF), 1);

  RecordingView noOc;
  SweepFigures g(0.5, noOc);
  g.AddPoint(-0.1, -0.004);
  // The current never reaches zero, so Finish has no Voc to work with and leaves FF out without
  // throwing.
  g.AddPoint(0.1, -0.003);
  g.Finish();
  EXPECT_EQ(noOc.Count(ResultId::Voc), 0);
  EXPECT_EQ(noOc.Count(ResultId::Roc), 0);
  EXPECT_EQ(noOc.Count(ResultId::FF), 0);
}

TEST(Figures, EqualCurrentsLeaveRscUnwritten) {
  RecordingView view;
  SweepFigures f(0.5, view);
  f.AddPoint(-0.01, -0.005);
  // The slope's divisor would be -0.005 - -0.005 = 0; Rsc is skipped, while Isc is still reported.
  f.AddPoint(0.01, -0.005);
  EXPECT_EQ(view.Count(ResultId::Rsc), 0);
  EXPECT_EQ(view.Count(ResultId::Isc), 1);
}

TEST(Figures, ZeroAreaFaultsAtTheEfficiency) {
  {  // Pmax still 0: 0/0
    RecordingView view;
    SweepFigures f(0.0, view);
    EXPECT_THROW(f.AddPoint(-0.2, -4.48e-6), EInvalidOp);
    // Pmax goes out before the division that throws, so the view keeps it.
    EXPECT_EQ(Order(view), "Pmax ");
  }
  {  // Pmax > 0: x/0
    RecordingView view;
    SweepFigures f(0.0, view);
    EXPECT_THROW(f.AddPoint(0.1, -0.001), EZeroDivide);
    EXPECT_EQ(Order(view), "Isc Pmax ");
  }
}

TEST(Figures, FillFactorFaultsOnZeroProduct) {
  RecordingView view;
  SweepFigures f(0.5, view);
  f.AddPoint(0.1, 0.0);                  // short-circuit current exactly 0
  f.AddPoint(0.2, 0.001);                // open circuit
  EXPECT_THROW(f.Finish(), EInvalidOp);  // Pmax 0 over 0
}

TEST(Figures, TinyAreaOverflowsTheEfficiency) {
  RecordingView view;
  // The area is subnormal but not zero: 0.1 / (0.1 * 1e-320) is about 1e320, beyond the largest
  // double, near 1.8e308.
  SweepFigures f(1e-320, view);
  EXPECT_THROW(f.AddPoint(0.5, -0.002), EOverflow);
  EXPECT_EQ(view.Count(ResultId::u), 0);
}

}  // namespace
}  // namespace orvane

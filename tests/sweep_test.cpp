/*
 * Runs sweeps over chosen cells into a RecordingView and checks which voltages yield points, which
 * figures are reported and where a fault or a cancel stops the run. Most tests go through Sweep,
 * which turns a thrown Exception into a class name beside the events recorded so far. Many doubles
 * are compared with plain equality, so even a reordered floating-point operation in the solver can
 * fail a test.
 */
#include "orvane/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/trace.h"
#include "orvane/voltage_grid.h"
#include "support/cells.h"
#include "support/read_file.h"
#include "support/recording_view.h"
#include "support/sweep_faults.h"

namespace orvane {
namespace {

using namespace testing_support;
using P = CellParameters;

// A fault during a sweep: everything reported before it, then the fault.
struct Outcome {
  RecordingView view;
  std::string fault;  // class name, empty when the sweep finished
};

// The outcome is created outside the try block, so the events recorded before a throw survive it.
// Only Exception is turned into a name; other exception types propagate to the test.
Outcome Sweep(const CellParameters& p, SolverKind solver = SolverKind::Scan) {
  Outcome o;
  try {
    RunSweep(p, o.view, {.solver = solver});
  } catch (const Exception& e) {
    o.fault = e.ClassName();
  }
  return o;
}

TEST(VoltageGrid, HundredVoltagesByRepeatedAddition) {
  RecordingView view;
  RunSweep(With({{&P::Jph, -0.05}}), view);  // no trial current at all
  ASSERT_EQ(view.progress.size(), 100u);
  // Positions are ten times the voltage's index, 0 to 990, and are reported even for voltages that
  // yield no point.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(view.progress[i], 10 * i);
  EXPECT_TRUE(view.points.empty());
}

TEST(VoltageGrid, SweepVoltagesAreTheSweepsOwn) {
  RecordingView view;
  RunSweep(kDefaultCell, view);
  const auto grid = SweepVoltages();
  for (const auto& pt : view.points) {
    // An exact search: a recorded voltage must be the very double the grid holds, not merely close
    // to it.
    EXPECT_NE(std::find(grid.begin(), grid.end(), pt.V), grid.end()) << pt.V;
  }
  // Repeated addition, not i·0.01: neither 0 nor 0.79 is on the grid.
  EXPECT_EQ(grid[20], 3.122502256758253e-17);
  EXPECT_EQ(grid[99], 0.7900000000000006);
}

TEST(VoltageGrid, EvenlySpacedEndsExactlyAtBothEnds) {
  struct Case {
    double from, to;
    std::size_t count;
    const char* why;
  };
  for (const Case& c : {Case{-0.2, 0.7, 50, "the CLI's example"},
                        Case{0.1, 0.3, 3, "0.1 + 0.2·1/2 rounds; the end must not"},
                        Case{-0.0, 1, 5, "a negative zero start stays as the formula gives it"},
                        Case{0, 0.6622179737265874, 1000, "the exact view up to a Voc"}}) {
    const std::vector<double> v = EvenlySpacedVoltages(c.from, c.to, c.count);
    ASSERT_EQ(v.size(), c.count) << c.why;
    EXPECT_EQ(v.front(), c.from + 0.0) << c.why;
    EXPECT_EQ(v.back(), c.to) << c.why;
    // Both ends are checked above, so only the interior is held to the formula. Writing i + 1 <
    // size() rather than i < size() - 1 avoids unsigned wraparound on an empty vector.
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      EXPECT_EQ(v[i], c.from + (c.to - c.from) * static_cast<double>(i) /
                                   static_cast<double>(c.count - 1))
          << c.why;
    }
  }
  // A single voltage has no spacing, and the formula would divide by count - 1 = 0; the start
  // alone is expected.
  EXPECT_EQ(EvenlySpacedVoltages(0.3, 1, 1), std::vector<double>{0.3});
  EXPECT_TRUE(EvenlySpacedVoltages(0, 1, 0).empty());
}

TEST(VoltageGrid, EvenlySpacedStaysFiniteNearTheLargestDouble) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    double from, to;
    std::size_t count;
    double middle;  // v[count / 2]
  };
  // Evaluated naively, each case overflows: 1e308 · 2 is infinite before the division by 4, and
  // 1e308 - (-1e308) is infinite already as a span.
  for (const Case& c :
       {Case{0, 1e308, 5, 5e307}, Case{-1e308, 1e308, 3, 0}, Case{-kMax, kMax, 1001, 0}}) {
    const std::vector<double> v = EvenlySpacedVoltages(c.from, c.to, c.count);
    ASSERT_EQ(v.size(), c.count);
    EXPECT_EQ(v.front(), c.from);
    EXPECT_EQ(v.back(), c.to);
    EXPECT_EQ(v[c.count / 2], c.middle) << c.from << ':' << c.to;
    for (std::size_t i = 1; i < v.size(); ++i) {
      ASSERT_TRUE(std::isfinite(v[i])) << i;
      ASSERT_LT(v[i - 1], v[i]) << i;
    }
  }
}

TEST(DefaultSweep, TraceEqualsTheIndependentReference) {
  // The separator is process-wide state and the reference text uses a point, so it is set before
  // any trace is written.
  SetDecimalSeparator('.');
  const std::string golden = ReadFile(ORVANE_TEST_DATA_DIR "/default.trace");
  ASSERT_FALSE(golden.empty());
  SweepStats stats;
  EXPECT_EQ(SweepTrace(kDefaultCell, {.solver = SolverKind::Scan, .stats = &stats}), golden);
  // Pins the amount of work as well as the output: a scan that evaluates more or fewer trial
  // currents fails here even if its trace is unchanged.
  EXPECT_EQ(stats.evaluations, 58450489u);
  EXPECT_EQ(stats.fallbackVoltages, 100u);
  EXPECT_EQ(SweepTrace(kDefaultCell, {.solver = SolverKind::Fast}), golden);
}

TEST(DefaultSweep, PointsAndRawFigures) {
  Outcome o = Sweep(kDefaultCell);
  ASSERT_EQ(o.fault, "");
  // One fewer than the 100 voltages: the last, near 0.79 V, is begun (progress 990) but yields no
  // point.
  ASSERT_EQ(o.view.points.size(), 99u);
  EXPECT_EQ(o.view.points.front().V, -0.2);
  EXPECT_EQ(o.view.points.front().I, -0.0050034800000593668);
  EXPECT_EQ(o.view.points[20].V, 3.122502256758253e-17);
  EXPECT_EQ(o.view.points.back().V, 0.7800000000000006);
  EXPECT_EQ(o.view.progress.back(), 990);
  // The worked values, bit for bit.
  EXPECT_EQ(*o.view.Last(ResultId::Voc), 0.6600000000000005);
  EXPECT_EQ(*o.view.Last(ResultId::Isc), 0.0049995000000593905);
  EXPECT_EQ(*o.view.Last(ResultId::Pmax), 0.0025124120000322944);
  EXPECT_EQ(*o.view.Last(ResultId::u), 5.024824000064588);
  // Agrees with Pmax / (Voc · Isc): 0.0025124 / (0.66 · 0.0049995) ≈ 0.7614.
  EXPECT_EQ(*o.view.Last(ResultId::FF), 0.761413111008812);
  EXPECT_EQ(*o.view.Last(ResultId::Roc), 15.18602885345912);
  EXPECT_EQ(*o.view.Last(ResultId::Rsc), 50000.00000029694);
}

// Grid voltages carry the rounding of repeated addition, so a literal such as -0.11 needs a
// tolerance; 1e-9 is far below the 0.01 V step and cannot match a neighbour.
bool HasPointAt(const RecordingView& view, double V) {
  for (auto& p : view.points)
    if (std::fabs(p.V - V) < 1e-9) return true;
  return false;
}

TEST(ScanGaps, LargeSeriesResistanceStepsOverTheWindow) {
  // One current step moves the residual by more than the whole window.
  Outcome rs500 = Sweep(With({{&P::Rs, 500}}));
  // A voltage without a point is not a fault: the sweep goes on, and 30 of the 100 voltages are
  // simply missing from the curve.
  EXPECT_EQ(rs500.fault, "");
  EXPECT_EQ(rs500.view.points.size(), 70u);
  EXPECT_FALSE(HasPointAt(rs500.view, -0.11));
  EXPECT_FALSE(HasPointAt(rs500.view, -0.07));
  EXPECT_FALSE(HasPointAt(rs500.view, 0.02));

  Outcome rs1000 = Sweep(With({{&P::Rs, 1000}}));
  EXPECT_EQ(rs1000.view.points.size(), 30u);
  for (double V : {-0.2, -0.19, -0.18, -0.17, -0.16}) EXPECT_FALSE(HasPointAt(rs1000.view, V)) << V;
  EXPECT_EQ(rs1000.view.progress.size(), 100u);
}

TEST(SweepFaults, StopAtTheStepThatFaults) {
  for (const SweepFault& c : kSweepFaults) {
    Outcome o = Sweep(c.p);
    EXPECT_EQ(o.fault, c.fault) << c.why;
    EXPECT_EQ(o.view.points.size(), c.points) << c.why;
    // An empty optional keeps "no voltage begun" apart from a fault at position 0. In the Jo = 0
    // case, indices 0 to 66 give 67 points, and the fault comes at index 67: position 670, -0.2 +
    // 0.67 = 0.47 V.
    const std::optional<int> lastProgress =
        o.view.progress.empty() ? std::nullopt : std::optional(o.view.progress.back());
    EXPECT_EQ(lastProgress, c.lastProgress) << c.why;
  }
}

TEST(SweepFaults, ZeroAreaWritesPmaxButNotTheEfficiency) {
  Outcome o = Sweep(With({{&P::S, 0}}));
  ASSERT_EQ(o.view.points.size(), 1u);
  EXPECT_EQ(o.view.points[0].V, -0.2);
  EXPECT_NEAR(o.view.points[0].I, -4.48e-6, 1e-8);
  // The only point is in reverse bias and does not raise the maximum, so Pmax is reported as 0
  // before the efficiency faults.
  EXPECT_EQ(*o.view.Last(ResultId::Pmax), 0.0);
  EXPECT_EQ(o.view.Count(ResultId::u), 0);
}

TEST(SweepFaults, ZeroDiodeCurrentStopsBeforeOpenCircuit) {
  Outcome o = Sweep(With({{&P::Jo, 0}, {&P::T, 10}}));
  // One step below the faulting 0.47 V; the tolerance absorbs the grid's accumulated rounding.
  EXPECT_NEAR(o.view.points.back().V, 0.46, 1e-12);
  EXPECT_EQ(o.view.Count(ResultId::Voc), 0);
}

TEST(SweepFigures, ReverseBiasNoLongerWinsAtLargeSeriesResistance) {
  Outcome o = Sweep(With({{&P::Rs, 100}}));
  ASSERT_EQ(o.fault, "");
  // The reverse-bias point at -0.2 V would give about 0.0009989 W; the
  // forward points deliver less.
  const double pmax = *o.view.Last(ResultId::Pmax);
  double best = 0;
  // Only points with positive voltage and negative current deliver power. The same product is
  // formed from the recorded values, so the maximum can be compared exactly.
  for (auto& p : o.view.points)
    if (p.V > 0 && p.I < 0) best = std::max(best, std::fabs(p.V * p.I));
  EXPECT_EQ(pmax, best);
  // Makes sure the product below really belongs to the reverse-bias point: 0.2 V times about
  // 0.004995 A.
  ASSERT_EQ(o.view.points.front().V, -0.2);
  const double reverse = std::fabs(o.view.points.front().V * o.view.points.front().I);
  EXPECT_NEAR(reverse, 0.0009989, 1e-7);
  EXPECT_LT(pmax, reverse);
}

TEST(SweepFigures, FiguresThatAreNeverReported) {
  Outcome highShunt = Sweep(With({{&P::Rsh, 1e7}}));
  EXPECT_EQ(highShunt.view.Count(ResultId::Rsc), 0);  // equal currents around 0 V
  Outcome lowJo = Sweep(With({{&P::Jo, 1e-20}}));
  // A smaller Jo raises the open-circuit voltage, here beyond the end of the grid. Without Voc
  // there is no FF either, since it depends on Voc.
  EXPECT_EQ(lowJo.view.Count(ResultId::Voc), 0);
  EXPECT_EQ(lowJo.view.Count(ResultId::FF), 0);
}

TEST(SweepCancel, StopsBeforeTheNextVoltage) {
  // Raises the flag from inside the progress callback, so the cancel lands at a known position
  // without a second thread. The flag pointer has no initial value and must be set before the
  // sweep starts.
  struct CancelAfter : RecordingView {
    std::atomic<bool>* flag;
    void SetProgress(int position) override {
      RecordingView::SetProgress(position);
      if (position == 200) flag->store(true);
    }
  } view;
  std::atomic<bool> cancel{false};
  view.flag = &cancel;
  EXPECT_EQ(RunSweep(kDefaultCell, view, {.cancel = &cancel}), SweepEnd::Cancelled);
  EXPECT_EQ(view.progress.back(), 200);
  // Positions 0 to 190 gave one point each. Progress is reported before a voltage's point, so the
  // flag raised at 200 stops the sweep before a 21st.
  EXPECT_EQ(view.points.size(), 20u);
}

}  // namespace
}  // namespace orvane

#include "orvane/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/trace.h"
#include "recording_view.h"

namespace orvane {
namespace {

using testing_support::RecordingView;

constexpr CellParameters kDefaults{0.5, 1e-13, 0.01, 10, 50000, 1, 300};

CellParameters With(double CellParameters::*field, double value,
                     double CellParameters::*field2 = nullptr, double value2 = 0) {
  CellParameters p = kDefaults;
  p.*field = value;
  if (field2 != nullptr) p.*field2 = value2;
  return p;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fault during a sweep: everything reported before it, then the fault.
struct Outcome {
  RecordingView view;
  std::string fault;  // class name, empty when the sweep finished
};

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
  RunSweep(With(&CellParameters::Jph, -0.05), view);  // no trial current at all
  ASSERT_EQ(view.progress.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(view.progress[i], 10 * i);
  EXPECT_TRUE(view.points.empty());
}

TEST(DefaultSweep, TraceEqualsTheIndependentReference) {
  SetDecimalSeparator('.');
  const std::string golden = ReadFile(ORVANE_TEST_DATA_DIR "/default.trace");
  ASSERT_FALSE(golden.empty());
  SweepStats stats;
  EXPECT_EQ(SweepTrace(kDefaults, {.solver = SolverKind::Scan, .stats = &stats}), golden);
  EXPECT_EQ(stats.evaluations, 58450489u);
  EXPECT_EQ(stats.fallbackVoltages, 100u);
  EXPECT_EQ(SweepTrace(kDefaults, {.solver = SolverKind::Fast}), golden);
}

TEST(DefaultSweep, PointsAndRawFigures) {
  Outcome o = Sweep(kDefaults);
  ASSERT_EQ(o.fault, "");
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
  EXPECT_EQ(*o.view.Last(ResultId::FF), 0.761413111008812);
  EXPECT_EQ(*o.view.Last(ResultId::Roc), 15.18602885345912);
  EXPECT_EQ(*o.view.Last(ResultId::Rsc), 50000.00000029694);
}

bool HasPointAt(const RecordingView& view, double V) {
  for (auto& p : view.points)
    if (std::fabs(p.V - V) < 1e-9) return true;
  return false;
}

TEST(ScanGaps, LargeSeriesResistanceStepsOverTheWindow) {
  // One current step moves the residual by more than the whole window.
  Outcome rs500 = Sweep(With(&CellParameters::Rs, 500));
  EXPECT_EQ(rs500.fault, "");
  EXPECT_EQ(rs500.view.points.size(), 70u);
  EXPECT_FALSE(HasPointAt(rs500.view, -0.11));
  EXPECT_FALSE(HasPointAt(rs500.view, -0.07));
  EXPECT_FALSE(HasPointAt(rs500.view, 0.02));

  Outcome rs1000 = Sweep(With(&CellParameters::Rs, 1000));
  EXPECT_EQ(rs1000.view.points.size(), 30u);
  for (double V : {-0.2, -0.19, -0.18, -0.17, -0.16}) EXPECT_FALSE(HasPointAt(rs1000.view, V)) << V;
  EXPECT_EQ(rs1000.view.progress.size(), 100u);
}

TEST(SweepFaults, StopAtTheStepThatFaults) {
  struct Case {
    const char* why;
    CellParameters p;
    const char* fault;
    size_t points;
    int lastProgress;
  };
  const Case cases[] = {
      {"n = 0: first evaluation", With(&CellParameters::n, 0), "EZeroDivide", 0, 0},
      {"T = 0: first evaluation", With(&CellParameters::T, 0), "EZeroDivide", 0, 0},
      {"Rsh = 0: first evaluation", With(&CellParameters::Rsh, 0), "EZeroDivide", 0, 0},
      {"S = 0: efficiency at the first point, Pmax still 0", With(&CellParameters::S, 0),
       "EInvalidOp", 1, 0},
      {"Jo = 0, T = 10: 0 times an infinite exponential at 0.47 V",
       With(&CellParameters::Jo, 0, &CellParameters::T, 10), "EInvalidOp", 67, 670},
      {"Jo = 1e300: the residual overflows at 0.36 V", With(&CellParameters::Jo, 1e300),
       "EOverflow", 0, 560},
      {"huge Jph*S: the first trial current overflows", With(&CellParameters::Jph, 1e308,
       &CellParameters::S, 10), "EOverflow", 0, -1},
  };
  for (const Case& c : cases) {
    Outcome o = Sweep(c.p);
    EXPECT_EQ(o.fault, c.fault) << c.why;
    EXPECT_EQ(o.view.points.size(), c.points) << c.why;
    if (c.lastProgress < 0) {
      EXPECT_TRUE(o.view.progress.empty()) << c.why;
    } else {
      ASSERT_FALSE(o.view.progress.empty()) << c.why;
      EXPECT_EQ(o.view.progress.back(), c.lastProgress) << c.why;
    }
  }
}

TEST(SweepFaults, ZeroAreaWritesPmaxButNotTheEfficiency) {
  Outcome o = Sweep(With(&CellParameters::S, 0));
  ASSERT_EQ(o.view.points.size(), 1u);
  EXPECT_EQ(o.view.points[0].V, -0.2);
  EXPECT_NEAR(o.view.points[0].I, -4.48e-6, 1e-8);
  EXPECT_EQ(*o.view.Last(ResultId::Pmax), 0.0);
  EXPECT_EQ(o.view.Count(ResultId::u), 0);
}

TEST(SweepFaults, ZeroDiodeCurrentStopsBeforeOpenCircuit) {
  Outcome o = Sweep(With(&CellParameters::Jo, 0, &CellParameters::T, 10));
  EXPECT_NEAR(o.view.points.back().V, 0.46, 1e-12);
  EXPECT_EQ(o.view.Count(ResultId::Voc), 0);
}

TEST(SweepFigures, ReverseBiasNoLongerWinsAtLargeSeriesResistance) {
  Outcome o = Sweep(With(&CellParameters::Rs, 100));
  ASSERT_EQ(o.fault, "");
  // The reverse-bias point at -0.2 V would give about 0.0009989 W; the
  // forward points deliver less.
  const double pmax = *o.view.Last(ResultId::Pmax);
  double best = 0;
  for (auto& p : o.view.points)
    if (p.V > 0 && p.I < 0) best = std::max(best, std::fabs(p.V * p.I));
  EXPECT_EQ(pmax, best);
  ASSERT_EQ(o.view.points.front().V, -0.2);
  const double reverse = std::fabs(o.view.points.front().V * o.view.points.front().I);
  EXPECT_NEAR(reverse, 0.0009989, 1e-7);
  EXPECT_LT(pmax, reverse);
}

TEST(SweepFigures, FiguresThatAreNeverReported) {
  Outcome highShunt = Sweep(With(&CellParameters::Rsh, 1e7));
  EXPECT_EQ(highShunt.view.Count(ResultId::Rsc), 0);  // equal currents around 0 V
  Outcome lowJo = Sweep(With(&CellParameters::Jo, 1e-20));
  EXPECT_EQ(lowJo.view.Count(ResultId::Voc), 0);
  EXPECT_EQ(lowJo.view.Count(ResultId::FF), 0);
}

TEST(SweepCancel, StopsBeforeTheNextVoltage) {
  struct CancelAfter : RecordingView {
    std::atomic<bool>* flag;
    void SetProgress(int position) override {
      RecordingView::SetProgress(position);
      if (position == 200) flag->store(true);
    }
  } view;
  std::atomic<bool> cancel{false};
  view.flag = &cancel;
  EXPECT_EQ(RunSweep(kDefaults, view, {.cancel = &cancel}), SweepEnd::Cancelled);
  EXPECT_EQ(view.progress.back(), 200);
  EXPECT_EQ(view.points.size(), 20u);
}

}  // namespace
}  // namespace orvane

// FitCell: the checks of its input, recovery of known cells from their exact
// curves, and a small seeded sample of the validation run
// (bench/fit_validation.cpp runs the full 1,000 curves).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fit/search_current.h"
#include "orvane/exact_solution.h"
#include "orvane/fit.h"
#include "support/cells.h"
#include "support/synthetic_curves.h"

namespace {

using orvane::CellParameters;
using orvane::FitCell;
using orvane::FitFailure;
using orvane::FitKnown;
using orvane::FitOptions;
using orvane::FitParameter;
using orvane::FitResult;
using orvane::kFitParameterCount;
using orvane::kFitParameterMembers;
using orvane::kFitParameterNames;
using orvane::MeasuredPoint;
using orvane::testing_support::kDefaultCell;
using orvane::testing_support::MakeCurve;
using orvane::testing_support::SeededRandom;

std::vector<MeasuredPoint> Curve(const CellParameters& p, int count, double noise = 0,
                                 unsigned seed = 1) {
  SeededRandom rng(seed);
  return MakeCurve(p, count, noise, rng).points;
}

void ExpectNoNaN(const FitResult& r) {
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    EXPECT_FALSE(std::isnan(r.cell.*kFitParameterMembers[j]));
    EXPECT_FALSE(std::isnan(r.standardError[j]));
  }
  EXPECT_FALSE(std::isnan(r.rmsResidual));
  EXPECT_FALSE(std::isnan(r.maxResidual));
}

TEST(FitInput, FailuresCarryTheirReason) {
  const auto good = Curve(kDefaultCell, 40);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto withNaN = good;
  withNaN[7].I = nan;
  // The dark diode of the same cell: no point delivers power.
  CellParameters dark = kDefaultCell;
  std::vector<MeasuredPoint> darkCurve;
  for (const MeasuredPoint& q : good) {
    const double Vt = dark.n * orvane::kBoltzmann * dark.T / orvane::kElementaryCharge;
    darkCurve.push_back({q.V, dark.S * dark.Jo * std::expm1(q.V / Vt) + q.V / dark.Rsh});
  }
  // Reverse bias only: the cell's current flows, but at no positive voltage.
  std::vector<MeasuredPoint> reverseOnly;
  std::copy_if(good.begin(), good.end(), std::back_inserter(reverseOnly),
               [](const MeasuredPoint& q) { return q.V <= 0; });
  FitKnown allHeld{0.5, 300, {1e-13, 0.01, 10, 50000, 1}};
  FitKnown negativeRsh{0.5, 300, {}};
  negativeRsh.held[std::size_t(FitParameter::Rsh)] = -1;

  const struct {
    const char* what;
    std::vector<MeasuredPoint> points;
    FitKnown known;
    FitFailure failure;
    const char* reasonHas;
  } cases[] = {
      {"five points",
       {good.begin(), good.begin() + 5},
       {0.5, 300, {}},
       FitFailure::TooFewPoints,
       "at least 6"},
      {"no points", {}, {0.5, 300, {}}, FitFailure::TooFewPoints, "0 given"},
      {"a NaN current", withNaN, {0.5, 300, {}}, FitFailure::NonFiniteData, "point 8"},
      {"a dark curve", darkCurve, {0.5, 300, {}}, FitFailure::NoIlluminatedQuadrant, "V > 0"},
      {"reverse bias only",
       reverseOnly,
       {0.5, 300, {}},
       FitFailure::NoIlluminatedQuadrant,
       "illuminated"},
      {"zero area", good, {0, 300, {}}, FitFailure::InvalidKnown, "S"},
      {"infinite temperature",
       good,
       {0.5, std::numeric_limits<double>::infinity(), {}},
       FitFailure::InvalidKnown,
       "T"},
      {"a negative held Rsh", good, negativeRsh, FitFailure::InvalidKnown, "Rsh"},
      {"nothing left to fit", good, allHeld, FitFailure::InvalidKnown, "all five"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult r = FitCell(c.points, c.known);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_NE(r.reason.find(c.reasonHas), std::string::npos) << r.reason;
    ExpectNoNaN(r);
  }
}

// A raised cancel flag stops the fit with its own failure; the same call
// without it succeeds.
TEST(FitInput, CancelFlagStopsTheFit) {
  const auto points = Curve(kDefaultCell, 100);
  std::atomic<bool> cancel{true};
  const FitResult stopped = FitCell(points, {0.5, 300, {}}, &cancel);
  EXPECT_EQ(stopped.failure, FitFailure::Cancelled);
  EXPECT_FALSE(stopped.reason.empty());
  ExpectNoNaN(stopped);
  cancel = false;
  EXPECT_TRUE(FitCell(points, {0.5, 300, {}}, &cancel).ok());
}

// Noise-free exact curves come back to 1e-6 relative: cells whose five
// parameters the curve determines.
// The search's double-precision current against the exact one: named
// cells of each regime and 2,000 drawn over the validation's ranges, each
// also moved as a minimiser's trial step moves it (Rs, Rsh, n and Jo by
// factors up to e^±3), from −0.2 V to 1.2 Voc; every root from a cold
// start and again from the roots of the cell before (the fit's warm start).
// Within 1e-14 of Isc plus 3e-14 of the current itself (the rounding of
// V − Voc in double, which the exact solution forms in double-double); a
// cell beyond a double's safe range is declined, not approximated.
TEST(FitSearchCurrent, WithinRoundingOfTheExactCurrent) {
  std::vector<CellParameters> cells = {
      kDefaultCell,
      {1, 1e-12, 0.035, 0.5, 1000, 1.3, 300},   // ordinary
      {1, 1e-12, 0.02, 340, 1e4, 1.3, 300},     // series-limited
      {1, 1e-9, 0.03, 0.01, 10, 1.8, 300},      // shunt-limited
      {100, 1e-15, 0.04, 0, 1e7, 1.0, 250},     // Rs = 0
      {0.1, 1e-6, 0.001, 1e3, 1e7, 2.0, 350}};  // Rs·Isc far above Vt
  SeededRandom rng(7);
  for (int k = 0; k < 2000; ++k) {
    CellParameters p = orvane::testing_support::DrawCell(rng);
    if (k % 2 == 1) {
      p.Rs *= rng.LogUniform(std::exp(-3.0), std::exp(3.0));
      p.Rsh *= rng.LogUniform(std::exp(-3.0), std::exp(3.0));
      p.n *= rng.LogUniform(0.7, 1.4);
      p.Jo *= rng.LogUniform(std::exp(-3.0), std::exp(3.0));
    }
    cells.push_back(p);
  }
  constexpr int kPoints = 100;
  std::vector<double> warm(kPoints, std::numeric_limits<double>::quiet_NaN());
  double worst = 0;
  for (const CellParameters& p : cells) {
    orvane::fit::SearchCurrent c;
    const double isc = -orvane::ExactCurrent(p, 0.0);
    ASSERT_TRUE(c.Prepare(p, isc)) << p.Rs << " " << p.Rsh << " " << p.n << " " << p.Jo;
    const double voc = orvane::ExactVoltage(p, 0.0);
    for (int i = 0; i < kPoints; ++i) {
      const double V = -0.2 + (1.2 * voc + 0.2) * i / (kPoints - 1);
      const double exact = orvane::ExactCurrent(p, V);
      double cold = std::numeric_limits<double>::quiet_NaN(), E = 0;
      const double fromCold = c.At(V, cold, E);
      const double fromWarm = c.At(V, warm[static_cast<std::size_t>(i)], E);
      const double bound = 1e-14 * isc + 3e-14 * std::abs(exact);
      for (const double I : {fromCold, fromWarm}) {
        ASSERT_LE(std::abs(I - exact), bound)
            << "V " << V << " Voc " << voc << " Rs " << p.Rs << " Rsh " << p.Rsh << " n " << p.n;
        worst = std::max(worst, std::abs(I - exact) / bound);
      }
    }
  }
  RecordProperty("worst_share_of_bound", std::to_string(worst));
  // Open circuit beyond e^700 (Jo below 2^-1000 of Jph, or a steep diode),
  // solved in logs: near open circuit the rounding of V − Voc counts x·2^-52
  // of the diode current there, x = Voc/(n·Vt).
  const CellParameters far[] = {
      {1, 1e-310, 0.03, 1, 1e7, 1.3, 300},             // Jo just above the subnormals
      {1, 5e-324, 0.03, 0.5, 1e6, 1.3, 300},           // the smallest Jo there is
      {10.4, 3e-322, 0.0126, 10.2, 1e19, 0.065, 255},  // where a search on a straight line ends
  };
  for (const CellParameters& p : far) {
    orvane::fit::SearchCurrent c;
    // Where the exact solver's arithmetic is double-double (arm64,
    // WebAssembly) it has no such cell, and the search declines it too.
    double isc = 0;
    try {
      isc = -orvane::ExactCurrent(p, 0.0);
    } catch (const orvane::EDomainError&) {
      EXPECT_FALSE(c.Prepare(p, 1.0)) << p.Jo << " " << p.n;
      continue;
    }
    ASSERT_TRUE(c.Prepare(p, isc)) << p.Jo << " " << p.n;
    const double voc = orvane::ExactVoltage(p, 0.0);
    const double x = voc / (p.n * orvane::kBoltzmann * p.T / orvane::kElementaryCharge);
    EXPECT_GT(x, 700);
    for (int i = 0; i < kPoints; ++i) {
      const double V = -0.2 + (1.2 * voc + 0.2) * i / (kPoints - 1);
      const double exact = orvane::ExactCurrent(p, V);
      double y = std::numeric_limits<double>::quiet_NaN(), E = 0;
      const double I = c.At(V, y, E);
      EXPECT_LE(std::abs(I - exact), 1e-14 * isc + 3e-14 * std::abs(exact) + 0x1p-52 * x * isc)
          << "V " << V << " Voc " << voc << " Jo " << p.Jo << " n " << p.n;
    }
  }
  // Outside the model's domain, or an open circuit beyond e^700 held by the
  // shunt (the diode carries less than half the photocurrent there):
  // declined.
  orvane::fit::SearchCurrent c;
  EXPECT_FALSE(c.Prepare({1, 1e-310, 0.03, 1, 1e3, 1.3, 300}, 0.03));
  EXPECT_FALSE(c.Prepare({1, 1e-12, 0.03, -1, 1e3, 1.3, 300}, 0.03));
  EXPECT_FALSE(
      c.Prepare({1, 1e-12, 0.03, 1, 1e3, std::numeric_limits<double>::quiet_NaN(), 300}, 0.03));
}

TEST(FitRecovery, NoiseFreeCurvesGiveTheCellBack) {
  const CellParameters cells[] = {
      kDefaultCell,
      {1, 1e-12, 0.035, 0.5, 1000, 1.3, 300},   // a good cell with a visible shunt
      {100, 1e-9, 0.03, 0.01, 50, 1.8, 330},    // a large, warm cell
      {0.2, 1e-14, 0.002, 200, 1e6, 1.1, 260},  // weak light through a large Rs
      // Series-limited: the best starts need more steps than a start that
      // stops early in a worse minimum (n → 200, Rsh → ∞).
      {0.52024288027260668, 5.5758899805411213e-12, 0.0045314048327006074, 602.19995023207969,
       678.45945536042859, 1.3438058593796105, 299.12213989008393},
  };
  for (const CellParameters& p : cells) {
    SCOPED_TRACE(::testing::Message() << "Jo " << p.Jo << " Rs " << p.Rs);
    // Any order: the points reversed.
    auto points = Curve(p, 100);
    std::reverse(points.begin(), points.end());
    const FitResult r = FitCell(points, {p.S, p.T, {}});
    ASSERT_TRUE(r.ok()) << r.reason;
    for (std::size_t j = 0; j < kFitParameterCount; ++j)
      EXPECT_NEAR(r.cell.*kFitParameterMembers[j] / (p.*kFitParameterMembers[j]), 1, 1e-6)
          << orvane::kFitParameterNames[j];
    EXPECT_LT(r.maxResidual, 1e-12 * p.Jph * p.S);
    EXPECT_EQ(r.residuals.size(), points.size());
  }
}

// A held parameter keeps its value, has no standard error, and the others
// are fitted around it; Rs may be held at 0.
TEST(FitRecovery, HeldParametersStayPut) {
  CellParameters p = kDefaultCell;
  p.Rs = 0;
  FitKnown known{p.S, p.T, {}};
  known.held[std::size_t(FitParameter::Rs)] = 0.0;
  const FitResult r = FitCell(Curve(p, 60), known);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.cell.Rs, 0);
  EXPECT_FALSE(r.fitted[std::size_t(FitParameter::Rs)]);
  EXPECT_EQ(r.standardError[std::size_t(FitParameter::Rs)], 0);
  EXPECT_NEAR(r.cell.Jo / p.Jo, 1, 1e-6);
  EXPECT_NEAR(r.cell.n / p.n, 1, 1e-6);
}

// With noise, the reported standard errors cover the truth and agree with
// the scatter of the estimates over repeated noise.
TEST(FitUncertainty, StandardErrorsMatchTheScatter) {
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  double sum = 0, sumSq = 0, se = 0;
  const int repeats = 40;
  SeededRandom rng(1);
  const auto curve = MakeCurve(p, 100, 0, rng);
  const double expected = orvane::ExpectedStandardErrors(
      p, orvane::testing_support::Voltages(curve), 1e-3 * curve.Isc)[std::size_t(FitParameter::n)];
  for (int k = 0; k < repeats; ++k) {
    const FitResult r = FitCell(Curve(p, 100, 1e-3, 100 + k), {p.S, p.T, {}});
    ASSERT_TRUE(r.ok()) << r.reason;
    sum += r.cell.n;
    sumSq += r.cell.n * r.cell.n;
    se += r.standardError[std::size_t(FitParameter::n)] / repeats;
  }
  const double mean = sum / repeats;
  const double scatter = std::sqrt(sumSq / repeats - mean * mean);
  EXPECT_NEAR(mean, p.n, 3 * scatter / std::sqrt(double(repeats)));
  // The linearised error and the observed scatter agree within the sampling
  // error of 40 repeats (about 11 %), with room to spare.
  EXPECT_NEAR(se / scatter, 1, 0.35);
  // So does the error expected at the true cell before any fit.
  EXPECT_NEAR(expected / scatter, 1, 0.35);
}

// A parameter the curve does not bound gets an infinite standard error, in
// the fit and in the expectation at the true cell alike; the others stay
// finite. Held parameters have none.
TEST(FitUncertainty, UndeterminedParametersHaveInfiniteErrors) {
  struct Case {
    CellParameters cell;
    std::array<bool, kFitParameterCount> undetermined;  // Jo Jph Rs Rsh n
    const char* why;
  };
  const Case cases[] = {
      {kDefaultCell, {}, "every parameter shows"},
      {{0.5, 1e-13, 0.01, 10, 1e8, 1, 300},
       {false, false, false, true, false},
       "a shunt current far below the noise: Rsh bounded from below only"},
      {{1, 1e-6, 0.001, 1000, 30, 1.3, 300},
       {true, false, false, true, false},
       "a straight line through the shunt: the knee never shows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SeededRandom rng(1);
    const auto curve = MakeCurve(c.cell, 100, 1e-3, rng);
    const auto expected = orvane::ExpectedStandardErrors(
        c.cell, orvane::testing_support::Voltages(curve), 1e-3 * curve.Isc);
    const FitResult r = FitCell(curve.points, {c.cell.S, c.cell.T, {}});
    ASSERT_TRUE(r.ok()) << r.reason;
    for (std::size_t j : {std::size_t(FitParameter::Jo), std::size_t(FitParameter::Rsh)}) {
      EXPECT_EQ(std::isinf(expected[j]), c.undetermined[j]) << orvane::kFitParameterNames[j];
      EXPECT_EQ(std::isinf(r.standardError[j]), c.undetermined[j]) << orvane::kFitParameterNames[j];
    }
  }
  const std::vector<double> voltages = {-0.2, 0, 0.2, 0.4, 0.5, 0.55, 0.6};
  const auto held =
      orvane::ExpectedStandardErrors(kDefaultCell, voltages, 1e-6, {true, true, false, true, true});
  EXPECT_EQ(held[std::size_t(FitParameter::Rs)], 0);
  EXPECT_TRUE(std::isfinite(held[std::size_t(FitParameter::n)]));
  EXPECT_TRUE(std::isinf(orvane::ExpectedStandardErrors(kDefaultCell, {}, 1e-6)[0]));
}

// A seeded sample of the validation run: never a NaN, every failure with a
// reason, and all five true parameters within the plain θ ± 3·SE in at
// least 93 % of the curves (the full run's 1,000 curves hold 95 %; a sample
// of 150 spreads by about 1.5 % around its mean).
TEST(FitValidation, SampleOverTheRegimes) {
  SeededRandom rng(2026);
  const int curves = 150;
  int covered = 0;
  for (int c = 0; c < curves; ++c) {
    const CellParameters truth = orvane::testing_support::DrawCell(rng);
    const auto curve = MakeCurve(truth, 100, 1e-3, rng);
    const FitResult r = FitCell(curve.points, {truth.S, truth.T, {}});
    ExpectNoNaN(r);
    if (!r.ok()) {
      EXPECT_FALSE(r.reason.empty());
      continue;
    }
    bool all = true;
    for (std::size_t j = 0; j < kFitParameterCount; ++j)
      all = all && std::abs(r.cell.*kFitParameterMembers[j] - truth.*kFitParameterMembers[j]) <=
                       3 * r.standardError[j];
    covered += all;
  }
  EXPECT_GE(covered, 0.93 * curves);
}

// The voltage window: points outside it do not move the fit, yet get their
// residuals; a window with too few points, or a choice that cannot be used,
// fails with its reason.
TEST(FitChoices, WindowFitsOnlyItsPoints) {
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  auto points = Curve(p, 100);
  // Spoil reverse bias and the points past open circuit.
  std::size_t spoiled = 0;
  for (MeasuredPoint& q : points)
    if (q.V < 0 || q.I > 0) q.I += 0.05 * p.Jph * p.S, ++spoiled;
  ASSERT_GT(spoiled, 10u);
  const FitKnown known{p.S, p.T, {}};
  const double Voc = points.back().V / 1.05;  // below the last point
  orvane::FitOptions range;
  range.from = 0;
  range.to = Voc * 0.99;
  orvane::FitOptions quadrant;
  quadrant.quadrant = true;
  for (const orvane::FitOptions* options : {&range, &quadrant}) {
    const FitResult r = FitCell(points, known, *options);
    ASSERT_TRUE(r.ok()) << r.reason;
    for (std::size_t j = 0; j < kFitParameterCount; ++j)
      EXPECT_NEAR(r.cell.*kFitParameterMembers[j] / (p.*kFitParameterMembers[j]), 1, 1e-5)
          << orvane::kFitParameterNames[j];
    EXPECT_EQ(r.residuals.size(), points.size());
    EXPECT_LE(r.fittedPoints, points.size() - spoiled);
    EXPECT_NEAR(r.residuals.front(), 0.05 * p.Jph * p.S, 1e-9);  // outside, against the fit
    EXPECT_LT(r.maxResidual, 1e-9);                              // inside only
  }
  EXPECT_FALSE(FitCell(points, known).warnings.empty());  // the spoiled fit of every point

  orvane::FitOptions narrow, inverted, infinite, shortSigma, zeroSigma;
  narrow.from = 0.1;
  narrow.to = 0.12;
  inverted.from = 0.5;
  inverted.to = 0.1;
  infinite.to = std::numeric_limits<double>::infinity();
  shortSigma.sigma.assign(points.size() - 1, 1e-6);
  zeroSigma.sigma.assign(points.size(), 1e-6);
  zeroSigma.sigma[4] = 0;
  const struct {
    const char* what;
    const orvane::FitOptions& options;
    FitFailure failure;
    const char* reasonHas;
  } cases[] = {
      {"a window of three points", narrow, FitFailure::TooFewPoints, "in the voltage window"},
      {"FROM above TO", inverted, FitFailure::InvalidOptions, "FROM must be below TO"},
      {"an infinite end", infinite, FitFailure::InvalidOptions, "finite"},
      {"one sigma short", shortSigma, FitFailure::InvalidOptions, "99 values for 100 points"},
      {"a zero sigma", zeroSigma, FitFailure::InvalidOptions, "point 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult r = FitCell(points, known, c.options);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_NE(r.reason.find(c.reasonHas), std::string::npos) << r.reason;
  }
}

// Per-point sigmas: only their ratios matter (equal ones give the plain fit
// to the bit), and a few points with large errors and large sigmas leave
// the fit where the others put it.
TEST(FitChoices, SigmaWeighsThePoints) {
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  auto points = Curve(p, 100, 1e-3, 5);
  const FitKnown known{p.S, p.T, {}};
  const double noise = 1e-3 * p.Jph * p.S;
  orvane::FitOptions equal;
  equal.sigma.assign(points.size(), 4 * noise);
  const FitResult plain = FitCell(points, known);
  const FitResult weighted = FitCell(points, known, equal);
  ASSERT_TRUE(plain.ok() && weighted.ok());
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    EXPECT_EQ(weighted.cell.*kFitParameterMembers[j], plain.cell.*kFitParameterMembers[j]);
    EXPECT_EQ(weighted.standardError[j], plain.standardError[j]);
  }

  orvane::FitOptions noisy;
  noisy.sigma.assign(points.size(), noise);
  for (std::size_t k = 10; k < points.size(); k += 10) {
    points[k].I += 30 * noise * (k % 20 == 0 ? 1 : -1);
    noisy.sigma[k] = 100 * noise;
  }
  const FitResult r = FitCell(points, known, noisy);
  const FitResult unweighted = FitCell(points, known);
  ASSERT_TRUE(r.ok() && unweighted.ok());
  const auto n = std::size_t(FitParameter::n);
  EXPECT_TRUE(orvane::testing_support::WithinThreeStandardErrors(FitParameter::n, p.n, r.cell.n,
                                                                 r.standardError[n]));
  EXPECT_LT(r.standardError[n], unweighted.standardError[n]);
}

// Robust losses: spikes on three points near the knee pull the
// least-squares fit and swell its errors; soft-l1 and Huber bring it closer,
// with smaller errors that still cover the cell, and name exactly those
// points as down-weighted. On a noise-free curve there is
// nothing to down-weight.
TEST(FitChoices, RobustLossesDownWeightOutliers) {
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  auto points = Curve(p, 100, 1e-3, 7);
  const std::vector<std::size_t> spikes = {60, 70, 80};
  for (std::size_t k : spikes) points[k].I += 0.1 * p.Jph * p.S;
  const FitKnown known{p.S, p.T, {}};
  const FitResult linear = FitCell(points, known);
  ASSERT_TRUE(linear.ok());
  const auto n = std::size_t(FitParameter::n);
  for (const orvane::FitLoss loss : {orvane::FitLoss::SoftL1, orvane::FitLoss::Huber}) {
    SCOPED_TRACE(static_cast<int>(loss));
    orvane::FitOptions options;
    options.loss = loss;
    const FitResult r = FitCell(points, known, options);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.downWeighted, spikes);
    EXPECT_GT(r.robustScale, 0);
    // Closer to the truth, and sure of it: the spikes no longer count.
    EXPECT_LT(std::abs(r.cell.n - p.n), std::abs(linear.cell.n - p.n));
    EXPECT_LT(r.standardError[n], 0.5 * linear.standardError[n]);
    for (std::size_t j = 0; j < kFitParameterCount; ++j)
      EXPECT_TRUE(orvane::testing_support::WithinThreeStandardErrors(
          FitParameter(j), p.*kFitParameterMembers[j], r.cell.*kFitParameterMembers[j],
          r.standardError[j]))
          << orvane::kFitParameterNames[j];
    const FitResult clean = FitCell(Curve(p, 100), known, options);
    ASSERT_TRUE(clean.ok());
    EXPECT_TRUE(clean.downWeighted.empty());
    EXPECT_NEAR(clean.cell.n / p.n, 1, 1e-6);
  }
}

// The second set of errors: on white noise near the first; on a two-diode
// cell's curve fitted with one diode, the residuals follow each other, the
// errors grow at least by the AR(1) factor and cover the shift of a fit on
// the generating quadrant alone, which the white-noise errors do not (on
// this curve: the share of curves covered is the validation run's measure,
// about 95 %).
TEST(FitUncertainty, CorrelatedResidualsWidenTheErrors) {
  const CellParameters p{1, 1e-11, 0.035, 1, 2000, 1.4, 300};
  SeededRandom rng(11);
  const auto white = MakeCurve(p, 100, 1e-3, rng);
  const auto twoDiode = orvane::testing_support::MakeTwoDiodeCurve(p, 100, 0.5, 2e-4, rng);
  const FitKnown known{p.S, p.T, {}};
  const FitResult w = FitCell(white.points, known);
  const FitResult t = FitCell(twoDiode.points, known);
  FitOptions quadrant;
  quadrant.quadrant = true;
  const FitResult tq = FitCell(twoDiode.points, known, quadrant);
  ASSERT_TRUE(w.ok() && t.ok() && tq.ok());
  EXPECT_LT(std::abs(w.autocorrelation), 0.3);
  EXPECT_LT(w.errorInflation, 1.4);
  EXPECT_GT(t.autocorrelation, 0.7);
  EXPECT_GT(t.errorInflation, 2);
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    SCOPED_TRACE(std::string(kFitParameterNames[j]));
    EXPECT_GE(w.correlatedStandardError[j], w.standardError[j]);
    EXPECT_LE(w.correlatedStandardError[j], 2 * w.standardError[j]);
    if (std::isinf(t.correlatedStandardError[j])) continue;  // Jo or Rsh past a third
    EXPECT_GE(t.correlatedStandardError[j], (1 - 1e-12) * t.errorInflation * t.standardError[j]);
  }
  bool beyondWhite = false;
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    SCOPED_TRACE(std::string(kFitParameterNames[j]));
    const double shift =
        std::abs(t.cell.*kFitParameterMembers[j] - tq.cell.*kFitParameterMembers[j]);
    beyondWhite = beyondWhite || shift > 3 * std::max(t.standardError[j], tq.standardError[j]);
    EXPECT_LE(shift, 3 * std::max(t.correlatedStandardError[j], tq.correlatedStandardError[j]));
  }
  EXPECT_TRUE(beyondWhite);
}

// Each warning from a curve that shows its cause, with its figure; a good
// noisy curve gives none.
TEST(FitWarnings, EachFromItsCause) {
  using orvane::FitWarningCode;
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  SeededRandom rng(3);
  CellParameters module = p;
  module.n = 36 * p.n;  // a 36-cell module read as one cell
  auto reverseLeak = MakeCurve(p, 100, 1e-3, rng);
  for (MeasuredPoint& q : reverseLeak.points)
    if (q.V < 0) q.I += 0.2 * q.V * q.V * p.Jph * p.S;  // breakdown under reverse bias
  const struct {
    const char* what;
    orvane::testing_support::SyntheticCurve curve;
    std::vector<FitWarningCode> codes;
    const char* messageHas;
  } cases[] = {
      {"white noise", MakeCurve(p, 100, 1e-3, rng), {}, ""},
      {"a second diode",
       orvane::testing_support::MakeTwoDiodeCurve(p, 100, 0.5, 1e-3, rng),
       {FitWarningCode::PoorFit, FitWarningCode::ResidualStructure, FitWarningCode::WindowShift},
       "lag-1 autocorrelation"},
      {"light rising 10 % along the sweep",
       orvane::testing_support::MakeDriftCurve(p, 100, 0.1, 1e-3, rng),
       {FitWarningCode::PoorFit, FitWarningCode::ResidualStructure, FitWarningCode::CurrentFalls,
        FitWarningCode::LargeResidual},
       "irradiance drift or hysteresis?"},
      {"a module as one cell",
       MakeCurve(module, 100, 1e-3, rng),
       {FitWarningCode::IdealityRange},
       "per cell is outside 0.8–3: is Ns right?"},
      {"noise of 3 % of Isc",
       MakeCurve(p, 100, 3e-2, rng),
       {FitWarningCode::LargeResidual},
       "% of Isc"},
      {"leakage under reverse bias",
       reverseLeak,
       {FitWarningCode::PoorFit, FitWarningCode::ResidualStructure, FitWarningCode::WindowShift},
       "against the generating quadrant alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult r = FitCell(c.curve.points, {p.S, p.T, {}});
    ASSERT_TRUE(r.ok()) << r.reason;
    std::vector<FitWarningCode> codes;
    std::string messages;
    for (const orvane::FitWarning& w : r.warnings) {
      codes.push_back(w.code);
      messages += w.message + "\n";
      EXPECT_TRUE(std::isfinite(w.figure) && std::isfinite(w.limit));
      if (w.code == FitWarningCode::CurrentFalls) {
        EXPECT_GE(w.from, 0);
        EXPECT_LT(w.from, w.to);
        EXPECT_GT(w.figure, 8 * w.limit);
      }
    }
    EXPECT_EQ(codes, c.codes) << messages;
    EXPECT_NE(messages.find(c.messageHas), std::string::npos) << messages;
  }
}

}  // namespace

namespace {

// `count` noise-free (or noisy) points of cell p evenly from lo to hi (V).
std::vector<MeasuredPoint> CurveOver(const CellParameters& p, double lo, double hi, int count,
                                     double noise = 0, unsigned seed = 1) {
  SeededRandom rng(seed);
  const double Isc = -orvane::ExactCurrent(p, 0.0);
  std::vector<MeasuredPoint> points;
  for (int k = 0; k < count; ++k) {
    const double V = lo + (hi - lo) * k / (count - 1);
    points.push_back(
        {V, orvane::ExactCurrent(p, V) + noise * Isc * orvane::testing_support::Gaussian(rng)});
  }
  return points;
}

double Voc(const CellParameters& p) {
  const auto exact = orvane::ComputeExactKeyPoints(p);
  return exact.points ? exact.points->Voc : 0;
}

// The RMS of the true cell's residuals on the points.
double TrueRms(const CellParameters& p, const std::vector<MeasuredPoint>& points) {
  double ss = 0;
  for (const MeasuredPoint& q : points) {
    const double r = q.I - orvane::ExactCurrent(p, q.V);
    ss += r * r;
  }
  return std::sqrt(ss / static_cast<double>(points.size()));
}

bool Warns(const FitResult& r, orvane::FitWarningCode code) {
  return std::any_of(r.warnings.begin(), r.warnings.end(),
                     [&](const orvane::FitWarning& w) { return w.code == code; });
}

// A successful fit is one that fits: the optimum (a noise-free curve back to
// the rounding level, a noisy one no worse than the true cell by half), a
// failure that says so, or, where the model cannot follow the points (held
// values, the wrong sign), a success that names the poor fit.
TEST(FitSoundness, SuccessMeansAFit) {
  using orvane::FitWarningCode;
  const CellParameters small{0.1164, 2.86e-8, 0.00604, 1.535, 331.4, 1.302, 336.24};
  const CellParameters ordinary{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  const double vocSmall = Voc(small), vocOrdinary = Voc(ordinary);
  auto negated = CurveOver(ordinary, -0.2, 1.05 * vocOrdinary, 100);
  for (MeasuredPoint& q : negated) q.I = -q.I;
  FitKnown hugeJph{ordinary.S, ordinary.T, {}};
  hugeJph.held[std::size_t(FitParameter::Jph)] = 1e300;
  enum class Expect { Optimum, PoorFit, PoorFitOrFailure };
  const struct {
    const char* what;
    CellParameters cell;
    std::vector<MeasuredPoint> points;
    FitKnown known;
    Expect expect;
  } cases[] = {
      {"small cell from -0.5 V to 0.244 V, noise-free",
       small,
       CurveOver(small, -0.5, 0.244, 100),
       {small.S, small.T, {}},
       Expect::Optimum},
      {"small cell to 0.5 Voc, noise-free",
       small,
       CurveOver(small, 0, 0.5 * vocSmall, 100),
       {small.S, small.T, {}},
       Expect::Optimum},
      {"ordinary cell to 0.5 Voc, noise-free",
       ordinary,
       CurveOver(ordinary, 0, 0.5 * vocOrdinary, 100),
       {ordinary.S, ordinary.T, {}},
       Expect::Optimum},
      {"ordinary cell to 0.7 Voc, noise-free",
       ordinary,
       CurveOver(ordinary, 0, 0.7 * vocOrdinary, 100),
       {ordinary.S, ordinary.T, {}},
       Expect::Optimum},
      {"ordinary cell to 0.7 Voc, noise 0.01 %",
       ordinary,
       CurveOver(ordinary, 0, 0.7 * vocOrdinary, 100, 1e-4),
       {ordinary.S, ordinary.T, {}},
       Expect::Optimum},
      // Where the exact current computes in double-double (arm64,
      // WebAssembly), 1e300 A leaves its range: a failure that says so.
      {"Jph held at 1e300", ordinary, CurveOver(ordinary, -0.2, 1.05 * vocOrdinary, 100), hugeJph,
       Expect::PoorFitOrFailure},
      {"currents of the wrong sign",
       ordinary,
       negated,
       {ordinary.S, ordinary.T, {}},
       Expect::PoorFit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult r = FitCell(c.points, c.known);
    ExpectNoNaN(r);
    if (c.expect == Expect::PoorFitOrFailure && !r.ok()) {
      EXPECT_FALSE(r.reason.empty());
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.reason;
    const double Isc = -orvane::ExactCurrent(c.cell, 0.0);
    const double truth = TrueRms(c.cell, c.points);
    if (c.expect == Expect::Optimum) {
      EXPECT_LE(r.rmsResidual, std::max(1.5 * truth, 1e-9 * Isc));
      EXPECT_FALSE(Warns(r, FitWarningCode::PoorFit));
    } else {
      ASSERT_TRUE(Warns(r, FitWarningCode::PoorFit));
      const auto w = std::find_if(r.warnings.begin(), r.warnings.end(),
                                  [](const auto& w) { return w.code == FitWarningCode::PoorFit; });
      EXPECT_GT(w->figure, w->limit);
      EXPECT_NE(w->message.find("× the noise"), std::string::npos) << w->message;
      EXPECT_NE(w->message.find("% of Isc"), std::string::npos) << w->message;
    }
  }
}

// Noise-free curves that stop before Voc reach the optimum, the rounding
// level of their currents, with the true cell within 3 of the reported
// standard errors (an infinite one for what the curve does not determine):
// cells whose curves show little of the diode's knee, where the minimiser
// alone creeps along a valley (limited by the shunt, or by a series
// resistance that bends the curve only near its end), a straight line
// through an Rs of 340 Ω at any number of points, and the validation's
// series-limited cells whose nearly straight curve barely separates Rs and
// n, where the projection's search stopped in the flat valley before the
// walk along n.
TEST(FitSoundness, CurvesShortOfVocReachTheOptimum) {
  const CellParameters shuntLimited{
      25.320705882462974, 1.0851110047005693e-09, 0.0047162663348289183, 15.221698158532931,
      14.307102088260631, 1.7016982326417869,     253.57336584246983};
  const CellParameters seriesLimited{
      13.003153094435611, 3.6429189603017855e-12, 0.018032102300821987, 27.35363569858827,
      50130.435712864819, 1.6454853570032504,     308.80420666015368};
  const CellParameters steepDiode{2.5759830014735705, 4.6580288088488866e-13, 0.047167972655118427,
                                  50.794286647759812, 1949.3712655530244,     1.0277693966870409,
                                  296.89450354580401};
  const CellParameters rs340{1, 1e-12, 0.02, 340, 1e4, 1.3, 300};
  // The validation's (seed 17) cells that stalled in the valley.
  const CellParameters largeCell{78.986574076772087, 1.0196339060867017e-10, 0.025932589247168489,
                                 10.683023408491692, 4008868.1339370548,     1.2123553151190296,
                                 315.54599630088313};
  const CellParameters leakyCell{37.268452702694937, 1.2414600835302872e-08, 0.016377341392891442,
                                 36.264916946490764, 9206.6585944294857,     1.2926261558593781,
                                 300.0768119896922};
  // A validation cell (seed 17) whose search stalled below 1e-9 of Isc.
  const CellParameters stalledCell{
      16.493025870130719, 1.4604476232265829e-14, 0.0073924752496205429, 488.70003321627433,
      867137.88680779818, 1.0899879308827209,     340.70941364457263};
  // A validation cell (seed 18) whose valley holds two minima 1 % apart in
  // n, their Rs on different branches.
  const CellParameters twoBranches{
      0.13227640997821047, 2.3840928549580552e-07, 0.015364679359795037, 0.8930771393289233,
      113.005128222322,    1.0651857662664235,     333.92471005896766};
  const CellParameters weakLight{28.63595643188291,  2.6356410161459366e-09, 0.0072249404839759002,
                                 35.319577696756809, 45652.969707297249,     1.3040290070118461,
                                 307.1870594105776};
  const struct {
    const char* what;
    CellParameters cell;
    std::vector<MeasuredPoint> points;
  } cases[] = {
      {"shunt-limited, to 0.5 Voc", shuntLimited,
       CurveOver(shuntLimited, -0.2, 0.5 * Voc(shuntLimited), 100)},
      {"series-limited, to 0.5 Voc", seriesLimited,
       CurveOver(seriesLimited, -0.2, 0.5 * Voc(seriesLimited), 100)},
      {"series-limited with n near 1, to 0.5 Voc", steepDiode,
       CurveOver(steepDiode, -0.2, 0.5 * Voc(steepDiode), 100)},
      {"Rs 340 Ω from 0 to 0.249 V, 400 points", rs340, CurveOver(rs340, 0, 0.249, 400)},
      {"Rs 340 Ω from 0 to 0.249 V, 4,000 points", rs340, CurveOver(rs340, 0, 0.249, 4000)},
      // Before the walk along n: no convergence, at 86 times the rounding level.
      {"series-limited with n near 1, to 0.7 Voc: Rs·Jph·S 6 V, the valley curves with n",
       steepDiode, CurveOver(steepDiode, -0.2, 0.7 * Voc(steepDiode), 100)},
      // Before: 2.1 and 4.7 times the rounding level, n 3.8 and 5 for 1.2.
      {"80 cm², Rs·Jph·S 22 V, to 0.5 Voc: Rs and n barely told apart, the valley flat", largeCell,
       CurveOver(largeCell, -0.2, 0.5 * Voc(largeCell), 100)},
      {"80 cm², Rs·Jph·S 22 V, to 0.7 Voc: the same valley, stopped further from the cell",
       largeCell, CurveOver(largeCell, -0.2, 0.7 * Voc(largeCell), 100)},
      // Before: 1.5 times the rounding level, n 3.5 for 1.3.
      {"Rs·Jph·S 22 V with a shunt of 9 kΩ, to 0.5 Voc: stopped at 1.5 times the level", leakyCell,
       CurveOver(leakyCell, -0.2, 0.5 * Voc(leakyCell), 100)},
      // Before the walk from the search's rounding residual: n 3.5 for 1.1
      // at 1.3e-10 of Isc, below the 1e-9 the walk began at.
      {"Rs·Jph·S 60 V, to 0.5 Voc: the search stalled below 1e-9 of Isc, n 3.5", stalledCell,
       CurveOver(stalledCell, -0.2, 0.5 * Voc(stalledCell), 100)},
      // Before the walk's finer steps near the stalled n: 3e-10 of Isc, Rs
      // 0.002 Ω at n 1.074 for the true 0.89 Ω at 1.065.
      {"Rs·Jph·S 1.8 mV, to 0.5 Voc: the deeper minimum 1 % away in n", twoBranches,
       CurveOver(twoBranches, -0.2, 0.5 * Voc(twoBranches), 100)},
      // Before: no convergence, at 38 times the rounding level.
      {"Rs·Jph·S 7 V in weak light, to 0.5 Voc: the valley curves with n", weakLight,
       CurveOver(weakLight, -0.2, 0.5 * Voc(weakLight), 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult r = FitCell(c.points, {c.cell.S, c.cell.T, {}});
    ExpectNoNaN(r);
    ASSERT_TRUE(r.ok()) << r.reason;
    const double Isc = -orvane::ExactCurrent(c.cell, 0.0);
    EXPECT_LE(r.rmsResidual, 1e-9 * Isc);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front().message;
    for (std::size_t j = 0; j < kFitParameterCount; ++j)
      EXPECT_LE(std::abs(r.cell.*kFitParameterMembers[j] - c.cell.*kFitParameterMembers[j]),
                3 * r.standardError[j])
          << orvane::kFitParameterNames[j] << " " << r.cell.*kFitParameterMembers[j] << " ± "
          << r.standardError[j];
  }
}

// Currents far beyond any real cell's, up or down: the RMS and the errors
// scale with the data, neither overflowing nor vanishing.
TEST(FitSoundness, ExtremeScalesScaleTheResults) {
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  const auto base = Curve(p, 100, 1e-3);
  const FitResult plain = FitCell(base, {p.S, p.T, {}});
  ASSERT_TRUE(plain.ok()) << plain.reason;
  for (const double factor : {1e200, 1e-200}) {
    SCOPED_TRACE(factor);
    auto scaled = base;
    for (MeasuredPoint& q : scaled) q.I *= factor;
    const FitResult r = FitCell(scaled, {p.S, p.T, {}});
    ASSERT_TRUE(r.ok()) << r.reason;
    ExpectNoNaN(r);
    EXPECT_NEAR(r.rmsResidual / factor, plain.rmsResidual, 1e-3 * plain.rmsResidual);
    EXPECT_NEAR(r.maxResidual / factor, plain.maxResidual, 1e-3 * plain.maxResidual);
    // Jph scales with the currents, n and the others' relative errors do not.
    const auto n = std::size_t(FitParameter::n);
    EXPECT_NEAR(r.cell.n, plain.cell.n, 1e-6 * plain.cell.n);
    EXPECT_NEAR(r.standardError[n], plain.standardError[n], 1e-3 * plain.standardError[n]);
    const auto jph = std::size_t(FitParameter::Jph);
    EXPECT_NEAR(r.standardError[jph] / r.cell.Jph, plain.standardError[jph] / plain.cell.Jph,
                1e-3 * plain.standardError[jph] / plain.cell.Jph);
  }
}

}  // namespace

/*
 * Checks FitConditions against curves made from a reference cell whose values are known, so a fit
 * is judged by its distance from the truth. The support code supplies the cell and the curves,
 * KnownFor the quantities the fit is told, and Five lines up the fitted and the true values for
 * comparison. Each test seeds its own generator, so its curves do not depend on the other tests.
 */
#include "orvane/conditions_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/condition_curves.h"

namespace orvane {
namespace {

using testing_support::ConditionsTrueCell;
using testing_support::MakeConditionsCurve;
using testing_support::MakeConditionsSeries;

// Passes on only the area and alphaJsc of the true cell. The fit flags and EgRef keep their
// defaults, and none of the five values under test reaches the fit this way.
ConditionsKnown KnownFor(const ReferenceCell& ref) {
  ConditionsKnown known;
  known.S = ref.cell.S;
  known.alphaJsc = ref.alphaJsc;
  return known;
}

// The five fitted values of a reference cell, in kConditionsParameterNames'
// order.
std::array<double, 5> Five(const ReferenceCell& r) {
  return {r.cell.Jo, r.cell.Jph, r.cell.Rs, r.cell.Rsh, r.cell.n};
}

TEST(ConditionsFit, NoiseFreeSeriesGivesTheReferenceCell) {
  const ReferenceCell truth = ConditionsTrueCell();
  std::mt19937_64 random(1);
  const auto curves = MakeConditionsSeries(truth, 10, 0, random);
  const ConditionsFitResult fit = FitConditions(curves, KnownFor(truth));
  ASSERT_TRUE(fit.ok()) << fit.reason;
  const auto got = Five(fit.reference), want = Five(truth);
  for (std::size_t j = 0; j < 5; ++j)
    EXPECT_NEAR(got[j], want[j], 1e-6 * want[j]) << kConditionsParameterNames[j];
  for (std::size_t c = 0; c < curves.size(); ++c) {
    EXPECT_FALSE(fit.flagged[c]);
    EXPECT_LT(fit.curveRms[c], 1e-9);
  }
}

// alphaJsc starts from zero, so a fit that left it alone would miss the relative bound of 1e-4.
// Slots 5 and 6 of standardError come after the five of Five and belong to the two added
// parameters.
TEST(ConditionsFit, TemperatureCoefficientAndBandGapWhenAsked) {
  const ReferenceCell truth = ConditionsTrueCell();
  std::mt19937_64 random(2);
  const auto curves = MakeConditionsSeries(truth, 12, 0, random);
  ConditionsKnown known = KnownFor(truth);
  known.fitAlpha = true;
  known.fitEg = true;
  known.alphaJsc = 0;  // a start only
  known.EgRef = 1.05;  // likewise
  const ConditionsFitResult fit = FitConditions(curves, known);
  ASSERT_TRUE(fit.ok()) << fit.reason;
  EXPECT_NEAR(fit.reference.alphaJsc, truth.alphaJsc, 1e-4 * truth.alphaJsc);
  EXPECT_NEAR(fit.reference.EgRef, truth.EgRef, 1e-6);
  EXPECT_GT(fit.standardError[5], 0);
  EXPECT_GT(fit.standardError[6], 0);
}

// The bound of three standard errors is statistical and holds for this seed. Another seed, or
// another order of draws from the shared generator, changes the noise and can push a value outside
// it.
TEST(ConditionsFit, NoisySeriesWithinThreeStandardErrorsAndAWrongTemperatureFlagged) {
  const ReferenceCell truth = ConditionsTrueCell();
  std::mt19937_64 random(3);
  auto curves = MakeConditionsSeries(truth, 12, 1e-3, random);
  // Curve 5 was measured at 15 K more than its record says.
  curves[4] =
      MakeConditionsCurve(truth, curves[4].G, curves[4].T + 15, 1e-3, random, 50, curves[4].T);
  const ConditionsFitResult fit = FitConditions(curves, KnownFor(truth));
  ASSERT_TRUE(fit.ok()) << fit.reason;
  for (std::size_t c = 0; c < curves.size(); ++c) EXPECT_EQ(fit.flagged[c], c == 4) << c;
  // The flagged curve is left out of the fit: 12 curves of 50 points make 600, of which 550
  // remain.
  EXPECT_EQ(fit.points, 11u * 50u);
  const auto got = Five(fit.reference), want = Five(truth);
  for (std::size_t j = 0; j < 5; ++j) {
    EXPECT_GT(fit.standardError[j], 0) << kConditionsParameterNames[j];
    EXPECT_LE(std::abs(got[j] - want[j]), 3 * fit.standardError[j]) << kConditionsParameterNames[j];
  }
  // The flagged curve's RMS stands out in amperes too.
  EXPECT_GT(fit.curveRms[4], 4 * fit.curveRms[0]);
}

TEST(ConditionsFit, Failures) {
  const ReferenceCell truth = ConditionsTrueCell();
  std::mt19937_64 random(4);
  const auto good = MakeConditionsSeries(truth, 3, 0, random);
  // Changes a copy, so every case starts from the same three good curves. Indices count from 0 but
  // the reasons from 1: a change to c[1] is reported as "curve 2".
  auto with = [&](auto change) {
    auto curves = good;
    change(curves);
    return curves;
  };
  struct Case {
    const char* what;
    std::vector<ConditionsCurve> curves;
    double S;
    const char* reason;
  };
  const Case cases[] = {
      {"no curve", {}, 1, "no curve"},
      {"zero area", good, 0, "S must be finite and > 0, not 0"},
      {"dark curve", with([](auto& c) { c[1].G = 0; }), 1,
       "curve 2: G must be finite and > 0 W/m^2, not 0"},
      {"no temperature", with([](auto& c) { c[2].T = -1; }), 1,
       "curve 3: T must be finite and > 0 K, not -1"},
      {"short curve", with([](auto& c) { c[0].points.resize(3); }), 1,
       "curve 1: 3 points, fewer than 6"},
      {"NaN current", with([](auto& c) { c[0].points[7].I = std::nan(""); }), 1,
       "curve 1: a value is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConditionsKnown known = KnownFor(truth);
    known.S = c.S;
    const ConditionsFitResult fit = FitConditions(c.curves, known);
    EXPECT_EQ(fit.reason, c.reason);
  }
}

}  // namespace
}  // namespace orvane

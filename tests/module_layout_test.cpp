// Modules of Ns cells in series and Np strings in parallel: the rule for the
// layout, the module's exact current, voltage and key points against
// independent computations on the module's own curve, and the fit of a
// module's curve back to the parameters of one cell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/fit.h"
#include "orvane/module_layout.h"
#include "support/cells.h"
#include "support/synthetic_curves.h"

namespace {

using orvane::CellParameters;
using orvane::ComputeExactKeyPoints;
using orvane::ComputeModuleKeyPoints;
using orvane::EDomainError;
using orvane::ExactKeyPoints;
using orvane::FitCell;
using orvane::FitFailure;
using orvane::FitKnown;
using orvane::kFitParameterCount;
using orvane::kFitParameterMembers;
using orvane::MeasuredPoint;
using orvane::ModuleExactCurrent;
using orvane::ModuleExactVoltage;
using orvane::ModuleLayout;
using orvane::testing_support::kDefaultCell;
using orvane::testing_support::kFullSizeCell;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 156 mm silicon cell as modules use them: 243 cm², n 1.3.
constexpr CellParameters kModuleCell{243, 2e-11, 0.038, 0.004, 400, 1.3, 298};

TEST(ModuleLayoutRule, WholeNumbersFromOneToTheLimit) {
  for (const ModuleLayout layout : {ModuleLayout{1, 1}, ModuleLayout{36, 1}, ModuleLayout{1, 4},
                                    ModuleLayout{72, 3}, ModuleLayout{1e6, 1e6}}) {
    EXPECT_EQ(orvane::ModuleLayoutProblem(layout), "") << layout.Ns << 'x' << layout.Np;
  }
  struct Bad {
    ModuleLayout layout;
    std::string problem;
  };
  for (const Bad& bad : {
           Bad{{0, 1}, "Ns must be a whole number from 1 to 1000000, not 0"},
           Bad{{1.5, 1}, "Ns must be a whole number from 1 to 1000000, not 1.5"},
           Bad{{-1, 1}, "Ns must be a whole number from 1 to 1000000, not -1"},
           Bad{{kNaN, 1}, "Ns must be a whole number from 1 to 1000000, not nan"},
           Bad{{kInf, 1}, "Ns must be a whole number from 1 to 1000000, not inf"},
           Bad{{1000001, 1}, "Ns must be a whole number from 1 to 1000000, not 1000001"},
           Bad{{36, 0.5}, "Np must be a whole number from 1 to 1000000, not 0.5"},
           Bad{{0, 0}, "Ns must be a whole number from 1 to 1000000, not 0"},
       }) {
    EXPECT_EQ(orvane::ModuleLayoutProblem(bad.layout), bad.problem);
    // Every function refuses it with that reason.
    EXPECT_THROW(ModuleExactCurrent(kDefaultCell, bad.layout, 0.3), EDomainError);
    EXPECT_THROW(ModuleExactVoltage(kDefaultCell, bad.layout, -1e-3), EDomainError);
    const orvane::ExactResult k = ComputeModuleKeyPoints(kDefaultCell, bad.layout);
    EXPECT_FALSE(k.points);
    EXPECT_EQ(k.reason, bad.problem);
    FitKnown known{0.5, 300};
    known.layout = bad.layout;
    std::vector<MeasuredPoint> points(10, MeasuredPoint{0.1, -1e-3});
    const orvane::FitResult fit = FitCell(points, known);
    EXPECT_EQ(fit.failure, FitFailure::InvalidKnown);
    EXPECT_EQ(fit.reason, bad.problem);
  }
  try {
    ModuleExactCurrent(kDefaultCell, {2.5, 1}, 0.3);
    ADD_FAILURE() << "no throw";
  } catch (const EDomainError& e) {
    EXPECT_EQ(e.Message(), "Ns must be a whole number from 1 to 1000000, not 2.5");
  }
}

TEST(ModuleExact, OneCellIsTheCellBitForBit) {
  for (const CellParameters& p : {kDefaultCell, kFullSizeCell, kModuleCell}) {
    for (const double V : {-0.2, 0.0, 0.31, 0.55, 0.7, 2.0}) {
      EXPECT_EQ(ModuleExactCurrent(p, {}, V), orvane::ExactCurrent(p, V));
    }
    for (const double I : {-5.0, -1e-3, 0.0, 0.2}) {
      EXPECT_EQ(ModuleExactVoltage(p, {}, I), orvane::ExactVoltage(p, I));
    }
    const ExactKeyPoints cell = *ComputeExactKeyPoints(p).points;
    const ExactKeyPoints module = *ComputeModuleKeyPoints(p, {}).points;
    for (const orvane::KeyPointField& f : orvane::kKeyPoints)
      EXPECT_EQ(module.*f.member, cell.*f.member) << f.name;
  }
}

// The module's key points checked on the module's own curve, through the
// module's current and voltage: Voc and Isc are its roots, the maximum
// power point its extremum, Roc and Rsc its slopes, and u the efficiency
// over the module's area.
TEST(ModuleExact, KeyPointsLieOnTheModulesCurve) {
  for (const CellParameters& p : {kDefaultCell, kFullSizeCell, kModuleCell}) {
    for (const ModuleLayout L :
         {ModuleLayout{36, 1}, ModuleLayout{60, 2}, ModuleLayout{1, 3}, ModuleLayout{72, 7}}) {
      SCOPED_TRACE(std::to_string(L.Ns) + "x" + std::to_string(L.Np));
      const ExactKeyPoints k = *ComputeModuleKeyPoints(p, L).points;
      const ExactKeyPoints cell = *ComputeExactKeyPoints(p).points;
      EXPECT_NEAR(k.Voc, L.Ns * cell.Voc, 4e-16 * k.Voc);
      EXPECT_NEAR(k.Isc, L.Np * cell.Isc, 4e-16 * k.Isc);
      EXPECT_EQ(k.FF, cell.FF);
      EXPECT_EQ(k.u, cell.u);
      EXPECT_NEAR(ModuleExactCurrent(p, L, k.Voc), 0.0, 1e-14 * k.Isc);
      EXPECT_NEAR(ModuleExactVoltage(p, L, 0.0), k.Voc, 4e-16 * k.Voc);
      EXPECT_NEAR(-ModuleExactCurrent(p, L, 0.0), k.Isc, 6e-16 * k.Isc);
      EXPECT_NEAR(-ModuleExactCurrent(p, L, k.Vmp), k.Imp, 1e-12 * k.Imp);
      EXPECT_NEAR(k.Vmp * k.Imp, k.Pmax, 1e-15 * k.Pmax);
      for (const double step : {-1e-3, 1e-3}) {
        const double V = k.Vmp * (1 + step);
        EXPECT_LT(-V * ModuleExactCurrent(p, L, V), k.Pmax);
      }
      EXPECT_NEAR(k.Pmax * 100 / (0.1 * p.S * L.Ns * L.Np), k.u, 1e-15 * k.u);
      // Slopes dV/dI by central differences of the module's voltage.
      const double h = 1e-5 * k.Isc;
      EXPECT_NEAR((ModuleExactVoltage(p, L, h) - ModuleExactVoltage(p, L, -h)) / (2 * h), k.Roc,
                  1e-6 * k.Roc);
      const double Isc = -k.Isc;
      EXPECT_NEAR((ModuleExactVoltage(p, L, Isc + h) - ModuleExactVoltage(p, L, Isc - h)) / (2 * h),
                  k.Rsc, 1e-4 * k.Rsc);
    }
  }
}

TEST(ModuleExact, CurrentAndVoltageSatisfyTheCellsEquation) {
  const ModuleLayout L{36, 2};
  const CellParameters& p = kModuleCell;
  std::vector<double> V, I(50), back(50);
  for (int i = 0; i < 50; ++i) V.push_back(-5 + 0.55 * i);
  ModuleExactCurrent(p, L, V, I);
  ModuleExactVoltage(p, L, I, back);
  for (std::size_t i = 0; i < V.size(); ++i) {
    EXPECT_EQ(I[i], ModuleExactCurrent(p, L, V[i]));  // span and single forms agree
    // The cell's residual at (V/Ns, I/Np) is zero up to its rounding, and
    // the voltage of the module's current is V again.
    const double r = orvane::ResidualCurrent(p, V[i] / L.Ns, I[i] / L.Np);
    EXPECT_LE(std::abs(r), 1e-12 * p.Jph * p.S) << V[i];
    EXPECT_NEAR(back[i], V[i], 1e-9) << V[i];
  }
  std::vector<double> shorter(3);
  EXPECT_THROW(ModuleExactCurrent(p, L, V, shorter), std::invalid_argument);
  EXPECT_THROW(ModuleExactVoltage(p, L, V, shorter), std::invalid_argument);
}

// The module's curve from the cell's: V = Ns·V_cell, I = Np·I_cell.
std::vector<MeasuredPoint> ModuleCurve(const std::vector<MeasuredPoint>& cell,
                                       const ModuleLayout& L) {
  std::vector<MeasuredPoint> module;
  for (const MeasuredPoint& q : cell) module.push_back({q.V * L.Ns, q.I * L.Np});
  return module;
}

// With powers of two the module's points divide back to the cell's exactly:
// the same fit, with the residuals Np times the cell's.
TEST(ModuleFit, PowerOfTwoLayoutIsTheCellsFitScaled) {
  orvane::testing_support::SeededRandom rng(7);
  const auto cell = orvane::testing_support::MakeCurve(kModuleCell, 80, 1e-3, rng).points;
  const ModuleLayout L{32, 4};
  FitKnown known{kModuleCell.S, kModuleCell.T};
  const orvane::FitResult one = FitCell(cell, known);
  known.layout = L;
  const orvane::FitResult module = FitCell(ModuleCurve(cell, L), known);
  ASSERT_TRUE(one.ok() && module.ok()) << one.reason << module.reason;
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    EXPECT_EQ(module.cell.*kFitParameterMembers[j], one.cell.*kFitParameterMembers[j]);
    EXPECT_EQ(module.standardError[j], one.standardError[j]);
  }
  ASSERT_EQ(module.residuals.size(), one.residuals.size());
  for (std::size_t i = 0; i < one.residuals.size(); ++i)
    EXPECT_EQ(module.residuals[i], 4 * one.residuals[i]);
  EXPECT_EQ(module.rmsResidual, 4 * one.rmsResidual);
  EXPECT_EQ(module.maxResidual, 4 * one.maxResidual);
}

// A 36-cell module measured as a module: the fit gives one cell's
// parameters (n ≈ 1.3, not 36 × 1.3), and the key points of the fitted
// cell taken to the module match the module's.
TEST(ModuleFit, ThirtySixCellModuleFitsBackToItsCell) {
  const ModuleLayout L{36, 1};
  std::vector<MeasuredPoint> points;
  const ExactKeyPoints truth = *ComputeModuleKeyPoints(kModuleCell, L).points;
  for (int i = 0; i < 120; ++i) {
    const double V = -2 + (truth.Voc * 1.03 + 2) * i / 119;
    points.push_back({V, ModuleExactCurrent(kModuleCell, L, V)});
  }
  FitKnown known{kModuleCell.S, kModuleCell.T};
  known.layout = L;
  const orvane::FitResult fit = FitCell(points, known);
  ASSERT_TRUE(fit.ok()) << fit.reason;
  EXPECT_NEAR(fit.cell.n, 1.3, 1e-6);
  EXPECT_NEAR(fit.cell.Jph, kModuleCell.Jph, 1e-6 * kModuleCell.Jph);
  EXPECT_NEAR(fit.cell.Rs, kModuleCell.Rs, 1e-5 * kModuleCell.Rs);
  EXPECT_NEAR(std::log(fit.cell.Jo), std::log(kModuleCell.Jo), 1e-5);
  EXPECT_LT(fit.rmsResidual, 1e-9 * truth.Isc);
  const ExactKeyPoints k = *ComputeModuleKeyPoints(fit.cell, L).points;
  EXPECT_NEAR(k.Voc, truth.Voc, 1e-7 * truth.Voc);
  EXPECT_NEAR(k.Pmax, truth.Pmax, 1e-7 * truth.Pmax);

  // The same points fitted as one giant cell need n near 36 × 1.3.
  const orvane::FitResult giant = FitCell(points, FitKnown{kModuleCell.S, kModuleCell.T});
  ASSERT_TRUE(giant.ok()) << giant.reason;
  EXPECT_GT(giant.cell.n, 30);
}

}  // namespace

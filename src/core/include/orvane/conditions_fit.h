// One set of reference parameters from many curves of one cell or module,
// each measured at its own irradiance G and cell temperature T.
//
// The model of every curve is the reference cell translated to its
// conditions (operating_conditions.h); FitConditions fits Jo_ref, Jph_ref,
// Rs, Rsh_ref and n (and, when asked, α_Jsc and Eg_ref; dEg/dT stays the
// given one) to all curves at once by least squares on the exact current
// (exact_solution.h, module_layout.h for a module's curves).
//
// Weights: every curve's residuals are divided by its own current scale,
// the largest |I| among its points (about its Isc), so curves at low and
// high irradiance count alike and the noise is taken as a common fraction
// of each curve's current. The standard errors are the linearised ones of
// that weighted problem, s²·(JᵀJ)⁻¹ with s² the weighted residuals' mean
// square over N − p.
//
// Disagreeing curves: a curve whose weighted RMS exceeds
// kConditionsFlagFactor times the median of the curves' weighted RMS (and
// 1e-9 of its current scale) is flagged and left out (a drifting sweep, a
// wrong temperature or irradiance); never half of the curves or more. The
// curves are judged first at the start (medians, which one curve cannot
// move), then again at the fit without the flagged ones, which is repeated
// when the verdict changed. Every curve's RMS (A) at the final parameters
// is reported, flagged or not.
//
// Start: each curve fitted alone (FitCell), its parameters translated back
// to the reference conditions, and the median of each taken; then
// Levenberg–Marquardt on ln Jo, ln Jph, Rs, ln Rsh, n (α_Jsc, Eg_ref).
//
// Failures (ok() false, reason in English naming the curve where there is
// one): no curve; a curve with G not finite and > 0 or T not finite and
// > 0, or with fewer than kMinFitPoints points or a non-finite value; S or
// the layout not usable; fewer points in all than parameters + 1; no curve
// that FitCell fits for a start; no convergence.
//
// Measured (bench/conditions_fit_validation.cpp, table in README): on
// seeded series of 12 curves at 100–1100 W/m² and 10–70 °C with noise of
// 0.1 % of each curve's Isc, every true parameter lies within 3 standard
// errors in at least 95 % of the series, and a curve measured 15 K warmer
// than its stated T is flagged. Tested in tests/conditions_fit_test.cpp.
// CPU time: see README, Speed (bench/conditions_bench.cpp,
// BM_FitConditions).
#pragma once

#include <array>
#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/fit.h"
#include "orvane/module_layout.h"
#include "orvane/operating_conditions.h"

namespace orvane {

// One measured curve and its conditions.
struct ConditionsCurve {
  double G = kReferenceIrradiance;    // W/m², > 0
  double T = kReferenceTemperature;   // K, > 0
  std::vector<MeasuredPoint> points;  // the module's V (V) and I (A, into the cell)
};

struct ConditionsKnown {
  double S = 0;                           // cm², of one cell
  ModuleLayout layout{};                  // the curves' module
  double alphaJsc = 0;                    // A/cm²/K: the start, or the value when held
  double EgRef = kDefaultMaterial.EgRef;  // eV: likewise
  double dEgdT = kDefaultMaterial.dEgdT;  // 1/K, always held
  bool fitAlpha = false;                  // fit α_Jsc too
  bool fitEg = false;                     // fit Eg_ref too
};

// The parameters FitConditions reports, in the order of its standard
// errors.
inline constexpr std::array<std::string_view, 7> kConditionsParameterNames = {
    "Jo", "Jph", "Rs", "Rsh", "n", "alpha_Jsc", "Eg_ref"};

// A curve whose weighted RMS exceeds this factor times the median is
// flagged.
inline constexpr double kConditionsFlagFactor = 4;

struct ConditionsFitResult {
  std::string reason;       // empty on success
  ReferenceCell reference;  // cell.T = T_ref
  // Standard errors of Jo, Jph, Rs, Rsh, n, alpha_Jsc, Eg_ref (units of
  // each; 0 for a held one, +infinity where the data do not determine it).
  std::array<double, 7> standardError{};
  std::vector<double> curveRms;  // A, each curve's RMS residual at the result
  std::vector<bool> flagged;     // the curves left out as disagreeing
  double weightedRms = 0;        // RMS of the weighted residuals of the kept curves
  std::size_t points = 0;        // points of the kept curves
  int iterations = 0;

  bool ok() const noexcept { return reason.empty(); }
};

ConditionsFitResult FitConditions(std::span<const ConditionsCurve> curves,
                                  const ConditionsKnown& known,
                                  const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane

// Fitting the single-diode model to a measured I-V curve: the five cell
// parameters Jo, Jph, Rs, Rsh and n from measured (V, I) points, for a known
// area S and temperature T, with their standard errors.
//
// Model, units and sign convention are those of exact_solution.h: I in A,
// positive into the cell, so the points of an illuminated cell between short
// and open circuit have V >= 0 and I < 0 (the command-line tool's
// convention).
//
// Method: least squares on the exact model. The model current at each
// measured voltage is ExactCurrent (no overflow in any regime), its
// derivatives follow from the implicit equation, and the positive
// parameters are solved in log form (ln Jo, ln Jph, ln Rs, ln Rsh, ln n),
// which keeps them positive and their steps relative. The minimiser is
// Eigen's Levenberg–Marquardt (unsupported/Eigen/LevenbergMarquardt, the
// MINPACK algorithm with trust-region scaling): header-only, so it builds
// unchanged for x86-64, arm64 and WebAssembly, and it needs no more than a
// residual vector and its Jacobian for a five-parameter problem. (Ceres
// would bring a shared library, glog and gflags to every platform for no
// gain at this size.) The start comes from the curve's own features: the
// short-circuit slope for Rsh, the open-circuit slope for Rs and n, the
// current at V = 0 for Jph and the open-circuit voltage for Jo; a few
// deterministic restarts over the ideality factor and the series resistance
// follow, and the start with the smallest sum of squares wins.
//
// Standard errors: from the Jacobian J (in log form) at the optimum,
// cov = s²·(JᵀJ)⁻¹ with s² = Σr²/(m − k) for m points and k fitted
// parameters, mapped to each parameter's own unit by its value
// (SE(p) = p·SE(ln p)). They are the usual linearised errors for
// independent, equal-variance noise in the current.
//
// Failures are results, not exceptions: FitResult::failure and an English
// reason. Nothing is thrown but std::bad_alloc. No returned number is NaN.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/cell_model.h"

namespace orvane {

// The fitted parameters, in this order throughout.
enum class FitParameter : std::size_t { Jo, Jph, Rs, Rsh, n };
inline constexpr std::size_t kFitParameterCount = 5;
// Their names, as the input names of cell_inputs.h.
inline constexpr std::array<std::string_view, kFitParameterCount> kFitParameterNames = {
    "Jo", "Jph", "Rs", "Rsh", "n"};
// Their members in CellParameters.
inline constexpr std::array<double CellParameters::*, kFitParameterCount> kFitParameterMembers = {
    &CellParameters::Jo, &CellParameters::Jph, &CellParameters::Rs, &CellParameters::Rsh,
    &CellParameters::n};

// One measured point: terminal voltage (V) and current (A, into the cell).
struct MeasuredPoint {
  double V = 0;
  double I = 0;
};

// What is known of the cell: S and T always; any of the five may be held at
// a given value instead of fitted (finite and > 0; Rs may also be 0).
struct FitKnown {
  double S = 0;  // cm²
  double T = 0;  // K
  std::array<std::optional<double>, kFitParameterCount> held{};
};

enum class FitFailure {
  None,
  InvalidKnown,           // S, T or a held value not finite and > 0
  TooFewPoints,           // fewer than 6 points, or fewer than the free parameters + 1
  NonFiniteData,          // a V or I that is NaN or infinite
  NoIlluminatedQuadrant,  // no point with V > 0 and I < 0: a dark curve
  NoConvergence,          // no start reached a minimum within the iteration limit
};

struct FitResult {
  FitFailure failure = FitFailure::None;
  std::string reason;  // English, empty on success

  // On success: the fitted cell (S, T and the held values as given).
  CellParameters cell;
  // true for the parameters that were fitted, false for the held ones.
  std::array<bool, kFitParameterCount> fitted{};
  // Standard error of each parameter in its own unit; 0 for a held one;
  // +infinity where the data do not determine the parameter at all.
  std::array<double, kFitParameterCount> standardError{};
  // Measured minus model current at each point, in input order (A).
  std::vector<double> residuals;
  double rmsResidual = 0;  // A
  double maxResidual = 0;  // A, largest |residual|
  int iterations = 0;      // Levenberg–Marquardt iterations of the winning start
  int starts = 0;          // starts tried

  bool ok() const noexcept { return failure == FitFailure::None; }
};

// The least fitted points: at least this many, and more than the number of
// free parameters.
inline constexpr std::size_t kMinFitPoints = 6;

// Fits the free parameters to the points (any order, any voltage range).
FitResult FitCell(std::span<const MeasuredPoint> points, const FitKnown& known);

}  // namespace orvane

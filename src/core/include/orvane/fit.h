// Fitting the single-diode model to a measured I-V curve: the five cell
// parameters Jo, Jph, Rs, Rsh and n from measured (V, I) points, for a known
// area S and temperature T, with their standard errors.
//
// Model, units and sign convention are those of exact_solution.h: I in A,
// positive into the cell, so the points of an illuminated cell between short
// and open circuit have V >= 0 and I < 0 (the command-line tool's
// convention).
//
// Method: least squares on the exact model, with equal weights (noise of
// the same size on every current) unless chosen otherwise (below). The model current at each
// measured voltage is ExactCurrent (no overflow in any regime), its derivatives follow from the
// implicit equation, and the positive parameters are solved in log form, which keeps them positive
// and their steps relative; Jo is taken relative to the curve's own open-circuit voltage, which
// removes its near-collinearity with n. The minimiser is Levenberg–Marquardt
// with MINPACK's trust region (src/core/fit/levenberg_marquardt.h: lmder's
// column-pivoting QR of the Jacobian, its step bound, acceptance ratio and
// ftol/xtol tests, written for a few parameters with every buffer made
// once): header-only, so it builds unchanged for x86-64, arm64 and
// WebAssembly, and a residual vector with its Jacobian is all it needs for
// a five-parameter problem. (Ceres would bring a shared library, glog and
// gflags to every platform for no gain at this size.)
//
// Starts come from the curve's own features: the current at V = 0 (Jph),
// the slope on the flat part near short circuit (Rsh, or Rs where a series
// resistance sets that slope), the slope at open circuit (Rs once the
// diode's n·Vt/Isc is taken off) and the open-circuit voltage (Jo); a
// curve that stops before open circuit gives Jo from its last point and the
// diode current there (what the current rises above the short-circuit
// line), not from a zero crossing it does not have. A fixed
// grid over n (1, 1.5, 2, 3), the share of Rs in the open-circuit slope and
// the two readings of the short-circuit slope gives 32 starts, ranked by
// their sums of squares on every third point. Up to six
// more come from variable projection, for a curve that stops short of open
// circuit from the outset, and for one that crosses zero only where the two
// best feature starts of each reading leave no minimum, a poor fit, or an
// RMS between the rounding level 1e-9 and 1e-6 of Isc (a noise-free curve
// not yet at its optimum; the search then starts over with every start), so
// that an ordinary measured curve is spared their cost: with the measured
// current put into
// the diode's voltage Vd = V − I·Rs, the model is linear in S·Jo, 1/Rsh and
// S·Jph for a given Rs and n, a three-column least-squares problem (kept
// non-negative by its active sets, each residual weighted by 1 − Rs·dI/dV,
// the curve's own slope, so that it counts as the explicit one would); its
// residual vanishes at the true cell of a noise-free curve however little
// of the knee the curve shows. A grid over Rs (with 0, and just below the
// steepest slope's 1/(dI/dV), where a series-limited curve's Rs lies) and n,
// then Nelder–Mead and Gauss–Newton on Rs and n from the grid's best local
// minima and from the Rs and n of the best feature start of each reading,
// give the cells the minimiser then polishes. Where the search leaves a fit
// between the rounding residual of its own stop (2^-40 of Isc per point,
// far below the warnings' 1e-9) and 1e-6 of Isc (a curve that barely
// separates Rs and n, as a series-limited cell's nearly straight curve
// short of Voc, stops it in a valley flat along n and curved), the valley
// is walked along n: at each n of a grid (0.5 to 10, a factor 1.15 apart)
// Gauss–Newton over Rs alone, each Rs carried on from its neighbour's (and
// in steps of 0.5 % within 5 % of the n the search stopped at, where a
// deeper minimum can lie on another branch of Rs), then
// a golden-section search in n around the lowest and Gauss–Newton on both,
// and that cell refined too. The two best starts
// of each kind by their sum of squares are refined, best first, and the
// smallest sum of squares wins (a start that meets the points to the
// rounding level of their currents ends the search, and so does a second
// start that reaches a minimum an earlier one reached: every coordinate
// within 1e-3, or the same sum of squares to 1e-9 with only Rs or Rsh apart,
// both at their edge); a start that ran out
// of steps below the best minimum goes on for up to 600 more evaluations.
// A start has converged when the minimiser's own tests hold, or when 20 iterations lowered
// chi-square by less than 0.01 (a parameter the curve does not determine creeps towards 0 or
// infinity: it stops there with a large or infinite standard error). The winner is refined once
// more in the coordinates Jph, Rs, 1/Rsh and n themselves, in which the edges Rs = 0 and Rsh = ∞
// are ordinary points where the logs made them infinitely far and flat. A curve of more than 256
// points has its starts searched on 256 of them spread evenly along the
// voltage, and only the winner is refined on every point, so the fit's time
// grows no faster than the points.
//
// The search before that last refinement (the starts' sums of squares and
// their refinement, the projection's cells, the walk, the longer runs
// below; not a long curve's refinement on every point) evaluates the model in
// double precision: the exact solution's own form, the current taken
// relative to open circuit, without its extended arithmetic, each point's
// root by Halley's method from the one found there at the last evaluation
// (e^y − 1 from exp beyond |y| >= 1, within an ulp of expm1's).
// It differs from ExactCurrent by at most 1e-14 of Isc plus 3e-14 of the
// current itself (mostly the rounding of V − Voc in double), under a
// hundredth of a noise-free fit's rounding level; where open circuit lies
// beyond e^700 (x = Voc/(n·Vt) > 700, solved in logs where the exact
// solver has the cell too: a Jo near the bottom of a double's range) by up
// to x·2^-52 of Isc more
// (FitSearchCurrent.WithinRoundingOfTheExactCurrent).
// The refinement in the natural coordinates runs on the exact current
// (where it is not taken, the search's minimum is refined once more on the
// exact current in its own coordinates), and everything the fit reports
// comes from the exact current: the cell, residuals, RMS, noise estimate,
// the three kinds of standard errors (from one Jacobian at the optimum) and
// the warnings' figures. Only the refit on the generating quadrant for the
// shift warning (below) moves on the double-precision current; its errors
// and the shift are taken on the exact one.
//
// Success means a fit: where the winner's RMS residual exceeds
// kPoorFitFactor (below) times the noise the points show (FitResult::
// noiseEstimate), the other starts of the grid are refined too, then the
// best cell with Rs on a ladder of fractions of n·Vt/Isc (a curve that
// barely reaches the knee can hold the minimiser at the edge Rs = 0), then
// the best goes on without the stagnation stop. Still above it, the fit
// fails with NoConvergence and the best RMS reached where the minimiser ran
// out of evaluations, and succeeds with a PoorFit warning where it ended on
// a minimum (the model cannot follow the points: held values, the wrong
// sign, the wrong model). Currents beyond 2^±64 A are fitted divided by a
// power of two near their size and the result is taken back, so the RMS and
// the errors scale with the data.
//
// Standard errors: cov = s²·(JᵀJ)⁻¹ with s² = Σr²/(m − k) for m points and
// k fitted parameters (s at least the rounding level 1e-9 of Isc: a
// noise-free curve's residuals end wherever the search stopped below it, so
// its errors are those of a curve whose noise is the rounding level, and
// what the curve does not determine at that level gets an infinite or a
// large error rather than a last digit's), J the Jacobian at the optimum in the coordinates in
// which the current is nearest to linear and which stay regular at the
// edges of the parameters' ranges: ln Jo, Jph, Rs, G = 1/Rsh and n. Each is
// given in its parameter's own unit by the delta method (SE(Jo) =
// Jo·SE(ln Jo), SE(Rsh) = Rsh²·SE(G)). These are the usual linearised
// errors for independent, equal-variance noise in the current. For Jo and
// Rsh the linear interval θ ± 3·SE holds only while it stays clear of zero:
// where SE reaches a third of the value, 1/Rsh = 0 lies within 3 SE of G
// (the curve bounds Rsh from below only), or Jo is loose by a factor e or more
// either way and θ + 3·SE falls short of the true upper end. There the
// parameter counts as undetermined and its SE is +infinity.
//
// Validation (bench/fit_validation.cpp, 1,000 seeded curves over Rs
// 1e-3..1e3 Ω, Rsh 10..1e7 Ω, n 1..2, Jo 1e-15..1e-6, Jph 1e-3..0.05 A/cm²,
// S 0.1..200 cm², T 250..350 K, 100 points from −0.2 V to past Voc, noise
// 0.1 % of Isc): all five true parameters within θ ± 3·SE in about 96 % of
// the curves, each one in 97.5 % or more; no NaN, no failure of a noisy
// fit; noise-free curves give back to 1e-6 every parameter the curve
// determines, that is whose error expected at the true cell
// (ExpectedStandardErrors) is below 5 % of it. Which parameters a curve
// does not determine: Rsh when the shunt current stays below the noise
// (large Rsh), Rs when Rs·Isc is far below n·Vt, and Jo, n and Jph when the
// curve never reaches the diode's knee (a shunt- or series-limited straight
// line). Noise-free curves that stop at 0.5 or 0.7 of Voc reach the
// optimum (RMS within 1e-9 of Isc) for every one of the same cells, with
// all five true parameters within θ ± 3·SE (an infinite SE for what the
// curve does not determine) in every one
// (FitSoundness.CurvesShortOfVocReachTheOptimum); with 0.01 % noise no fit
// ends above 1.5 times the true cell's RMS (FitSoundness.SuccessMeansAFit).
// CPU time: see README, Speed (bench/fit_bench.cpp).
//
// Choices (FitOptions; none of them by default, which is the fit above):
// - A voltage window: only the points with FROM <= V <= TO are fitted, or
//   with `quadrant` only those of the generating quadrant, 0 <= V <= Voc
//   (Voc: where the curve's current crosses zero, read off the points). The
//   residuals still cover every point.
// - Per-point weights: the standard deviation of each current (A); each
//   residual counts divided by it. The standard errors keep the form
//   s²·(JᵀWJ)⁻¹ with s² the weighted residual variance, so only the
//   ratios of the deviations matter.
// - A robust loss (soft-l1 or Huber) by iteratively reweighted least
//   squares from the least-squares optimum: the scale is σ̂ = 1.4826 times
//   the median absolute deviation of the residuals, recomputed at every
//   round; a point with |r| = z·c, c = 1.345·σ̂, weighs 1/√(1 + z²)
//   (soft-l1) or min(1, 1/z) (Huber). The points whose residual lies
//   beyond 3σ̂ in the last round are reported as down-weighted. The
//   standard errors are those of the last weighted least-squares problem.
//
// Standard errors for correlated residuals: the white-noise errors above
// assume independent residuals; model error (a second diode, drifting
// light) leaves residuals that follow each other along the sweep. Next to
// them comes a second set, for each parameter the larger of two:
// - the AR(1) effective sample size: with ρ the lag-1 autocorrelation of
//   the (weighted) residuals of the fitted points in voltage order,
//   corrected for the estimate's bias of m points (ρ + (1 + 3ρ)/m,
//   Marriott and Pope) and clipped at >= 0, the covariance is inflated by
//   (1 + ρ)/(1 − ρ), at most by the number of fitted points (one effective
//   point), so each error grows by errorInflation, that factor's root;
// - the bias-reduced block sandwich (Bell and McCaffrey's cluster-robust
//   "CR2" covariance, the clusters being min(10, m/k) blocks of
//   consecutive points in voltage order, k free parameters): how far the
//   optimum depends on each stretch of the sweep, which catches the
//   smooth bends of model error that a lag-1 figure underrates.
// On white noise both are near the white-noise errors (the validation run
// prints the ratio: median 1.04). bench/fit_validation.cpp measures that
// they cover the shift between a fit on all points and one on the
// generating quadrant for curves with model error (README, "The fit").
//
// Warnings (FitResult::warnings; the fit still succeeds), each with its
// figure: residuals with structure (|ρ| beyond 3/√m, what white noise of m
// points stays within at 3σ);
// current falling with voltage in the generating quadrant by more than 8
// times the point-to-point noise (σ from the median absolute second
// difference): drifting light or hysteresis; a fitted n outside 0.8–3; an
// RMS residual above 1 % of Isc; a poor fit (above); and, where points beyond Voc or in
// reverse bias were fitted, a parameter moved by more than 3 white-noise
// standard errors (those of the quadrant's own fit) when the fit is
// repeated, from the optimum, on the generating quadrant alone (neither
// this nor the structure for residuals below 1e-9 of Isc: a noise-free
// curve).
//
// Failures are results, not exceptions: FitResult::failure and an English
// reason. Nothing is thrown but std::bad_alloc. No returned number is NaN.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/cell_model.h"
#include "orvane/module_layout.h"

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
//
// A module (module_layout.h): the points are the module's, V = Ns·V_cell and
// I = Np·I_cell. The fit runs on the cell's points (V/Ns, I/Np), so the
// parameters and their standard errors are those of one cell (S its area);
// the residuals, their rms and largest size are the module's (Np times the
// cell's). Ns = Np = 1, the default, is the single cell, bit for bit. A
// layout outside the rule fails with InvalidKnown.
struct FitKnown {
  double S = 0;  // cm², of one cell
  double T = 0;  // K
  std::array<std::optional<double>, kFitParameterCount> held{};
  ModuleLayout layout{};
};

enum class FitFailure {
  None,
  InvalidKnown,           // S, T or a held value not finite and > 0, or a bad layout
  TooFewPoints,           // fewer than 6 points, or fewer than the free parameters + 1
  NonFiniteData,          // a V or I that is NaN or infinite
  NoIlluminatedQuadrant,  // no point with V > 0 and I < 0: a dark curve
  NoConvergence,          // no start reached a minimum within the iteration limit, or the
                          // best ran out of evaluations above kPoorFitFactor × the noise
                          // (the reason states the RMS it reached)
  InvalidOptions,         // a window or a sigma that cannot be used
  Cancelled,              // the caller's cancel flag was raised
};

// How much each residual counts.
enum class FitLoss {
  Linear,  // least squares
  SoftL1,  // 2·(√(1 + z²) − 1): smooth, linear in |z| far out
  Huber,   // quadratic within c, linear beyond
};

// The fit's choices; the default is the plain least-squares fit of every
// point.
struct FitOptions {
  // Fit only the points with from <= V <= to (V); both finite, from < to.
  std::optional<double> from, to;
  // Fit only the generating quadrant, 0 <= V <= Voc (within from..to when
  // those are given too).
  bool quadrant = false;
  FitLoss loss = FitLoss::Linear;
  // Empty, or one standard deviation of the current per point (A, finite
  // and > 0), in the points' order.
  std::vector<double> sigma;
};

// What a warning is about.
enum class FitWarningCode {
  ResidualStructure,  // figure: the lag-1 autocorrelation; limit: 3/√m
  CurrentFalls,       // figure: the largest fall (A); limit: the noise (A); from, to (V)
  IdealityRange,      // figure: n; limit: 3 (or 0.8 when below)
  LargeResidual,      // figure: RMS / Isc; limit: 0.01
  WindowShift,        // figure: the largest shift in SE; limit: 3; parameter
  SignFlipped,        // the reader negated the currents (SignFlipWarning, measured_curve.h)
  PoorFit,            // figure: RMS / the noise estimate; limit: kPoorFitFactor (below)
};
// "residual_structure", "current_falls", "ideality_range", "large_residual",
// "window_shift", "sign_flipped", "poor_fit".
std::string_view FitWarningName(FitWarningCode code) noexcept;

// A sign that the fit is not to be trusted as it stands.
struct FitWarning {
  FitWarningCode code = FitWarningCode::ResidualStructure;
  std::string message;  // English, with its figures
  double figure = 0;
  double limit = 0;
  double from = 0, to = 0;      // CurrentFalls: the voltages of the fall
  FitParameter parameter = {};  // WindowShift: the parameter moved most
  double ofIsc = 0;             // PoorFit: the RMS residual / Isc
};

struct FitResult {
  FitFailure failure = FitFailure::None;
  std::string reason;  // English, empty on success

  // On success: the fitted cell, one cell of a module (S, T and the held
  // values as given).
  CellParameters cell;
  // true for the parameters that were fitted, false for the held ones.
  std::array<bool, kFitParameterCount> fitted{};
  // Standard error of each parameter in its own unit (see above); 0 for a
  // held one; +infinity where the data do not determine the parameter (for
  // Jo and Rsh also where it would reach a third of the value).
  std::array<double, kFitParameterCount> standardError{};
  // Measured minus model current at each point, in input order (A; the
  // module's current for a module). For points outside the voltage window,
  // against the fitted cell too (+infinity where it has no exact current
  // there).
  std::vector<double> residuals;
  double rmsResidual = 0;  // A, over the fitted points
  // The noise of the fitted points (A): read off the second differences of
  // their residuals along the voltage, √(mean (Δ²r)²/6), at least 1e-9 of
  // Isc (the rounding level of a noise-free curve); +infinity only where it
  // exceeds a double. A successful fit has
  // rmsResidual <= kPoorFitFactor × this, or carries a PoorFit warning.
  double noiseEstimate = 0;
  double maxResidual = 0;        // A, largest |residual| of a fitted point
  std::size_t fittedPoints = 0;  // the points within the window
  // Standard errors that allow for correlated residuals (the larger of the
  // AR(1) and the block sandwich's, above), in the same units, 0 and
  // +infinity as standardError.
  std::array<double, kFitParameterCount> correlatedStandardError{};
  double autocorrelation = 0;  // lag-1 of the residuals in voltage order
  double errorInflation = 1;   // the AR(1) factor alone: √((1 + ρ)/(1 − ρ))
  // With a robust loss: the scale c (A) and the points down-weighted, those
  // beyond 3σ̂ (0-based, input order, ascending); 0 and none otherwise.
  double robustScale = 0;
  std::vector<std::size_t> downWeighted;
  std::vector<FitWarning> warnings;
  int iterations = 0;  // Levenberg–Marquardt iterations of the winning start
  int starts = 0;      // starts tried

  bool ok() const noexcept { return failure == FitFailure::None; }
};

// A successful fit leaves at most this many times the noise the points
// show (FitResult::noiseEstimate) as its RMS residual: the fit reached the
// optimum the points allow. Beyond it, where the minimiser ended on a
// minimum from which no start does better (the model cannot follow the
// points: held values, the wrong sign, the wrong model), the fit succeeds
// with a PoorFit warning; where it ran out of evaluations, it fails with
// NoConvergence and the best RMS it reached.
inline constexpr double kPoorFitFactor = 1.5;

// The least fitted points: at least this many, and more than the number of
// free parameters.
inline constexpr std::size_t kMinFitPoints = 6;

// Fits the free parameters to the points (any order, any voltage range).
// When `cancel` is given and raised (from any thread), the fit stops at its
// next evaluation of the curve and returns FitFailure::Cancelled; for a
// curve of a few hundred points a whole fit takes milliseconds, for hundreds
// of thousands of points seconds.
FitResult FitCell(std::span<const MeasuredPoint> points, const FitKnown& known,
                  const std::atomic<bool>* cancel = nullptr);
// The same with choices. The window applies before the checks of the
// number of points and of the illuminated quadrant (a window left with too
// few is TooFewPoints); a sigma of another length or not finite and > 0,
// or an empty or non-finite window, is InvalidOptions.
FitResult FitCell(std::span<const MeasuredPoint> points, const FitKnown& known,
                  const FitOptions& options, const std::atomic<bool>* cancel = nullptr);

// The standard errors a fit would report at `cell` for currents measured at
// `voltages` with independent noise of standard deviation `noise` (A), the
// parameters marked in `fitted` being fitted and the others held (0 for
// those): the linearised errors of FitCell from the Jacobian at the cell
// itself, with the same +infinity for an undetermined parameter. It says
// which parameters such a measurement determines, and how well, before any
// fit: the validation takes a parameter as determined by a curve where
// this gives a relative error below 5 %. +infinity for every fitted
// parameter where there are no voltages or the cell lies outside the exact
// solution's domain.
std::array<double, kFitParameterCount> ExpectedStandardErrors(
    const CellParameters& cell, std::span<const double> voltages, double noise,
    const std::array<bool, kFitParameterCount>& fitted = {true, true, true, true, true});

}  // namespace orvane

/*
 * Walks the voltage grid and looks, at each voltage, for a trial current whose residual is within
 * tolerance. Accepted points go to the view and to the figures, which are finished only after the
 * whole grid has been visited. Both solver kinds start from the same first current. Cancellation
 * becomes a return value; other exceptions pass to the caller.
 */
#include "orvane/sweep.h"
#include "orvane/voltage_grid.h"

#include <cmath>

#include "orvane/figures.h"
#include "sweep/checked_math.h"
#include "sweep/fast_solver.h"
#include "sweep/sweep_cancel.h"

namespace orvane {
namespace {

// I_start = −(Jph·S + 0.01), the first trial current of every voltage.
// Throws EOverflow when Jph·S overflows.
double FirstTrialCurrent(const CellParameters& p) {
  return -fp::Add(fp::Mul(p.Jph, p.S), 0.01);
}

}  // namespace

bool IsNoiseDominated(const CellParameters& p) noexcept {
  constexpr double kNoiseLimit = 1e8;                 // A
  const double span = std::fabs(p.Jph * p.S) + 0.02;  // |I| over the scan, at most
  const double shunt = (kVoltageLimit + std::fabs(p.Rs) * span) / std::fabs(p.Rsh);
  // The comparisons are negated so that a NaN also counts as noise: with Rsh = 0 the quotient is
  // infinite or NaN, and the result is true.
  return !(std::fabs(p.Jo * p.S) <= kNoiseLimit) || !(shunt <= kNoiseLimit);
}

std::optional<double> ScanCurrent(const CellParameters& p, double V, double iStart,
                                  SweepStats& stats, const std::atomic<bool>* cancel) {
  // Polling the flag costs nothing measurable every 2^16 evaluations and
  // keeps a cancelled scan from running on for seconds.
  constexpr std::uint64_t kPollMask = (1u << 16) - 1;
  std::uint64_t evaluations = 0;
  for (double I = iStart; I < kCurrentLimit;) {
    if ((evaluations & kPollMask) == kPollMask && IsCancelled(cancel)) {
      stats.evaluations += evaluations;
      throw Cancelled{};
    }
    // Counted before the call, so an evaluation that throws is included. Every exit adds the local
    // count to stats.
    ++evaluations;
    double r;
    try {
      r = ResidualCurrent(p, V, I);
    } catch (...) {
      stats.evaluations += evaluations;
      throw;
    }
    if (std::fabs(r) <= kTolerance) {
      stats.evaluations += evaluations;
      return I;
    }
    const double next = I + kCurrentStep;
    // Without this test the loop would retry the same current forever.
    if (next == I) {  // beyond 2^28 A the step no longer moves the current
      stats.evaluations += evaluations;
      throw EScanStalled();
    }
    I = next;
  }
  stats.evaluations += evaluations;
  return std::nullopt;
}

SweepEnd RunSweep(const CellParameters& p, ISweepView& view, const SweepOptions& options) {
  SweepStats localStats;
  SweepStats& stats = options.stats != nullptr ? *options.stats : localStats;

  // A cancelled sweep returns before Finish, keeping the points already sent to the view.
  SweepFigures figures(p.S, view);
  const double iStart = FirstTrialCurrent(p);
  FastCurrentSolver fast(p, iStart);
  try {
    for (const double V : SweepVoltages()) {
      if (IsCancelled(options.cancel)) return SweepEnd::Cancelled;
      // Progress is in thousandths above −0.2, so V = 0 gives 200.
      view.SetProgress(static_cast<int>((V + 0.2) * 1000));
      std::optional<double> I;
      if (options.solver == SolverKind::Fast) {
        I = fast.Solve(V, stats, options.cancel);
      } else {
        // A scan chosen through the options counts as a fallback voltage too.
        ++stats.fallbackVoltages;
        I = ScanCurrent(p, V, iStart, stats, options.cancel);
      }
      // A voltage with no accepted current leaves a gap in the curve and does not end the sweep.
      if (I) {
        view.AddCurvePoint(V, *I);
        figures.AddPoint(V, *I);
      }
    }
  } catch (const Cancelled&) {
    return SweepEnd::Cancelled;
  }
  figures.Finish();
  return SweepEnd::Finished;
}

}  // namespace orvane

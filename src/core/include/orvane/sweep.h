// The voltage sweep: 100 grid voltages from −0.2 V in steps of 0.01 V, and
// at each the cell current found by an upward scan of trial currents.
//
// Units: volts and amperes; currents positive into the cell.
//
// Exactness: the grid is built by repeated double addition of 0.01 to −0.2
// (never by multiplying a step count), so the 21st voltage is
// 3.122502256758253e-17 and the last 0.7900000000000006. The trial currents
// of every voltage are I_start = −(Jph·S + 0.01), I_start + 2e-8, … by
// repeated double addition. The accepted current is the first trial current
// below 0.01 whose residual (cell_model.h) satisfies |r| ≤ 5e-7: where the
// residual's slope is near 1 it lies about 5e-7 A below the root, and where
// it exceeds 50 the scan can step over the window, leaving the voltage
// without a point. The progress position is trunc((V + 0.2)·1000) in
// double: 0, 10, …, 990.
//
// Faults: those of ResidualCurrent and of SweepFigures, EOverflow when
// Jph·S overflows in I_start, and EScanStalled where the scan can no longer
// move (a trial current beyond 2^28 A in magnitude, which adding 2e-8 leaves
// unchanged); each ends the sweep at the operation that causes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "orvane/cell_model.h"
#include "orvane/sweep_view.h"

namespace orvane {

inline constexpr double kFirstVoltage = -0.2;
inline constexpr double kVoltageStep = 0.01;
inline constexpr double kVoltageLimit = 0.8;
inline constexpr double kCurrentStep = 2e-8;
inline constexpr double kCurrentLimit = 0.01;
inline constexpr double kTolerance = 5e-7;

// How the current at each voltage is found. Both give the same points, the
// same figures and the same fault at the same voltage, bit for bit.
enum class SolverKind {
  Fast,  // searches the trial-current lattice; falls back to Scan per voltage
  Scan,  // the literal upward scan, one residual per trial current
};

// The most residual evaluations a sweep with SolverKind::Fast makes for a
// cell with finite parameters that is not noise-dominated (below): the
// search settles each voltage with a few hundred, and a few thousand where
// the residual lingers near the acceptance window. The sweep fuzz targets
// hold every sweep they try to it; the literal scan needs up to
// (Jph·S + 0.02)/2e-8 per voltage, 58 million for the default cell.
inline constexpr std::uint64_t kFastSweepEvaluationBudget = 1'000'000;

// Whether the residual's own rounding can exceed the acceptance window:
// |Jo·S| above 1e8 A (where the exponential is close to 1, one ulp of it
// moves (Jo·S)·(exp − 1) by more than 5e-7 A) or a shunt current |V − Rs·I|/|Rsh|
// that can exceed 1e8 A over the scan. Which trial current the scan accepts
// then hangs on the last bits of each exponential and quotient, and the
// search must evaluate such currents one by one: the budget does not apply,
// and such a sweep may take as long as the literal scan (the answer is still
// the scan's, bit for bit; SweepOptions::cancel stops it). No cell of physical size
// comes near: 0.05 A/cm² over a square metre is 500 A.
bool IsNoiseDominated(const CellParameters& p) noexcept;

struct SweepStats {
  std::uint64_t evaluations = 0;       // residual evaluations
  std::uint64_t fallbackVoltages = 0;  // voltages solved by the literal scan
};

struct SweepOptions {
  SolverKind solver = SolverKind::Fast;
  // When set and raised, the sweep stops before the next grid voltage (and
  // within a long scan) and RunSweep returns SweepEnd::Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // When set, receives the counts of this sweep (added to what it holds).
  SweepStats* stats = nullptr;
};

enum class SweepEnd { Finished, Cancelled };

// The literal scan at one voltage: trial currents I_start, I_start + 2e-8, …
// (each by double addition) while below 0.01; the first with |r| ≤ 5e-7 is
// accepted. nullopt when none is. Throws the residual's faults, and
// EScanStalled at a rejected trial current that the addition of 2e-8 leaves
// unchanged (the literal loop would repeat it for ever). Counts each
// evaluation in stats.evaluations.
std::optional<double> ScanCurrent(const CellParameters& p, double V, double iStart,
                                  SweepStats& stats, const std::atomic<bool>* cancel = nullptr);

// Runs one sweep with p, reporting to view: SetProgress(trunc((V + 0.2)·1000))
// at each grid voltage, AddCurvePoint and the figures (SweepFigures) at each
// solved point, and the fill factor after the last voltage. A fault ends the
// sweep by exception at the operation that caused it; what was reported
// before stays reported.
SweepEnd RunSweep(const CellParameters& p, ISweepView& view, const SweepOptions& options = {});

}  // namespace orvane

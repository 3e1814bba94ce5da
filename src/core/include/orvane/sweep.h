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
// Faults: those of ResidualCurrent and of SweepFigures, and EOverflow when
// Jph·S overflows in I_start; each ends the sweep at the operation that
// causes it.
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
// accepted. nullopt when none is. Throws the residual's faults. Counts each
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

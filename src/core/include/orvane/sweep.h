// The voltage sweep: 100 grid voltages from −0.2 V in steps of 0.01 V, and
// at each the cell current found by an upward scan of trial currents.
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

// I_start = −(Jph·S + 0.01), the first trial current of every voltage.
// Throws EOverflow when Jph·S overflows.
double FirstTrialCurrent(const TCellParameters& p);

// The literal scan at one voltage: trial currents I_start, I_start + 2e-8, …
// (each by double addition) while below 0.01; the first with |r| ≤ 5e-7 is
// accepted. nullopt when none is. Throws the residual's faults. Counts each
// evaluation in stats.evaluations.
std::optional<double> ScanCurrent(const TCellParameters& p, double V, double iStart,
                                  SweepStats& stats, const std::atomic<bool>* cancel = nullptr);

// Runs one sweep with p, reporting to view: SetProgress(trunc((V + 0.2)·1000))
// at each grid voltage, AddCurvePoint and the figures (TSweepFigures) at each
// solved point, and the fill factor after the last voltage. A fault ends the
// sweep by exception at the operation that caused it; what was reported
// before stays reported.
SweepEnd RunSweep(const TCellParameters& p, ISweepView& view, const SweepOptions& options = {});

}  // namespace orvane

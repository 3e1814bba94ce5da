// The fast current search behind SolverKind::Fast.
//
// Exactness contract: for every voltage, Solve gives what ScanCurrent gives
// with the same parameters and first trial current — the same accepted
// current bit for bit, or none — and where the literal scan faults, Solve
// throws the same exception kind (by running the literal scan, or by
// evaluating the very trial current at which the scan faults). Only the
// number of residual evaluations differs.
//
// How: the trial currents come from a TrialCurrentLattice, so the k-th one
// is known without k additions. Each step of the residual is a rounded
// operation that is monotone in its operands, and every operand is
// monotone in I whatever the signs of Rs, Rsh, Jo·S and n·T: V − Rs·I, the
// exponent, (V − Rs·I)/Rsh and g − Jph·S each run one way between the ends
// of a stretch of trial currents. Bounds on the residual over a stretch
// therefore follow from the stretch's two ends (StretchVerdict in the .cpp),
// with the one step that is not exactly monotone, glibc's exp (correct to
// within an ulp or so, not correctly rounded), replaced by a value below or
// above every exponential of the stretch, or taken exactly where the
// exponent is the same double at both ends. The search walks the stretches
// from the first trial current upward, depth first: a stretch whose bounds
// prove every current rejected and fault-free is passed over, any other is
// halved, and short ones are evaluated current by current exactly as the
// scan does. The first accepted or faulting current so found is the scan's.
// A sequence that stalls (beyond 2^28 A) ends, as the scan does, with
// EScanStalled once its last current is rejected. Only parameters the
// bounds cannot handle (non-finite ones, from library callers) or an
// unusually long lattice send a voltage to the literal scan (counted in
// SweepStats::fallbackVoltages).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "orvane/cell_model.h"
#include "orvane/sweep.h"
#include "sweep/residual_formula.h"
#include "sweep/trial_current_lattice.h"

namespace orvane {

// The residual's steps (residual_formula.h) without fault checks:
// DiodeExponent is step 1's x; ResidualWithExp runs all five with
// exponential(x) in place of CellExp(x). With CellExp its r equals
// ResidualCurrent(p, V, I) whenever that does not fault; with ExpBelow or
// ExpAbove it gives the bounds the search proves its conclusions with.
double DiodeExponent(const CellParameters& p, double V, double I) noexcept;
ResidualSteps ResidualWithExp(const CellParameters& p, double V, double I,
                              double (*exponential)(double) noexcept) noexcept;

// Bounds on CellExp over a stretch of exponents: ExpBelow(X) <= CellExp(x)
// for every x >= X, and ExpAbove(X) >= CellExp(x) for every x <= X. They
// hold for any exp within 2 ulp of the true value. Checked by
// tests/libm_exp_test.cpp against 2406 high-precision references over the
// exponents the solver evaluates (tools/exp_reference.py), with glibc 2.36 on
// x86-64 and on arm64 (under qemu): largest error 0.5 ulp on both. The C
// library of the WebAssembly module (emscripten's) is checked against the
// same references by tests/web/module.test.mjs (its libraryExp).
double ExpBelow(double X) noexcept;
double ExpAbove(double X) noexcept;

// Built once per sweep (the lattice is the only allocation); Solve
// allocates nothing.
class FastCurrentSolver {
 public:
  FastCurrentSolver(const CellParameters& p, double iStart);
  std::optional<double> Solve(double V, SweepStats& stats, const std::atomic<bool>* cancel);

 private:
  enum class Verdict { Undecided, Below, Above };
  Verdict StretchVerdict(double V, std::uint64_t a, std::uint64_t b) const;
  std::optional<double> Fallback(double V, SweepStats& stats, const std::atomic<bool>* cancel);

  const CellParameters& p_;
  double iStart_;
  TrialCurrentLattice lattice_;
  bool finite_;          // every parameter finite: the bounds apply
  bool productsFinite_;  // Jo·S, Jph·S and n·T·k finite, else every evaluation faults
};

}  // namespace orvane

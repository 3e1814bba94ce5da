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
// is known without k additions. Where every parameter makes the rounded
// residual non-decreasing in I (see ResidualIsMonotone in the .cpp), the
// first accepted current is the first index whose residual is >= −5e-7,
// found by bisection over the index. The only step that is not exactly
// monotone is the C library's exp (correct to within an ulp or so, not
// correctly rounded); the search therefore proves each conclusion with a
// bound that replaces the exponential by a value below (or above) every
// exponential on the stretch in question, and checks the same bounds for
// faults. Any conclusion it cannot prove sends the voltage to the literal
// scan (counted in SweepStats::fallbackVoltages).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "orvane/cell_model.h"
#include "orvane/sweep.h"
#include "trial_current_lattice.h"

namespace orvane {

// The residual's five steps with the value of the exponential supplied,
// in exactly the operations and order of ResidualCurrent, without fault
// checks. With c = CellExp(DiodeExponent(p, V, I)) its r equals
// ResidualCurrent(p, V, I) whenever that does not fault.
struct ResidualSteps {
  double diodeTerm;  // (Jo·S)·e
  double sum;        // (Jo·S)·e + h
  double r;          // I − sum
  bool Finite() const noexcept;
};
double DiodeExponent(const CellParameters& p, double V, double I) noexcept;
ResidualSteps ResidualWithExp(const CellParameters& p, double V, double I, double c) noexcept;

// Bounds on CellExp over a stretch of exponents: ExpBelow(X) <= CellExp(x)
// for every x >= X, and ExpAbove(X) >= CellExp(x) for every x <= X. They
// hold for any exp within 2^11 ulp of the true value. Checked by
// tests/libm_exp_test.cpp against 2406 high-precision references over the
// exponents the solver evaluates (tools/exp_reference.py), with glibc 2.36 on
// x86-64 and on arm64 (under qemu): largest error 0.5 ulp on both. Not yet
// checked: the C library of a WebAssembly toolchain.
double ExpBelow(double X) noexcept;
double ExpAbove(double X) noexcept;

// Built once per sweep (the lattice is the only allocation); Solve
// allocates nothing.
class FastCurrentSolver {
 public:
  FastCurrentSolver(const CellParameters& p, double iStart);
  std::optional<double> Solve(double V, SweepStats& stats, const std::atomic<bool>* cancel);

  const TrialCurrentLattice& Lattice() const noexcept { return lattice_; }

 private:
  enum class Verdict { Below, Accepted, Above, Fault };
  struct Probe {
    Verdict verdict;
    double r;
  };

  std::optional<double> Fallback(double V, SweepStats& stats, const std::atomic<bool>* cancel);
  Probe Evaluate(double V, std::uint64_t k, SweepStats& stats) const;
  bool RejectedThrough(double V, std::uint64_t k, SweepStats& stats) const;
  bool AboveFrom(double V, std::uint64_t k, SweepStats& stats) const;
  bool FaultFreeThrough(double V, std::uint64_t last, SweepStats& stats) const;

  const CellParameters& p_;
  double iStart_;
  TrialCurrentLattice lattice_;
  bool monotone_;  // the parameters make the rounded residual non-decreasing in I
};

}  // namespace orvane

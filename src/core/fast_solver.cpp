#include "fast_solver.h"

#include <cmath>
#include <limits>

#include "orvane/exceptions.h"
#include "sweep_cancel.h"

namespace orvane {
namespace {

// How far a bound may walk, one direct evaluation per step, before the
// voltage is left to the literal scan. A walk is needed only when a residual
// lies within the exponential's slack of the tolerance.
constexpr int kMaxWalk = 32;

// Relative slack of the exponential bounds: 2^-40 covers an exp that is off
// by up to 2^11 ulp (glibc's is within about half an ulp).
constexpr double kExpSlack = 0x1p-40;

// Whether the rounded residual is non-decreasing in I for these parameters,
// apart from the exponential itself, and free of faults that do not depend
// on I. Each step of ResidualCurrent is a rounded operation, and rounding to
// nearest is monotone, so with
//   Rs >= 0:       Rs·I rises with I, w = V − Rs·I falls;
//   (n·T)·k > 0:   the exponent x = (w·q)/((n·T)·k) falls;
//   Rsh > 0:       g = w/Rsh and h = g − Jph·S fall;
//   Jo·S >= 0:     (Jo·S)·(c − 1) falls whenever the exponential c falls;
// the sum falls and r = I − sum rises. All values finite, and the
// constant divisors non-zero, so the only faults left are overflows of
// quantities that are monotone in I (or bounded by the exponential bounds).
bool ResidualIsMonotone(const CellParameters& p) {
  for (double v : {p.S, p.Jo, p.Jph, p.Rs, p.Rsh, p.n, p.T})
    if (!std::isfinite(v)) return false;
  const double joS = p.Jo * p.S;
  const double jphS = p.Jph * p.S;
  const double nT = p.n * p.T;
  const double denominator = nT * kBoltzmann;
  return p.Rs >= 0 && p.Rsh > 0 && std::isfinite(joS) && joS >= 0 && std::isfinite(jphS) &&
         std::isfinite(nT) && std::isfinite(denominator) && denominator > 0;
}

}  // namespace

double DiodeExponent(const CellParameters& p, double V, double I) noexcept {
  using Formula = ResidualFormula<PlainOps>;
  return Formula::Exponent(p, Formula::DiodeVoltage(p, V, I));
}

ResidualSteps ResidualWithExp(const CellParameters& p, double V, double I,
                              double (*exponential)(double) noexcept) noexcept {
  return ResidualFormula<PlainOps>::Evaluate(p, V, I, exponential);
}

double ExpBelow(double X) noexcept {
  if (X >= kExpOverflowLimit) return std::numeric_limits<double>::infinity();
  if (X <= kExpUnderflowLimit) return 0.0;
  return CellExp(X) * (1 - kExpSlack);
}

double ExpAbove(double X) noexcept {
  if (X >= kExpOverflowLimit) return std::numeric_limits<double>::infinity();
  if (X <= kExpUnderflowLimit) return 0.0;
  // Below the overflow limit exp(X) < 0.9995·DBL_MAX, so this stays finite.
  return CellExp(X) * (1 + kExpSlack);
}

FastCurrentSolver::FastCurrentSolver(const CellParameters& p, double iStart)
    : p_(p),
      iStart_(iStart),
      lattice_(iStart, kCurrentStep, kCurrentLimit),
      monotone_(ResidualIsMonotone(p)) {}

std::optional<double> FastCurrentSolver::Fallback(double V, SweepStats& stats,
                                                  const std::atomic<bool>* cancel) {
  ++stats.fallbackVoltages;
  return ScanCurrent(p_, V, iStart_, stats, cancel);
}

FastCurrentSolver::Probe FastCurrentSolver::Evaluate(double V, std::uint64_t k,
                                                     SweepStats& stats) const {
  ++stats.evaluations;
  double r;
  try {
    r = ResidualCurrent(p_, V, lattice_.At(k));
  } catch (const Exception&) {
    return {Verdict::Fault, 0};
  }
  if (r < -kTolerance) return {Verdict::Below, r};
  if (r > kTolerance) return {Verdict::Above, r};
  return {Verdict::Accepted, r};
}

// Proves that every trial current 0..k is rejected from below, given that
// k itself was evaluated and is. The bound: for i <= k, x_i >= x_k, so the
// exponential at i is >= ExpBelow(x_k), and the monotone steps give
// r_i <= ResidualWithExp(I_k, ExpBelow(x_k)).r.
bool FastCurrentSolver::RejectedThrough(double V, std::uint64_t k, SweepStats& stats) const {
  for (int walk = 0;; ++walk) {
    const double I = lattice_.At(k);
    ++stats.evaluations;
    if (ResidualWithExp(p_, V, I, ExpBelow).r < -kTolerance) return true;
    if (k == 0) return true;  // every index evaluated directly
    if (walk == kMaxWalk) return false;
    --k;
    if (Evaluate(V, k, stats).verdict != Verdict::Below) return false;
  }
}

// Proves that every trial current from k to the end is rejected from above.
// The mirror image of RejectedThrough, with ExpAbove.
bool FastCurrentSolver::AboveFrom(double V, std::uint64_t k, SweepStats& stats) const {
  for (int walk = 0;; ++walk) {
    if (k >= lattice_.Size()) return true;
    const double I = lattice_.At(k);
    ++stats.evaluations;
    if (ResidualWithExp(p_, V, I, ExpAbove).r > kTolerance) return true;
    if (walk == kMaxWalk) return false;
    if (Evaluate(V, k, stats).verdict != Verdict::Above) return false;
    ++k;
  }
}

// Proves that no trial current 0..last faults, given that 0 and last were
// evaluated without a fault.
//  - Every step that does not involve the exponential is monotone in I and
//    finite at both ends, hence finite in between.
//  - Where x >= the overflow limit (a prefix of the indices, x falling), the
//    exponential is +infinity; index 0 lies there and did not fault, so
//    Jo·S > 0 and r = −infinity without a fault.
//  - Over the rest, b..last, the exponential lies between ExpBelow(x_last)
//    and ExpAbove(x_b), so (Jo·S)·e, the sum and r lie between the values
//    of ResidualWithExp at the two ends with those bounds; both finite
//    means nothing in between overflows.
bool FastCurrentSolver::FaultFreeThrough(double V, std::uint64_t last, SweepStats& stats) const {
  std::uint64_t b = 0;
  if (DiodeExponent(p_, V, lattice_.At(0)) >= kExpOverflowLimit) {
    if (DiodeExponent(p_, V, lattice_.At(last)) >= kExpOverflowLimit) return true;
    std::uint64_t lo = 0, hi = last;  // x_lo >= limit > x_hi
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      (DiodeExponent(p_, V, lattice_.At(mid)) >= kExpOverflowLimit ? lo : hi) = mid;
    }
    b = hi;
  }
  const double Ib = lattice_.At(b);
  const double Ilast = lattice_.At(last);
  stats.evaluations += 2;
  return ResidualWithExp(p_, V, Ib, ExpAbove).Finite() &&
         ResidualWithExp(p_, V, Ilast, ExpBelow).Finite();
}

std::optional<double> FastCurrentSolver::Solve(double V, SweepStats& stats,
                                               const std::atomic<bool>* cancel) {
  // A search takes microseconds, so the flag is read once, before it: a
  // sweep cancelled while at this voltage yields no point here.
  if (IsCancelled(cancel)) throw Cancelled{};
  if (!monotone_ || !lattice_.Valid() || !std::isfinite(V)) return Fallback(V, stats, cancel);
  const std::uint64_t n = lattice_.Size();
  if (n == 0) return std::nullopt;  // I_start >= 0.01: the scan evaluates nothing

  // The scan's first evaluation, done the scan's way: a fault here is the
  // scan's fault, with the same kind.
  const double I0 = lattice_.At(0);
  ++stats.evaluations;
  const double r0 = ResidualCurrent(p_, V, I0);
  if (std::fabs(r0) <= kTolerance) return I0;

  // First index whose residual is >= −tolerance (or that faults); n if none.
  std::uint64_t first = 0;
  Verdict verdict = Verdict::Above;
  if (r0 < -kTolerance) {
    std::uint64_t lo = 0, hi = n;  // r_lo < −tolerance; hi is a hit or the end
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      const Probe probe = Evaluate(V, mid, stats);
      if (probe.verdict == Verdict::Below) {
        lo = mid;
      } else {
        hi = mid;
        verdict = probe.verdict;
      }
    }
    first = hi;
    if (first < n && verdict == Verdict::Fault) return Fallback(V, stats, cancel);
    if (!RejectedThrough(V, first - 1, stats)) return Fallback(V, stats, cancel);
  }

  std::optional<double> result;
  std::uint64_t last = n - 1;  // the last index the scan evaluates
  if (first < n && verdict == Verdict::Accepted) {
    result = lattice_.At(first);
    last = first;
  } else if (first < n) {
    // The residual stepped over the window at `first`: the scan runs on to
    // the end and finds nothing, as long as nothing later comes back down.
    if (!AboveFrom(V, first + 1, stats)) return Fallback(V, stats, cancel);
    if (last != first && Evaluate(V, last, stats).verdict != Verdict::Above)
      return Fallback(V, stats, cancel);
  }
  if (!FaultFreeThrough(V, last, stats)) return Fallback(V, stats, cancel);
  return result;
}

}  // namespace orvane

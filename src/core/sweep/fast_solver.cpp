#include "sweep/fast_solver.h"

#include <cmath>
#include <limits>

#include "orvane/exceptions.h"
#include "sweep/sweep_cancel.h"

namespace orvane {
namespace {

// Stretches of at most this many trial currents are evaluated one by one.
constexpr std::uint64_t kLeafSize = 8;

// How many stretches are judged between two reads of the cancel flag.
constexpr unsigned kCancelPollMask = (1u << 12) - 1;

// Relative slack of the exponential bounds. For x >= X an exp within δ
// (relative) of the true value gives exp(x) >= exp(X)·(1 − δ)/(1 + δ), and the
// product with (1 − slack) may round up by 2^-53: slack = 2^-49 covers
// δ = 2^-51, an exp off by up to 2 ulp (glibc's is within about half an
// ulp). The bound is the margin the search keeps around every exponential
// it has not evaluated, so it decides how many trial currents next to the
// acceptance window must be evaluated one by one.
constexpr double kExpSlack = 0x1p-49;

// The residual's values before the exponential is used, at one trial
// current: steps 1, 3 and 4 of ResidualCurrent without fault checks.
struct StepsBeforeExp {
  double w;  // V − Rs·I
  double x;  // the exponent
  double h;  // (V − Rs·I)/Rsh − Jph·S
  // Finite w, x and h mean that no step before them overflowed either
  // (Rs·I, w·q and w/Rsh are finite when these are).
  bool Finite() const noexcept { return std::isfinite(w) && std::isfinite(x) && std::isfinite(h); }
};

StepsBeforeExp StepsAt(const CellParameters& p, double V, double I) noexcept {
  using Formula = ResidualFormula<PlainOps>;
  StepsBeforeExp s;
  s.w = Formula::DiodeVoltage(p, V, I);
  s.x = Formula::Exponent(p, s.w);
  s.h = Formula::ShuntTerm(p, s.w);
  return s;
}

bool AllFinite(std::initializer_list<double> values) noexcept {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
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
      finite_(AllFinite({p.S, p.Jo, p.Jph, p.Rs, p.Rsh, p.n, p.T})),
      productsFinite_(AllFinite({p.Jo * p.S, p.Jph * p.S, p.n * p.T, (p.n * p.T) * kBoltzmann})) {}

std::optional<double> FastCurrentSolver::Fallback(double V, SweepStats& stats,
                                                  const std::atomic<bool>* cancel) {
  ++stats.fallbackVoltages;
  return ScanCurrent(p_, V, iStart_, stats, cancel);
}

// Whether every trial current a..b is provably rejected from below (Below)
// or from above (Above) with no fault on the way; Undecided otherwise.
//
// Each step of the residual is a rounded operation, monotone in each
// operand, and rounding to nearest is monotone; so with the trial current
// running from I_a to I_b:
//   - Rs·I, w = V − Rs·I, w·q, the exponent x, g = w/Rsh and h = g − Jph·S
//     each run one way (which way depends on the signs of Rs, n·T·k and
//     Rsh), so their extremes are their values at the two ends, and finite
//     ends mean finite values (no fault) in between;
//   - the exponential lies between ExpBelow(min x) and ExpAbove(max x), or
//     is exactly CellExp(x) where x is the same double at both ends;
//   - (Jo·S)·(c − 1), the sum with h and r = I − sum are monotone in their
//     operands, so their bounds follow from the operands' bounds, and
//     finite bounds mean no overflow anywhere on the stretch.
// Where every exponent is at or above the overflow limit, the exponential
// is +infinity at every current: with Jo·S ≠ 0 the sum is ±infinity and r
// is ∓infinity, rejected without a fault (Jo·S = 0 gives 0·∞, a fault the
// direct evaluation finds).
FastCurrentSolver::Verdict FastCurrentSolver::StretchVerdict(double V, std::uint64_t a,
                                                             std::uint64_t b) const {
  const double Ia = lattice_.At(a);
  const double Ib = lattice_.At(b);
  const StepsBeforeExp sa = StepsAt(p_, V, Ia);
  const StepsBeforeExp sb = StepsAt(p_, V, Ib);
  if (!sa.Finite() || !sb.Finite()) return Verdict::Undecided;
  const double xLow = std::fmin(sa.x, sb.x);
  const double xHigh = std::fmax(sa.x, sb.x);
  const double joS = p_.Jo * p_.S;
  double cLow, cHigh;
  if (xLow == xHigh) {
    cLow = cHigh = CellExp(xLow);
  } else {
    cLow = ExpBelow(xLow);
    cHigh = ExpAbove(xHigh);
  }
  if (std::isinf(cLow)) {
    if (joS == 0) return Verdict::Undecided;
    return joS > 0 ? Verdict::Below : Verdict::Above;
  }
  if (std::isinf(cHigh)) return Verdict::Undecided;  // straddles the overflow limit
  const double eLow = cLow - 1.0;
  const double eHigh = cHigh - 1.0;
  const double diodeLow = joS >= 0 ? joS * eLow : joS * eHigh;
  const double diodeHigh = joS >= 0 ? joS * eHigh : joS * eLow;
  const double sumLow = diodeLow + std::fmin(sa.h, sb.h);
  const double sumHigh = diodeHigh + std::fmax(sa.h, sb.h);
  const double rLow = Ia - sumHigh;
  const double rHigh = Ib - sumLow;
  if (!AllFinite({diodeLow, diodeHigh, sumLow, sumHigh, rLow, rHigh})) return Verdict::Undecided;
  if (rHigh < -kTolerance) return Verdict::Below;
  if (rLow > kTolerance) return Verdict::Above;
  // The bounds above let I and the shunt term h move independently, which
  // is loose where they nearly cancel (Rs close to −Rsh: a residual almost
  // flat in I). Written out, r = I·(1 + Rs/Rsh) + (Jph·S − V/Rsh)
  // − (Jo·S)·e + Δ, where the first term is linear in I and Δ gathers the
  // rounding of the six rounded steps, each at most 2^-53 of its result's
  // magnitude (plus the subnormal spacing). Bounding Δ by four times that
  // sum, with the magnitudes taken at their extremes on the stretch, gives
  // a second pair of bounds that also holds when r is flat.
  const double ratio = p_.Rs / p_.Rsh;
  const double linearA = Ia + Ia * ratio;
  const double linearB = Ib + Ib * ratio;
  const double offset = p_.Jph * p_.S - V / p_.Rsh;
  const auto maxAbs = [](double a, double b) { return std::fmax(std::fabs(a), std::fabs(b)); };
  const double iMax = maxAbs(Ia, Ib);
  // |Rs·I| <= |V| + |w| and |g| <= |h| + |Jph·S| bound the two magnitudes
  // not kept.
  const double wMax = maxAbs(sa.w, sb.w);
  const double hMax = maxAbs(sa.h, sb.h);
  const double sumOfMagnitudes = 2 * (wMax + std::fabs(V)) / std::fabs(p_.Rsh) + 2 * hMax +
                                 std::fabs(p_.Jph * p_.S) + maxAbs(sumLow, sumHigh) +
                                 maxAbs(rLow, rHigh) + iMax + iMax * std::fabs(ratio) +
                                 std::fabs(offset) + maxAbs(diodeLow, diodeHigh);
  const double margin = 4 * 0x1p-53 * sumOfMagnitudes + 0x1p-1000;
  const double tightLow = std::fmin(linearA, linearB) + offset - diodeHigh - margin;
  const double tightHigh = std::fmax(linearA, linearB) + offset - diodeLow + margin;
  if (!AllFinite({ratio, linearA, linearB, offset, margin, tightLow, tightHigh}))
    return Verdict::Undecided;
  if (tightHigh < -kTolerance) return Verdict::Below;
  if (tightLow > kTolerance) return Verdict::Above;
  return Verdict::Undecided;
}

std::optional<double> FastCurrentSolver::Solve(double V, SweepStats& stats,
                                               const std::atomic<bool>* cancel) {
  if (IsCancelled(cancel)) throw Cancelled{};
  if (!finite_ || !lattice_.Valid() || !std::isfinite(V)) return Fallback(V, stats, cancel);
  const std::uint64_t n = lattice_.Size();
  if (!productsFinite_ && n > 0) {
    // Jo·S, Jph·S or n·T·k overflows whatever the current: the scan's first
    // evaluation faults, and so does this one.
    ++stats.evaluations;
    (void)ResidualCurrent(p_, V, lattice_.At(0));
    return Fallback(V, stats, cancel);  // not reached
  }

  // Depth first, lower half first: the stretches are settled in the order
  // the scan visits their currents.
  struct Stretch {
    std::uint64_t first, last;
  };
  Stretch stack[2 * 64 + 2];
  int top = 0;
  if (n > 0) stack[top++] = {0, n - 1};
  unsigned judged = 0;
  while (top > 0) {
    const Stretch s = stack[--top];
    if (s.last - s.first < kLeafSize) {
      for (std::uint64_t k = s.first; k <= s.last; ++k) {
        const double I = lattice_.At(k);
        ++stats.evaluations;
        if (std::fabs(ResidualCurrent(p_, V, I)) <= kTolerance) return I;  // faults propagate
      }
      continue;
    }
    if ((++judged & kCancelPollMask) == 0 && IsCancelled(cancel)) throw Cancelled{};
    stats.evaluations += 2;
    if (StretchVerdict(V, s.first, s.last) != Verdict::Undecided) continue;
    const std::uint64_t mid = s.first + (s.last - s.first) / 2;
    stack[top++] = {mid + 1, s.last};
    stack[top++] = {s.first, mid};
  }
  if (lattice_.Stalls()) throw EScanStalled();
  return std::nullopt;
}

}  // namespace orvane

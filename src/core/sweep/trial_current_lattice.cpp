#include "sweep/trial_current_lattice.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// A table needs about three entries per binade between |I_start| and the
// limit; far more means something unforeseen, and the literal scan is used.
constexpr std::size_t kMaxRuns = 4096;

// How many further trial currents after x are provably x + j·step, with
// step = fl(x + d) − x; 0 when that cannot be shown from x.
//
// Let x lie in the binade [2^e, 2^(e+1)) (by magnitude), where doubles are
// spaced u = 2^(e−52), and let A < B be the binade's ends with x's sign
// (both multiples of u). For a multiple y of u and r = d − step with
// |r| < u/2: whenever A < y + step < B, every real within u/2 of
// y + d = (y + step) + r lies in [A, B], where the doubles are exactly the
// multiples of u, so fl(y + d) = y + step (no tie, since |r| < u/2). The run
// therefore lasts while x + j·step < B. Every quantity below is exact:
// x1 − x and B − x by Sterbenz (same binade), d − step by Sterbenz
// (step ≥ u and |d − step| ≤ u/2), divisions by u are power-of-two scalings
// of integers below 2^53.
std::uint64_t ProvenSteps(double x, double d, double* step) {
  if (!std::isnormal(x)) return 0;  // zero, subnormal, infinite or NaN
  int exponent = 0;
  std::frexp(std::fabs(x), &exponent);  // |x| = f·2^exponent, f in [0.5, 1)
  const int e = exponent - 1;
  if (e < -1000 || e > 1000) return 0;  // far from any current the scan can use
  const double u = std::ldexp(1.0, e - 52);
  const double lower = x < 0 ? -std::ldexp(1.0, e + 1) : std::ldexp(1.0, e);
  const double upper = x < 0 ? -std::ldexp(1.0, e) : std::ldexp(1.0, e + 1);
  const double x1 = x + d;
  if (!(lower < x1 && x1 < upper)) return 0;
  const double delta = x1 - x;
  if (!(delta >= u)) return 0;
  const double r = d - delta;
  if (!(std::fabs(r) < 0.5 * u)) return 0;  // an exact tie depends on the last bit
  const auto gapUnits = static_cast<std::uint64_t>((upper - x) / u);
  const auto stepUnits = static_cast<std::uint64_t>(delta / u);
  *step = delta;
  return (gapUnits - 1) / stepUnits;  // largest j with j·step < upper − x
}

}  // namespace

TrialCurrentLattice::TrialCurrentLattice(double iStart, double increment, double limit) {
  if (!(increment > 0) || !std::isfinite(increment)) {
    valid_ = false;
    return;
  }
  double x = iStart;
  std::uint64_t k = 0;
  while (x < limit) {
    if (runs_.size() >= kMaxRuns) {
      valid_ = false;
      return;
    }
    double step = 0;
    const std::uint64_t steps = ProvenSteps(x, increment, &step);
    if (steps == 0) {
      // One literal addition.
      runs_.push_back({k, x, 0.0, 1});
      ++k;
      const double next = x + increment;
      if (!(next != x)) {  // the scan stalls here: x is the last trial current
        stalls_ = true;
        size_ = k;
        return;
      }
      x = next;
      continue;
    }
    const double last = x + static_cast<double>(steps) * step;
    if (last >= limit) {
      // The run crosses the limit: keep the trial currents below it.
      std::uint64_t below = 0, above = steps;  // x + below·step < limit <= x + above·step
      while (above - below > 1) {
        const std::uint64_t mid = below + (above - below) / 2;
        (x + static_cast<double>(mid) * step < limit ? below : above) = mid;
      }
      runs_.push_back({k, x, step, above});
      size_ = k + above;
      return;
    }
    runs_.push_back({k, x, step, steps + 1});
    k += steps + 1;
    const double next = last + increment;
    if (!(next != last)) {
      stalls_ = true;
      size_ = k;
      return;
    }
    x = next;
  }
  size_ = k;
}

double TrialCurrentLattice::At(std::uint64_t k) const noexcept {
  auto run =
      std::upper_bound(runs_.begin(), runs_.end(), k,
                       [](std::uint64_t i, const LatticeRun& r) { return i < r.firstIndex; });
  --run;
  const std::uint64_t j = k - run->firstIndex;
  // j = 0 returns `first` itself, so that a first current of −0 stays −0.
  return j == 0 ? run->first : run->first + static_cast<double>(j) * run->step;
}

}  // namespace orvane

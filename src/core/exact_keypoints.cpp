#include "orvane/exact_keypoints.h"

#include <cmath>

namespace orvane {
namespace {

using LD = long double;

// The model in the units the solver works in. With x = Vd/Vt the diode
// voltage in thermal voltages, the current is
//   I(x) = I0·expm1(x) + B·x − IL,   B = Vt/Rsh,
// and the terminal voltage V = Vt·x + Rs·I. At open circuit x = xoc; below it
// the curve is traced by d = xoc − x >= 0, which keeps every quantity a sum of
// positive terms (no cancellation against IL):
//   J(d)  = −I = A·(1 − e^−d) + B·d,   A = I0·e^xoc (diode current at Voc)
//   J'(d) = A·e^−d + B,   J''(d) = −A·e^−d
//   V(d)  = Vt·(xoc − d) − Rs·J(d).
struct Cell {
  LD Vt;  // thermal voltage n·k·T/q, V
  LD I0;  // saturation current Jo·S, A
  LD IL;  // photocurrent Jph·S, A
  LD B;   // Vt/Rsh, A (shunt current per thermal voltage)
  LD Rs;  // Ω
};

// Root of a function that changes sign once on [lo, hi]: f(lo) has the sign
// −dir and f(hi) the sign +dir (dir = +1 for a rising function). fn(x, f, df)
// gives the value and the derivative. Newton steps from x, safeguarded: a step
// that leaves the current bracket or does not at least halve the previous one
// is replaced by bisection, so the iteration never diverges and the bracket
// shrinks geometrically in the worst case. Stops once a Newton step is below
// 2^-40 of the root (the next error is then far below a long double ulp), or
// the bracket is a few long double ulps wide.
template <class Fn>
LD SolveBracketed(Fn fn, LD lo, LD hi, LD x, int dir) noexcept {
  constexpr LD kNewtonDone = 0x1p-40L;
  constexpr LD kBracketDone = 0x1p-61L;
  LD step = hi - lo;
  LD stepBefore = step;
  for (int i = 0; i < 400; ++i) {
    LD f = 0, df = 0;
    fn(x, f, df);
    const LD s = dir * f;
    if (s == 0) return x;
    if (s < 0) {
      lo = x;
    } else {
      hi = x;
    }
    if (!(hi - lo > kBracketDone * std::fmax(std::fabs(lo), std::fabs(hi)))) return x;
    stepBefore = step;
    step = f / df;
    LD next = x - step;
    if (std::fabs(step) <= kNewtonDone * std::fabs(x)) {
      // Converged; the step may be below the spacing of long doubles at x.
      return (next >= lo && next <= hi) ? next : x;
    }
    if (!(next > lo && next < hi) || std::fabs(2 * step) > std::fabs(stepBefore)) {
      // Bisection; geometric when the bracket spans orders of magnitude, so
      // that a tiny root is reached as fast as a large one.
      next = (lo > 0 && hi > 16 * lo) ? std::sqrt(lo) * std::sqrt(hi) : lo + (hi - lo) / 2;
      step = x - next;
    }
    x = next;
  }
  return x;
}

// A parameter of the domain: finite and > 0, or >= 0 where zero is allowed.
bool InDomain(double v, bool zeroAllowed) {
  return std::isfinite(v) && (v > 0 || (zeroAllowed && v == 0));
}

bool Representable(double v) {
  return std::isnormal(v) && v > 0;
}

}  // namespace

ExactResult ComputeExactKeyPoints(const CellParameters& p) noexcept {
  struct Check {
    double value;
    const char* text;
    bool zeroAllowed;
  };
  const Check checks[] = {
      {p.S, "S must be a finite number > 0", false},
      {p.Jo, "Jo must be a finite number > 0", false},
      {p.Jph, "Jph must be a finite number > 0", false},
      {p.Rs, "Rs must be a finite number >= 0", true},
      {p.Rsh, "Rsh must be a finite number > 0", false},
      {p.n, "n must be a finite number > 0", false},
      {p.T, "T must be a finite number > 0", false},
  };
  for (const Check& c : checks) {
    if (!InDomain(c.value, c.zeroAllowed)) return {std::nullopt, c.text};
  }

  // Products of two doubles neither overflow nor underflow in long double.
  Cell c;
  c.Vt = (LD{p.n} * LD{p.T} * LD{kBoltzmann}) / LD{kElementaryCharge};
  c.I0 = LD{p.Jo} * LD{p.S};
  c.IL = LD{p.Jph} * LD{p.S};
  c.B = c.Vt / LD{p.Rsh};
  c.Rs = p.Rs == 0 ? LD{0} : LD{p.Rs};

  // Open circuit: I(x) = 0. I rises and is convex in x, I(0) = −IL < 0, and
  // I >= 0 both at log1p(IL/I0) (the diode alone carries IL) and at IL/B (the
  // shunt alone does). The smaller bound is within a few units of the root,
  // and Newton from above converges monotonically on a convex function.
  const LD xHigh = std::fmin(std::log1p(c.IL / c.I0), c.IL / c.B);
  const LD xoc = SolveBracketed(
      [&c](LD x, LD& f, LD& df) {
        const LD em1 = std::expm1(x);
        f = (c.I0 * em1 - c.IL) + c.B * x;
        df = c.I0 * (em1 + 1) + c.B;
      },
      LD{0}, xHigh, xHigh, +1);
  const LD voc = c.Vt * xoc;

  // Diode current at open circuit. From the root equation A = IL + I0 − B·xoc,
  // which is accurate to the rounding of IL while the diode carries at least
  // half the photocurrent; below that the shunt dominates and I0·e^xoc is the
  // better form (its relative error grows only with xoc).
  LD A = (c.IL + c.I0) - c.B * xoc;
  if (!(A >= c.IL / 2)) A = c.I0 * std::exp(xoc);

  const auto current = [&](LD d) { return A * -std::expm1(-d) + c.B * d; };  // J(d)

  // Short circuit: V(d) = 0 on [0, xoc]. V falls and is convex in d, with
  // V(0) = Voc > 0 and V(xoc) = −Rs·IL <= 0. The root lies near xoc when the
  // series drop Rs·IL is small against Voc, and near 0 otherwise.
  LD dsc = xoc;
  LD isc = c.IL;
  LD diodeAtSc = c.I0;  // diode current I0·e^x at short circuit
  if (c.Rs > 0) {
    dsc = SolveBracketed(
        [&](LD d, LD& f, LD& df) {
          const LD ed = std::exp(-d);
          f = c.Vt * (xoc - d) - c.Rs * (A * -std::expm1(-d) + c.B * d);
          df = -(c.Vt + c.Rs * (A * ed + c.B));
        },
        LD{0}, xoc, (c.Rs * c.IL <= voc / 2) ? xoc : LD{0}, -1);
    isc = current(dsc);
    diodeAtSc = A * std::exp(-dsc);
  }

  // Maximum power point: P = V·J is strictly concave in V on [0, Voc] and V
  // falls with d, so dP/dd = V'·J + V·J' (V' = −(Vt + Rs·J')) changes sign
  // once on [0, dsc]. With V = Vt·(xoc − d) − Rs·J it reads
  //   G(d) = Vt·(xoc − d)·J' − J·(Vt + 2·Rs·J'),
  // G(0) = Voc·J'(0) > 0 and G(dsc) = −Isc·(Vt + Rs·J') < 0. The start is the
  // solution without series and shunt resistance, d = ln(1 + x) at
  // x ≈ xoc − ln(1 + xoc), capped at the middle of the bracket.
  const LD dStart = std::fmin(std::log1p(xoc - std::log1p(xoc)), dsc / 2);
  const LD dmp = SolveBracketed(
      [&](LD d, LD& f, LD& df) {
        const LD ed = std::exp(-d);
        const LD j = A * -std::expm1(-d) + c.B * d;
        const LD j1 = A * ed + c.B;
        const LD j2 = -A * ed;
        const LD vd = c.Vt * (xoc - d);
        f = vd * j1 - j * (c.Vt + 2 * c.Rs * j1);
        df = -2 * c.Vt * j1 - 2 * c.Rs * j1 * j1 + j2 * (vd - 2 * c.Rs * j);
      },
      LD{0}, dsc, dStart, -1);
  const LD imp = current(dmp);
  const LD vmp = c.Vt * (xoc - dmp) - c.Rs * imp;
  const LD pmax = vmp * imp;

  ExactKeyPoints k;
  k.Voc = static_cast<double>(voc);
  k.Isc = static_cast<double>(isc);
  k.Pmax = static_cast<double>(pmax);
  k.Vmp = static_cast<double>(vmp);
  k.Imp = static_cast<double>(imp);
  k.FF = static_cast<double>(pmax / (voc * isc));
  k.u = static_cast<double>(pmax * 1000 / LD{p.S});  // Pmax·100/(0.1·S)
  // dV/dI = Rs + dVd/dI = Rs + Vt/(I0·e^x + B).
  k.Roc = static_cast<double>(c.Rs + c.Vt / (A + c.B));
  k.Rsc = static_cast<double>(c.Rs + c.Vt / (diodeAtSc + c.B));

  for (double v : {k.Voc, k.Isc, k.Pmax, k.Vmp, k.Imp, k.FF, k.u, k.Roc, k.Rsc}) {
    if (!Representable(v)) {
      return {std::nullopt, "the key points of these parameters exceed the range of a double"};
    }
  }
  return {k, {}};
}

}  // namespace orvane

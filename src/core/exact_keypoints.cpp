#include "orvane/exact_keypoints.h"

#include <cmath>
#include <limits>

#include "exact_keypoints_impl.h"

namespace orvane {
namespace exact {
namespace {

// The elementary functions in long double, under the names the double-double
// type gives them, so that one solver serves both.
long double Expm1(long double x) {
  return std::expm1(x);
}
long double Exp(long double x) {
  return std::exp(x);
}
long double Log1p(long double x) {
  return std::log1p(x);
}
long double Sqrt(long double x) {
  return std::sqrt(x);
}
long double Fabs(long double x) {
  return std::fabs(x);
}
long double Fmin(long double a, long double b) {
  return std::fmin(a, b);
}
long double Fmax(long double a, long double b) {
  return std::fmax(a, b);
}
long double Ldexp(long double x, int n) {
  return std::ldexp(x, n);
}
double ToDouble(long double x) {
  return static_cast<double>(x);
}
double ToDouble(DoubleDouble x) {
  return x.ToDouble();
}

// Whether R has the exponent range of x87 extended (or more): then every
// intermediate of the domain fits. A double-double has a double's range.
template <class R>
constexpr bool kWideRange =
    std::numeric_limits<long double>::max_exponent >= 16384 && std::is_same_v<R, long double>;

// The model in the units the solver works in. With x = Vd/Vt the diode
// voltage in thermal voltages, the current is
//   I(x) = I0·expm1(x) + B·x − IL,   B = Vt/Rsh,
// and the terminal voltage V = Vt·x + Rs·I. At open circuit x = xoc; below it
// the curve is traced by d = xoc − x >= 0, which keeps every quantity a sum of
// positive terms (no cancellation against IL):
//   J(d)  = −I = A·(1 − e^−d) + B·d,   A = I0·e^xoc (diode current at Voc)
//   J'(d) = A·e^−d + B,   J''(d) = −A·e^−d
//   V(d)  = Vt·(xoc − d) − Rs·J(d).
//
// Currents are carried in units of 2^scale A (and resistances in 2^-scale Ω)
// with scale the binary exponent of Jph·S, so the photocurrent is between 1
// and 4: the powers of two are exact and change no rounding, and they keep a
// double-double's range clear of the cell's size.
template <class R>
struct Cell {
  R Vt;  // thermal voltage n·k·T/q, V
  R I0;  // saturation current Jo·S
  R IL;  // photocurrent Jph·S
  R B;   // Vt/Rsh (shunt current per thermal voltage)
  R Rs;  // series resistance
};

// Root of a function that changes sign once on [lo, hi]: f(lo) has the sign
// −dir and f(hi) the sign +dir (dir = +1 for a rising function). fn(x, f, df)
// gives the value and the derivative. Newton steps from x, safeguarded: a step
// that leaves the current bracket or does not at least halve the previous one
// is replaced by bisection, so the iteration never diverges and the bracket
// shrinks geometrically in the worst case. Stops once a Newton step is below
// 2^-40 of the root (the next error is then far below a long double ulp), or
// the bracket is a few long double ulps wide.
template <class R, class Fn>
R SolveBracketed(Fn fn, R lo, R hi, R x, int dir) noexcept {
  const R kNewtonDone = 0x1p-40;
  const R kBracketDone = 0x1p-61;
  R step = hi - lo;
  R stepBefore = step;
  for (int i = 0; i < 400; ++i) {
    R f = 0, df = 0;
    fn(x, f, df);
    const R s = R(dir) * f;
    if (s == 0) return x;
    if (s < 0) {
      lo = x;
    } else {
      hi = x;
    }
    if (!(hi - lo > kBracketDone * Fmax(Fabs(lo), Fabs(hi)))) return x;
    stepBefore = step;
    step = f / df;
    R next = x - step;
    if (Fabs(step) <= kNewtonDone * Fabs(x)) {
      // Converged; the step may be below the spacing of long doubles at x.
      return (next >= lo && next <= hi) ? next : x;
    }
    if (!(next > lo && next < hi) || Fabs(R(2) * step) > Fabs(stepBefore)) {
      // Bisection; geometric when the bracket spans orders of magnitude, so
      // that a tiny root is reached as fast as a large one.
      next = (lo > 0 && hi > R(16) * lo) ? Sqrt(lo) * Sqrt(hi) : lo + (hi - lo) / R(2);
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

// The binary exponent of a finite non-zero double (also subnormal), and its
// significand in [1, 2).
int Exponent(double v) {
  return std::ilogb(v);
}
double Significand(double v) {
  return std::ldexp(v, -std::ilogb(v));
}

// Whether a positive value of a double-double keeps its own range and that
// of the products the solver forms of it (about 2^-300 .. 2^300).
bool Moderate(double v) {
  return std::isfinite(v) && v > 0 && std::ilogb(v) >= -300 && std::ilogb(v) <= 300;
}

}  // namespace

template <class R>
ExactResult Compute(const CellParameters& p) noexcept {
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

  // Products of two doubles neither overflow nor underflow in long double;
  // in a double-double the currents are scaled first (Cell above).
  const int scale = Exponent(p.Jph) + Exponent(p.S);
  Cell<R> c;
  c.Vt = (R(p.n) * R(p.T) * R(kBoltzmann)) / R(kElementaryCharge);
  c.I0 = Ldexp(R(Significand(p.Jo)) * R(Significand(p.S)), Exponent(p.Jo) - Exponent(p.Jph));
  c.IL = R(Significand(p.Jph)) * R(Significand(p.S));
  c.B = Ldexp(c.Vt / R(p.Rsh), -scale);
  c.Rs = p.Rs == 0 ? R(0) : Ldexp(R(p.Rs), scale);
  if constexpr (!kWideRange<R>) {
    // The diode's saturation current only ever meets factors below
    // IL/I0, so it may be as small as 2^-1000 of the photocurrent.
    const bool fits = Moderate(ToDouble(c.Vt)) && Moderate(ToDouble(c.B)) &&
                      (p.Rs == 0 || Moderate(ToDouble(c.Rs))) &&
                      Exponent(p.Jo) - Exponent(p.Jph) >= -1000 &&
                      Exponent(p.Jo) - Exponent(p.Jph) <= 300;
    if (!fits) return {std::nullopt, kBeyondDoubleDouble};
  }

  // Open circuit: I(x) = 0. I rises and is convex in x, I(0) = −IL < 0, and
  // I >= 0 both at log1p(IL/I0) (the diode alone carries IL) and at IL/B (the
  // shunt alone does). The smaller bound is within a few units of the root,
  // and Newton from above converges monotonically on a convex function.
  const R xHigh = Fmin(Log1p(c.IL / c.I0), c.IL / c.B);
  const R xoc = SolveBracketed(
      [&c](R x, R& f, R& df) {
        const R em1 = Expm1(x);
        f = (c.I0 * em1 - c.IL) + c.B * x;
        df = c.I0 * (em1 + 1) + c.B;
      },
      R(0), xHigh, xHigh, +1);
  const R voc = c.Vt * xoc;

  // Diode current at open circuit. From the root equation A = IL + I0 − B·xoc,
  // which is accurate to the rounding of IL while the diode carries at least
  // half the photocurrent; below that the shunt dominates and I0·e^xoc is the
  // better form (its relative error grows only with xoc).
  R A = (c.IL + c.I0) - c.B * xoc;
  if (!(A >= c.IL / 2)) A = c.I0 * Exp(xoc);

  const auto current = [&](R d) { return A * -Expm1(-d) + c.B * d; };  // J(d)

  // Short circuit: V(d) = 0 on [0, xoc]. V falls and is convex in d, with
  // V(0) = Voc > 0 and V(xoc) = −Rs·IL <= 0. The root lies near xoc when the
  // series drop Rs·IL is small against Voc, and near 0 otherwise.
  R dsc = xoc;
  R isc = c.IL;
  R diodeAtSc = c.I0;  // diode current I0·e^x at short circuit
  if (c.Rs > 0) {
    dsc = SolveBracketed(
        [&](R d, R& f, R& df) {
          const R ed = Exp(-d);
          f = c.Vt * (xoc - d) - c.Rs * (A * -Expm1(-d) + c.B * d);
          df = -(c.Vt + c.Rs * (A * ed + c.B));
        },
        R(0), xoc, (c.Rs * c.IL <= voc / 2) ? xoc : R(0), -1);
    isc = current(dsc);
    diodeAtSc = A * Exp(-dsc);
  }

  // Maximum power point: P = V·J is strictly concave in V on [0, Voc] and V
  // falls with d, so dP/dd = V'·J + V·J' (V' = −(Vt + Rs·J')) changes sign
  // once on [0, dsc]. With V = Vt·(xoc − d) − Rs·J it reads
  //   G(d) = Vt·(xoc − d)·J' − J·(Vt + 2·Rs·J'),
  // G(0) = Voc·J'(0) > 0 and G(dsc) = −Isc·(Vt + Rs·J') < 0. The start is the
  // solution without series and shunt resistance, d = ln(1 + x) at
  // x ≈ xoc − ln(1 + xoc), capped at the middle of the bracket.
  const R dStart = Fmin(Log1p(xoc - Log1p(xoc)), dsc / 2);
  const R dmp = SolveBracketed(
      [&](R d, R& f, R& df) {
        const R ed = Exp(-d);
        const R j = A * -Expm1(-d) + c.B * d;
        const R j1 = A * ed + c.B;
        const R j2 = -A * ed;
        const R vd = c.Vt * (xoc - d);
        f = vd * j1 - j * (c.Vt + 2 * c.Rs * j1);
        df = -2 * c.Vt * j1 - 2 * c.Rs * j1 * j1 + j2 * (vd - 2 * c.Rs * j);
      },
      R(0), dsc, dStart, -1);
  const R imp = current(dmp);
  const R vmp = c.Vt * (xoc - dmp) - c.Rs * imp;
  const R pmax = vmp * imp;

  // Back from the scaled units: currents and power times 2^scale,
  // resistances times 2^-scale (exact unless the figure leaves the range of
  // a double, which the check below reports).
  const auto amperes = [scale](R v) { return ToDouble(Ldexp(v, scale)); };
  const auto ohms = [scale](R v) { return ToDouble(Ldexp(v, -scale)); };
  ExactKeyPoints k;
  k.Voc = ToDouble(voc);
  k.Isc = amperes(isc);
  k.Pmax = amperes(pmax);
  k.Vmp = ToDouble(vmp);
  k.Imp = amperes(imp);
  k.FF = ToDouble(pmax / (voc * isc));
  k.u = amperes(pmax * 1000 / R(p.S));  // Pmax·100/(0.1·S)
  // dV/dI = Rs + dVd/dI = Rs + Vt/(I0·e^x + B).
  k.Roc = ohms(c.Rs + c.Vt / (A + c.B));
  k.Rsc = ohms(c.Rs + c.Vt / (diodeAtSc + c.B));

  for (double v : {k.Voc, k.Isc, k.Pmax, k.Vmp, k.Imp, k.FF, k.u, k.Roc, k.Rsc}) {
    if (!Representable(v)) {
      return {std::nullopt, "the key points of these parameters exceed the range of a double"};
    }
  }
  return {k, {}};
}

template ExactResult Compute<long double>(const CellParameters& p) noexcept;
template ExactResult Compute<DoubleDouble>(const CellParameters& p) noexcept;

}  // namespace exact

ExactResult ComputeExactKeyPoints(const CellParameters& p) noexcept {
  if constexpr (exact::kLongDoubleIsX87) {
    return exact::Compute<long double>(p);
  } else {
    return exact::Compute<DoubleDouble>(p);
  }
}

}  // namespace orvane

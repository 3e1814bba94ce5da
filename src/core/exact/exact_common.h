// The machinery shared by the exact key points and the exact curve: the
// elementary functions under one set of names for long double and
// double-double, the cell in scaled units, the domain of the parameters, the
// safeguarded Newton solver and the open-circuit root.
#pragma once

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "exact/double_double.h"
#include "orvane/cell_model.h"

namespace orvane::exact {

inline constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                         std::numeric_limits<long double>::max_exponent == 16384;

// The elementary functions in long double, under the names the double-double
// type gives them, so that one solver serves both.
inline long double Expm1(long double x) {
  return std::expm1(x);
}
inline long double Exp(long double x) {
  return std::exp(x);
}
inline long double Log1p(long double x) {
  return std::log1p(x);
}
inline long double Sqrt(long double x) {
  return std::sqrt(x);
}
inline long double Fabs(long double x) {
  return std::fabs(x);
}
inline long double Fmin(long double a, long double b) {
  return std::fmin(a, b);
}
inline long double Fmax(long double a, long double b) {
  return std::fmax(a, b);
}
// As std::ldexp: where 2^n is a normal double, the one product x·2^n in
// long double, rounded once as ldexpl rounds.
inline long double Ldexp(long double x, int n) {
  if (n < -1022 || n > 1023) return std::ldexp(x, n);
  return x * static_cast<long double>(ScaleByPow2(1.0, n));
}
inline double ToDouble(long double x) {
  return static_cast<double>(x);
}
inline double ToDouble(DoubleDouble x) {
  return x.ToDouble();
}

// A double-double value in the arithmetic R: exact in double-double, rounded
// once (to 64 bits) in long double.
template <class R>
R FromDoubleDouble(DoubleDouble x) {
  if constexpr (std::is_same_v<R, DoubleDouble>) {
    return x;
  } else {
    return R(x.Hi()) + R(x.Lo());
  }
}

// A value of R as a double-double: exact for a long double (64 bits).
inline DoubleDouble ToDoubleDouble(long double v) {
  const double hi = static_cast<double>(v);
  return DoubleDouble(hi) + static_cast<double>(v - hi);
}
inline DoubleDouble ToDoubleDouble(DoubleDouble v) {
  return v;
}

// Whether R has the exponent range of x87 extended (or more): then every
// intermediate of the domain fits. A double-double has a double's range.
template <class R>
constexpr bool kWideRange =
    std::numeric_limits<long double>::max_exponent >= 16384 && std::is_same_v<R, long double>;

// The model in the units the solver works in. With x = Vd/Vt the diode
// voltage in thermal voltages, the current is
//   I(x) = I0·expm1(x) + B·x − IL,   B = Vt/Rsh,
// and the terminal voltage V = Vt·x + Rs·I.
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

// Why a double-double computation declines parameters that the x87 range
// would hold: Vt, Vt/(Rsh·Jph·S) and Rs·Jph·S beyond 2^±300, or Jo/Jph
// outside 2^-1000 .. 2^300.
inline constexpr const char* kBeyondDoubleDouble =
    "these parameters lie beyond the range of the double-double arithmetic of this platform";

// A parameter of the domain: finite and > 0, or >= 0 where zero is allowed.
inline bool InDomain(double v, bool zeroAllowed) {
  return std::isfinite(v) && (v > 0 || (zeroAllowed && v == 0));
}

inline bool Representable(double v) {
  return std::isnormal(v) && v > 0;
}

// The binary exponent of a finite non-zero double (also subnormal), and its
// significand in [1, 2).
// Read from the bits for a normal double (std::ilogb and std::ldexp for any
// other): the same values, without a library call per parameter.
inline int Exponent(double v) {
  const int biased = static_cast<int>((std::bit_cast<unsigned long long>(v) >> 52) & 0x7ff);
  return biased == 0 || biased == 0x7ff ? std::ilogb(v) : biased - 1023;
}
inline double Significand(double v) {
  const auto bits = std::bit_cast<unsigned long long>(v);
  const auto biased = (bits >> 52) & 0x7ff;
  if (biased == 0 || biased == 0x7ff) return std::ldexp(v, -std::ilogb(v));
  return std::bit_cast<double>((bits & ~(0x7ffULL << 52)) | (1023ULL << 52));
}

// Whether a positive value of a double-double keeps its own range and that
// of the products the solver forms of it (about 2^-300 .. 2^300).
inline bool Moderate(double v) {
  return std::isfinite(v) && v > 0 && Exponent(v) >= -300 && Exponent(v) <= 300;
}

// Why p is outside the domain (S, Jo, Jph, Rsh, n, T finite and > 0, Rs
// finite and >= 0), or nullptr when it is inside.
inline const char* DomainViolation(const CellParameters& p) {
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
    if (!InDomain(c.value, c.zeroAllowed)) return c.text;
  }
  return nullptr;
}

// The binary exponent of the currents' unit (see Cell).
inline int CurrentScale(const CellParameters& p) {
  return Exponent(p.Jph) + Exponent(p.S);
}

// The cell of p (inside the domain) in scaled units. Products of two doubles
// neither overflow nor underflow in long double.
template <class R>
Cell<R> MakeCell(const CellParameters& p) {
  const int scale = CurrentScale(p);
  Cell<R> c;
  c.Vt = (R(p.n) * R(p.T) * R(kBoltzmann)) / R(kElementaryCharge);
  c.I0 = Ldexp(R(Significand(p.Jo)) * R(Significand(p.S)), Exponent(p.Jo) - Exponent(p.Jph));
  c.IL = R(Significand(p.Jph)) * R(Significand(p.S));
  c.B = Ldexp(c.Vt / R(p.Rsh), -scale);
  c.Rs = p.Rs == 0 ? R(0) : Ldexp(R(p.Rs), scale);
  return c;
}

// Whether the arithmetic R holds every intermediate of the cell c of p: always
// in x87 long double; in a double-double (a double's exponent range) when
// Vt, B and Rs lie within 2^±300 and the saturation current, which only ever
// meets factors below IL/I0, is at least 2^-1000 of the photocurrent.
template <class R>
bool FitsArithmetic(const CellParameters& p, const Cell<R>& c) {
  if constexpr (kWideRange<R>) {
    return true;
  } else {
    return Moderate(ToDouble(c.Vt)) && Moderate(ToDouble(c.B)) &&
           (p.Rs == 0 || Moderate(ToDouble(c.Rs))) && Exponent(p.Jo) - Exponent(p.Jph) >= -1000 &&
           Exponent(p.Jo) - Exponent(p.Jph) <= 300;
  }
}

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
      // A step that lands just outside the bracket (its ends are rounded)
      // stops at the nearer end, which is closer to the root than x.
      return Fmin(Fmax(next, lo), hi);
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

// Open circuit: the root xoc of I(x) = 0, in thermal voltages. I rises and is
// convex in x, I(0) = −IL < 0, and I >= 0 both at log1p(IL/I0) (the diode
// alone carries IL) and at IL/B (the shunt alone does). The smaller bound is
// within a few units of the root, and Newton from above converges
// monotonically on a convex function.
template <class R>
R SolveOpenCircuit(const Cell<R>& c) noexcept {
  const R xHigh = Fmin(Log1p(c.IL / c.I0), c.IL / c.B);
  return SolveBracketed(
      [&c](R x, R& f, R& df) {
        const R em1 = Expm1(x);
        f = (c.I0 * em1 - c.IL) + c.B * x;
        df = c.I0 * (em1 + 1) + c.B;
      },
      R(0), xHigh, xHigh, +1);
}

}  // namespace orvane::exact

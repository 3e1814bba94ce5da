#include "orvane/exact_solution.h"

#include <cmath>
#include <stdexcept>

#include "exact/exact_solution_impl.h"

namespace orvane {
namespace exact {
namespace {

constexpr const char* kCurrentBeyondDouble =
    "the current at this voltage exceeds the range of a double";
constexpr const char* kVoltageBeyondDouble =
    "the voltage at this current exceeds the range of a double";

// The root y of a·y + b·expm1(y) = w for a, b > 0: the left side rises and
// is convex, from −∞ to +∞. Each term has the sign of y and of w, which
// bounds y: with w > 0 neither term exceeds w; with w < 0 neither lies below
// w, and b·expm1(y) > −b. Newton from the upper bound.
template <class R>
R SolveLinearExpm1(R a, R b, R w) {
  if (w == 0) return 0;
  R lo = 0, hi = 0;
  if (w > 0) {
    hi = Fmin(w / a, Log1p(w / b));
  } else {
    lo = w / a;
    if (w > -b) lo = Fmax(lo, Log1p(w / b));
    hi = Fmin(R(0), (w + b) / a);
  }
  return SolveBracketed(
      [&](R t, R& f, R& df) {
        const R em1 = Expm1(t);
        f = (a * t - w) + b * em1;
        df = a + b * (em1 + 1);
      },
      lo, hi, hi, +1);
}

// Whether the open circuit of cell d of p can be refined in double-double:
// where the cell fits that arithmetic, and also where only its B lies below
// the range, under 2^-300 (a shunt of about 1e90 Ω and more for a cell of
// physical size). Then the shunt term B·xoc (xoc < 700) is below 2^-290 of
// the photocurrent, far under the double-double's 2^-106, and it is dropped
// from d: open circuit and the diode current there, which the voltage near
// the reverse saturation depends on most, keep their full precision.
bool FitsOpenCircuitRefinement(const CellParameters& p, Cell<DoubleDouble>& d) {
  if (FitsArithmetic(p, d)) return true;
  if (!(ToDouble(d.B) < 0x1p-300)) return false;
  Cell<DoubleDouble> withoutShunt = d;
  withoutShunt.B = DoubleDouble(1);  // any B within the range: the rest decides
  if (!FitsArithmetic(p, withoutShunt)) return false;
  d.B = DoubleDouble(0);
  return true;
}

// Open circuit in double-double from the root xR of the arithmetic R (as a
// double-double, exact for a long double): refined by one Newton step on
// I(x) = I0·expm1(x) + B·x − IL (step), or taken as it is with a rigorous
// bound of its residual there (the open-circuit preparation of the certified
// path, PrepareOpenCircuit); and the diode current there.
struct Refined {
  // Whether the cell allows it (for xR as it is: and A is IL + I0 − B·xR).
  bool done = false;
  Cell<DoubleDouble> d;    // the double-double cell (its shunt dropped where said)
  DoubleDouble xoc, A;     // open circuit and the diode current there
  bool offsetIsA = false;  // whether A was formed as IL + I0 − B·xoc
  double residual = 0;     // xR as it is: bound of |I0·expm1(xR) + B·xR − IL|
};

inline Refined RefineOpenCircuitBody(const CellParameters& p, DoubleDouble xR, bool step) {
  Refined out;
  out.d = MakeCell<DoubleDouble>(p);
  const Cell<DoubleDouble>& d = out.d;
  if (!FitsOpenCircuitRefinement(p, out.d)) return out;
  DoubleDouble xoc = xR;
  if (!step) {
    // The residual ρ of xR, formed as I0·e^xh·(1 + xl) − A with xR = xh + xl
    // (|xl| <= 2^-53·|xh| < 2^-43, so e^xl = 1 + xl within xl² < 2^-86) and
    // A = IL + I0 − B·xR. Its error: PreciseExpm1's kExpm1Error (2^-63) of
    // expm1(xh) < e^xh, that 2^-86 and the pairs' roundings (2^-100 of
    // every term) on D = I0·e^xR; 2^-103 of IL + I0 + B·xR on A. Bounded
    // with a factor of 2 to spare (and D's own rounding, 2^-40).
    out.A = (d.IL + d.I0) - d.B * xoc;
    out.offsetIsA = out.A >= d.IL / 2.0;
    if (!out.offsetIsA) return out;  // the refinement decides
    const double xh = xR.Hi(), xl = xR.Lo();
    if (!(xh > 0 && xh < 700)) return out;
    const Expm1Value e = PreciseExpm1(xh);
    const DoubleDouble E = (DoubleDouble(e.value.hi) + e.value.lo) + 1.0;  // e^xh
    DoubleDouble D = d.I0 * E;
    D = D + D * xl;
    const DoubleDouble rho = D - out.A;
    const double sizes = (d.IL + d.I0 + d.B * xoc).Hi();
    out.residual =
        (std::fabs(rho.Hi()) + 0x1p-61 * D.Hi() * (1 + 0x1p-40) + 0x1p-98 * sizes) * (1 + 0x1p-40);
    if (!std::isfinite(out.residual)) return out;
    out.xoc = xoc;
    out.done = true;
    return out;
  }
  // There xoc < 695 (Jo/Jph >= 2^-1000), so e^xoc is a finite double.
  const DoubleDouble diode = d.I0 * Exp(xoc);
  xoc = xoc - (((diode - d.I0) - d.IL) + d.B * xoc) / (diode + d.B);
  DoubleDouble A = (d.IL + d.I0) - d.B * xoc;
  out.offsetIsA = A >= d.IL / 2.0;
  if (!out.offsetIsA) A = d.I0 * Exp(xoc);
  out.xoc = xoc;
  out.A = A;
  out.done = true;
  return out;
}

// Flattened: every double-double operation inline, so that the copy compiled
// for fused multiply-add (x86-64 since about 2013, chosen at run time) runs
// std::fma as one instruction instead of a library call. The results are the
// same doubles either way: a fused multiply-add rounds once, in hardware or
// in software.
__attribute__((flatten)) Refined RefineOpenCircuitPlain(const CellParameters& p, DoubleDouble xR,
                                                        bool step) {
  return RefineOpenCircuitBody(p, xR, step);
}

#if defined(__x86_64__)
__attribute__((flatten, target("fma"))) Refined RefineOpenCircuitFma(const CellParameters& p,
                                                                     DoubleDouble xR, bool step) {
  return RefineOpenCircuitBody(p, xR, step);
}
#endif

Refined RefineOpenCircuit(const CellParameters& p, DoubleDouble xR, bool step) {
#if defined(__x86_64__)
  static const bool fma = __builtin_cpu_supports("fma");
  if (fma) return RefineOpenCircuitFma(p, xR, step);
#endif
  return RefineOpenCircuitPlain(p, xR, step);
}

Pair AsPair(DoubleDouble v) {
  return Pair{v.Hi(), v.Lo()};
}

}  // namespace

// The curve's cell, its current scale and its open-circuit root in R, not
// yet refined; EDomainError outside the domain or the arithmetic's range.
template <class R>
Curve<R> SolvedOpenCircuit(const CellParameters& p) {
  if (const char* violation = DomainViolation(p)) throw EDomainError(violation);
  Curve<R> curve;
  curve.cell = MakeCell<R>(p);
  curve.scale = CurrentScale(p);
  if (!FitsArithmetic(p, curve.cell)) throw EDomainError(kBeyondDoubleDouble);
  curve.xoc = SolveOpenCircuit(curve.cell);
  return curve;
}

template <class R>
Curve<R> PrepareOpenCircuit(const CellParameters& p) {
  Curve<R> curve = SolvedOpenCircuit<R>(p);
  // The certified path relative to xR itself: the model is exact about any
  // point once its residual there is accounted for (E5 in
  // exact_fast_current.cpp), here at about 2^-61·(IL + I0) instead of the
  // refinement's 2^-83.
  const Refined coarse = RefineOpenCircuit(p, ToDoubleDouble(curve.xoc), false);
  if (coarse.done && coarse.d.B > DoubleDouble(0)) {
    const Cell<DoubleDouble>& d = coarse.d;
    PrepareFastCurve(curve.coarse, curve.scale, AsPair(d.Vt * coarse.xoc), AsPair(d.Vt),
                     AsPair(coarse.A), AsPair(d.B), d.Rs.Hi(), coarse.residual, true);
  }
  return curve;
}

template <class R>
void RefineCurve(const CellParameters& p, Curve<R>& curve) {
  const Cell<R>& c = curve.cell;
  // Open circuit in R, then one Newton step in double-double on
  // I(x) = I0·expm1(x) + B·x − IL: from a root good to about 2^-63 it leaves
  // an error far below 2^-100, which V − Voc needs near open circuit (the
  // current there is A/Vt times that difference, and Voc itself is some 30
  // thermal voltages).
  const R xR = curve.xoc;
  const Refined refined = RefineOpenCircuit(p, ToDoubleDouble(xR), true);
  if (refined.done) {
    const Cell<DoubleDouble>& d = refined.d;
    const DoubleDouble A = refined.A;
    const bool offsetIsA = refined.offsetIsA;
    curve.voc = d.Vt * refined.xoc;
    curve.A = FromDoubleDouble<R>(A);
    curve.Ad = A;
    // The certified double path takes the double-double cell (with its
    // shunt: where that was dropped the path stays off). The residual of
    // open circuit after the step above: the error of the step's own
    // residual (Exp within 2^-95, the sums within 2^-104 of IL + I0), the
    // step's second order (below 2^-105·A) and the rounding of xoc (xoc <
    // 700 within 2^-104, times the derivative A + B) leave it below about
    // 2^-91·(IL + I0); bounded with a factor of 2^8 to spare.
    if (d.B > DoubleDouble(0)) {
      PrepareFastCurve(curve.fast, curve.scale, AsPair(curve.voc), AsPair(d.Vt), AsPair(A),
                       AsPair(d.B), d.Rs.Hi(), 0x1p-83 * (d.IL + d.I0).Hi(), offsetIsA);
    }
  } else {
    // Beyond a double-double's range (only where R is x87 long double, and
    // only for cells far from physical sizes) Voc keeps the precision of R.
    curve.voc = ToDoubleDouble(c.Vt * xR);
    curve.A = (c.IL + c.I0) - c.B * xR;  // as for the key points
    if (!(curve.A >= c.IL / 2)) curve.A = c.I0 * Exp(xR);
    curve.Ad = ToDoubleDouble(curve.A);
  }
  curve.slope = c.Vt + c.Rs * c.B;
  curve.RsA = c.Rs * curve.A;
  curve.refined = true;
}

template <class R>
Curve<R> PrepareCurve(const CellParameters& p) {
  Curve<R> curve = SolvedOpenCircuit<R>(p);
  RefineCurve(p, curve);
  return curve;
}

template <class R>
double OpenCircuitCurrentAt(const CellParameters& p, Curve<R>& curve, double V) {
  double I = 0;
  exact::FastStart start;
  if (curve.coarse.enabled && std::isfinite(V) && CertifiedCurrent(curve.coarse, V, start, I)) {
    return I;
  }
  if (!curve.refined) RefineCurve(p, curve);
  exact::FastStart fresh;
  return FastCurrentAt(curve, V, fresh);
}

template <class R>
double CurrentAt(const Curve<R>& curve, double V) {
  if (!std::isfinite(V)) throw EDomainError("V must be a finite number");
  const Cell<R>& c = curve.cell;
  // V − Voc to double-double precision, rounded once into R.
  const R W = FromDoubleDouble<R>(DoubleDouble(V) - curve.voc);
  // Vt·y + Rs·I(y) = W, that is (Vt + Rs·B)·y + Rs·A·expm1(y) = W.
  const R y = c.Rs == 0 ? W / c.Vt : SolveLinearExpm1(curve.slope, curve.RsA, W);
  const double I = ToDouble(Ldexp(curve.A * Expm1(y) + c.B * y, curve.scale));
  if (!std::isfinite(I)) throw EDomainError(kCurrentBeyondDouble);
  return I;
}

template <class R>
double FastCurrentAt(const Curve<R>& curve, double V, FastStart& start) {
  double I = 0;
  if (curve.fast.enabled && std::isfinite(V) && CertifiedCurrent(curve.fast, V, start, I)) return I;
  return CurrentAt(curve, V);
}

template <class R>
double VoltageAt(const Curve<R>& curve, double I) {
  if (!std::isfinite(I)) throw EDomainError("I must be a finite number");
  const Cell<R>& c = curve.cell;
  const R current = Ldexp(R(I), -curve.scale);
  if (!std::isfinite(ToDouble(current))) throw EDomainError(kVoltageBeyondDouble);
  // I(y) = B·y + A·expm1(y) = I. Towards the saturation of the reverse
  // current (I near −A, where the voltage is most sensitive to the current)
  // it is solved as B·y + A·e^y = A + I instead, with A + I formed in
  // double-double and the upper bound (A + I)/B taken from it.
  R y = 0;
  if (current > -curve.A / 2) {
    y = SolveLinearExpm1(c.B, curve.A, current);
  } else {
    const R rest = FromDoubleDouble<R>(curve.Ad + ToDoubleDouble(current));  // A + I
    // The root lies above I/B; while A + I > 0 also above ln((A + I)/A) =
    // log1p(I/A), since there A·e^y = A + I − B·y >= A + I. That bound, one
    // unit lower for safety, keeps the bracket narrow when B is tiny (a huge
    // shunt resistance), where I/B alone would leave hundreds of halvings.
    R lo = current / c.B;
    if (rest > 0) lo = Fmax(lo, Log1p(current / curve.A) - R(1));
    y = SolveBracketed(
        [&](R t, R& f, R& df) {
          const R diode = curve.A * Exp(t);
          f = (diode - rest) + c.B * t;
          df = diode + c.B;
        },
        lo, Fmin(R(0), rest / c.B), Fmin(R(0), rest / c.B), +1);
  }
  // Voc + (Vt·y + Rs·I), the sum in double-double so that only the rounding
  // of the smaller terms remains where they cancel Voc.
  const double V = ToDouble(curve.voc + ToDoubleDouble(c.Vt * y + c.Rs * current));
  if (!std::isfinite(V)) throw EDomainError(kVoltageBeyondDouble);
  return V;
}

template Curve<long double> PrepareCurve<long double>(const CellParameters&);
template Curve<long double> PrepareOpenCircuit<long double>(const CellParameters&);
template void RefineCurve<long double>(const CellParameters&, Curve<long double>&);
template void RefineCurve<DoubleDouble>(const CellParameters&, Curve<DoubleDouble>&);
template Curve<DoubleDouble> PrepareOpenCircuit<DoubleDouble>(const CellParameters&);
template double OpenCircuitCurrentAt<long double>(const CellParameters&, Curve<long double>&,
                                                  double);
template double OpenCircuitCurrentAt<DoubleDouble>(const CellParameters&, Curve<DoubleDouble>&,
                                                   double);
template Curve<DoubleDouble> PrepareCurve<DoubleDouble>(const CellParameters&);
template double CurrentAt<long double>(const Curve<long double>&, double);
template double CurrentAt<DoubleDouble>(const Curve<DoubleDouble>&, double);
template double FastCurrentAt<long double>(const Curve<long double>&, double, FastStart&);
template double FastCurrentAt<DoubleDouble>(const Curve<DoubleDouble>&, double, FastStart&);
template double VoltageAt<long double>(const Curve<long double>&, double);
template double VoltageAt<DoubleDouble>(const Curve<DoubleDouble>&, double);

}  // namespace exact

namespace {

using Arithmetic = exact::PlatformArithmetic;

template <class At>
void Map(const CellParameters& p, std::span<const double> in, std::span<double> out, At at) {
  if (in.size() != out.size()) {
    throw std::invalid_argument("the input and output spans differ in size");
  }
  const exact::Curve<Arithmetic> curve = exact::PrepareCurve<Arithmetic>(p);
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = at(curve, in[i]);
}

}  // namespace

double ExactCurrent(const CellParameters& p, double V) {
  exact::Curve<Arithmetic> curve = exact::PrepareOpenCircuit<Arithmetic>(p);
  return exact::OpenCircuitCurrentAt(p, curve, V);
}

double ExactVoltage(const CellParameters& p, double I) {
  return exact::VoltageAt(exact::PrepareCurve<Arithmetic>(p), I);
}

void ExactCurrent(const CellParameters& p, std::span<const double> V, std::span<double> I) {
  // Each point's Newton iteration starts from the previous point's root.
  exact::FastStart start;
  Map(p, V, I, [&start](const exact::Curve<Arithmetic>& curve, double v) {
    return exact::FastCurrentAt(curve, v, start);
  });
}

void ExactVoltage(const CellParameters& p, std::span<const double> I, std::span<double> V) {
  Map(p, I, V, exact::VoltageAt<Arithmetic>);
}

}  // namespace orvane

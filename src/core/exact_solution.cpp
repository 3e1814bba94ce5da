#include "orvane/exact_solution.h"

#include <cmath>
#include <stdexcept>

#include "exact_solution_impl.h"

namespace orvane {
namespace exact {
namespace {

constexpr const char* kCurrentBeyondDouble =
    "the current at this voltage exceeds the range of a double";
constexpr const char* kVoltageBeyondDouble =
    "the voltage at this current exceeds the range of a double";

}  // namespace

template <class R>
Curve<R> PrepareCurve(const CellParameters& p) {
  if (const char* violation = DomainViolation(p)) throw EDomainError(violation);
  Curve<R> curve;
  curve.cell = MakeCell<R>(p);
  curve.scale = CurrentScale(p);
  const Cell<R>& c = curve.cell;
  if (!FitsArithmetic(p, c)) throw EDomainError(kBeyondDoubleDouble);

  // Open circuit in R, then one Newton step in double-double on
  // I(x) = I0·expm1(x) + B·x − IL: from a root good to about 2^-63 it leaves
  // an error far below 2^-100, which V − Voc needs near open circuit (the
  // current there is A/Vt times that difference, and Voc itself is some 30
  // thermal voltages).
  const R xR = SolveOpenCircuit(c);
  curve.voc = ToDoubleDouble(c.Vt * xR);
  curve.A = (c.IL + c.I0) - c.B * xR;  // as for the key points
  if (!(curve.A >= c.IL / 2)) curve.A = c.I0 * Exp(xR);
  const Cell<DoubleDouble> d = MakeCell<DoubleDouble>(p);
  // Beyond a double-double's range (only where R is x87 long double, and only
  // for cells far from physical sizes) Voc keeps the precision of R.
  if (FitsArithmetic(p, d)) {
    // There xoc < 695 (Jo/Jph >= 2^-1000), so e^xoc is a finite double.
    DoubleDouble xoc = ToDoubleDouble(xR);
    const DoubleDouble diode = d.I0 * Exp(xoc);
    xoc = xoc - (((diode - d.I0) - d.IL) + d.B * xoc) / (diode + d.B);
    DoubleDouble A = (d.IL + d.I0) - d.B * xoc;
    if (!(A >= d.IL / 2.0)) A = d.I0 * Exp(xoc);
    curve.voc = d.Vt * xoc;
    curve.A = FromDoubleDouble<R>(A);
    curve.Ad = A;
  } else {
    curve.Ad = ToDoubleDouble(curve.A);
  }
  curve.slope = c.Vt + c.Rs * c.B;
  curve.RsA = c.Rs * curve.A;
  return curve;
}

template <class R>
double CurrentAt(const Curve<R>& curve, double V) {
  if (!std::isfinite(V)) throw EDomainError("V must be a finite number");
  const Cell<R>& c = curve.cell;
  // V − Voc to double-double precision, rounded once into R.
  const R W = FromDoubleDouble<R>(DoubleDouble(V) - curve.voc);
  R y = 0;
  if (c.Rs == 0) {
    y = W / c.Vt;
  } else if (W != 0) {
    // F(y) = (Vt + Rs·B)·y + Rs·A·expm1(y) − W rises and is convex. Each term
    // has the sign of y and of W, which bounds y: with W > 0 no term exceeds
    // W; with W < 0 none lies below W, and Rs·A·expm1(y) > −Rs·A.
    R lo = 0, hi = 0;
    if (W > 0) {
      hi = Fmin(W / curve.slope, Log1p(W / curve.RsA));
    } else {
      lo = W / curve.slope;
      if (W > -curve.RsA) lo = Fmax(lo, Log1p(W / curve.RsA));
      hi = Fmin(R(0), (W + curve.RsA) / curve.slope);
    }
    y = SolveBracketed(
        [&](R t, R& f, R& df) {
          const R em1 = Expm1(t);
          f = (curve.slope * t - W) + curve.RsA * em1;
          df = curve.slope + curve.RsA * (em1 + 1);
        },
        lo, hi, hi, +1);
  }
  const double I = ToDouble(Ldexp(curve.A * Expm1(y) + c.B * y, curve.scale));
  if (!std::isfinite(I)) throw EDomainError(kCurrentBeyondDouble);
  return I;
}

template <class R>
double VoltageAt(const Curve<R>& curve, double I) {
  if (!std::isfinite(I)) throw EDomainError("I must be a finite number");
  const Cell<R>& c = curve.cell;
  const R current = Ldexp(R(I), -curve.scale);
  if (!std::isfinite(ToDouble(current))) throw EDomainError(kVoltageBeyondDouble);
  // G(y) = A·expm1(y) + B·y − I rises and is convex; bounds as for the
  // current: no term beyond I when I > 0, none below it when I < 0, and
  // A·expm1(y) > −A. Towards the saturation of the reverse current (I near
  // −A, where the voltage is most sensitive to the current) G is evaluated
  // as A·e^y + B·y − (A + I), with A + I formed in double-double.
  R y = 0;
  if (current != 0) {
    R lo = 0, hi = 0;
    if (current > 0) {
      hi = Fmin(current / c.B, Log1p(current / curve.A));
    } else {
      lo = current / c.B;
      if (current > -curve.A) lo = Fmax(lo, Log1p(current / curve.A));
      hi = Fmin(R(0), (current + curve.A) / c.B);
    }
    if (current > -curve.A / 2) {
      y = SolveBracketed(
          [&](R t, R& f, R& df) {
            const R em1 = Expm1(t);
            f = (curve.A * em1 - current) + c.B * t;
            df = curve.A * (em1 + 1) + c.B;
          },
          lo, hi, hi, +1);
    } else {
      const R rest = FromDoubleDouble<R>(curve.Ad + ToDoubleDouble(current));  // A + I
      hi = Fmin(R(0), rest / c.B);  // the same end without the cancellation
      y = SolveBracketed(
          [&](R t, R& f, R& df) {
            const R diode = curve.A * Exp(t);
            f = (diode - rest) + c.B * t;
            df = diode + c.B;
          },
          lo, hi, hi, +1);
    }
  }
  // Voc + (Vt·y + Rs·I), the sum in double-double so that only the rounding
  // of the smaller terms remains where they cancel Voc.
  const double V = ToDouble(curve.voc + ToDoubleDouble(c.Vt * y + c.Rs * current));
  if (!std::isfinite(V)) throw EDomainError(kVoltageBeyondDouble);
  return V;
}

template Curve<long double> PrepareCurve<long double>(const CellParameters&);
template Curve<DoubleDouble> PrepareCurve<DoubleDouble>(const CellParameters&);
template double CurrentAt<long double>(const Curve<long double>&, double);
template double CurrentAt<DoubleDouble>(const Curve<DoubleDouble>&, double);
template double VoltageAt<long double>(const Curve<long double>&, double);
template double VoltageAt<DoubleDouble>(const Curve<DoubleDouble>&, double);

}  // namespace exact

namespace {

// The arithmetic of the platform: x87 long double where long double is that
// format, double-double elsewhere (see exact_keypoints.h).
using Arithmetic = std::conditional_t<exact::kLongDoubleIsX87, long double, DoubleDouble>;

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
  return exact::CurrentAt(exact::PrepareCurve<Arithmetic>(p), V);
}

double ExactVoltage(const CellParameters& p, double I) {
  return exact::VoltageAt(exact::PrepareCurve<Arithmetic>(p), I);
}

void ExactCurrent(const CellParameters& p, std::span<const double> V, std::span<double> I) {
  Map(p, V, I, exact::CurrentAt<Arithmetic>);
}

void ExactVoltage(const CellParameters& p, std::span<const double> I, std::span<double> V) {
  Map(p, I, V, exact::VoltageAt<Arithmetic>);
}

}  // namespace orvane

#include "orvane/exact_keypoints.h"

#include <cmath>
#include <limits>

#include "exact/exact_common.h"
#include "exact/exact_keypoints_impl.h"

namespace orvane {
namespace exact {

template <class R>
ExactResult Compute(const CellParameters& p) noexcept {
  if (const char* violation = DomainViolation(p)) return {std::nullopt, violation};
  const Cell<R> c = MakeCell<R>(p);
  if (!FitsArithmetic(p, c)) return {std::nullopt, kBeyondDoubleDouble};
  return ComputeFromOpenCircuit(p, c, SolveOpenCircuit(c));
}

template <class R>
ExactResult ComputeFromOpenCircuit(const CellParameters& p, const Cell<R>& c, R xoc) noexcept {
  const int scale = CurrentScale(p);
  const R voc = c.Vt * xoc;

  // Below open circuit the curve is traced by d = xoc − x >= 0, which keeps
  // every quantity a sum of positive terms (no cancellation against IL):
  //   J(d)  = −I = A·(1 − e^−d) + B·d,   A = I0·e^xoc (diode current at Voc)
  //   J'(d) = A·e^−d + B,   J''(d) = −A·e^−d
  //   V(d)  = Vt·(xoc − d) − Rs·J(d).
  //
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
template ExactResult ComputeFromOpenCircuit<long double>(const CellParameters&,
                                                         const Cell<long double>&,
                                                         long double) noexcept;
template ExactResult ComputeFromOpenCircuit<DoubleDouble>(const CellParameters&,
                                                          const Cell<DoubleDouble>&,
                                                          DoubleDouble) noexcept;

}  // namespace exact

ExactResult ComputeExactKeyPoints(const CellParameters& p) noexcept {
  if constexpr (exact::kLongDoubleIsX87) {
    return exact::Compute<long double>(p);
  } else {
    return exact::Compute<DoubleDouble>(p);
  }
}

}  // namespace orvane

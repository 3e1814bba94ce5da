// The exact curve in a chosen arithmetic (x87 long double or double-double),
// both built on every platform so that each can be tested against the other.
#pragma once

#include <type_traits>

#include "exact/double_double.h"
#include "exact/exact_common.h"
#include "exact/exact_fast_current.h"
#include "orvane/exact_solution.h"

namespace orvane::exact {

// The arithmetic of the platform's extended solver: x87 long double where
// long double is that format, double-double elsewhere (see exact_keypoints.h).
using PlatformArithmetic = std::conditional_t<kLongDoubleIsX87, long double, DoubleDouble>;

// A cell prepared for the exact curve: the model relative to open circuit
// (see exact_solution.h) in scaled units (Cell).
template <class R>
struct Curve {
  Cell<R> cell;
  int scale = 0;     // currents in units of 2^scale A
  R xoc = 0;         // SolveOpenCircuit(cell): open circuit in R, before the refinement
  DoubleDouble voc;  // open-circuit voltage, V, to about 100 bits
  R A = 0;           // diode current at open circuit, I0·e^xoc
  DoubleDouble Ad;   // the same to double-double precision
  R slope = 0;       // Vt + Rs·B: dV/dy of the voltage without the diode term
  R RsA = 0;         // Rs·A
  FastCurve fast;    // the certified double path (exact_fast_current.h)
  // The same relative to xoc as it is, with its residual (PrepareOpenCircuit),
  // and whether the fields above from voc on are filled (RefineCurve).
  FastCurve coarse;
  bool refined = false;
};

// Throws EDomainError for parameters outside the domain.
template <class R>
Curve<R> PrepareCurve(const CellParameters& p);

// The single-value preparation: cell, scale and xoc as PrepareCurve has
// them, and the certified path relative to xoc as it is (coarse: no
// double-double refinement, which the points far from open circuit do not
// need); refined = false. RefineCurve then makes it PrepareCurve's curve,
// the same values. Throws as PrepareCurve.
template <class R>
Curve<R> PrepareOpenCircuit(const CellParameters& p);
template <class R>
void RefineCurve(const CellParameters& p, Curve<R>& curve);

// The current as ExactCurrent(p, V) gives it, from a curve of
// PrepareOpenCircuit(p) or PrepareCurve(p): the coarse certified path where
// it certifies (the correctly rounded current), else the curve refined (once,
// in place) and FastCurrentAt from the default start. Throws as CurrentAt.
template <class R>
double OpenCircuitCurrentAt(const CellParameters& p, Curve<R>& curve, double V);

// The exact current at V and voltage at I of a prepared cell in the
// arithmetic R; throw EDomainError for a non-finite argument or a result
// beyond a double.
template <class R>
double CurrentAt(const Curve<R>& curve, double V);
// The current as ExactCurrent gives it: the certified double path where it
// succeeds (the correctly rounded current), CurrentAt elsewhere. start is
// where the double path's iteration begins (see CertifiedCurrent).
template <class R>
double FastCurrentAt(const Curve<R>& curve, double V, FastStart& start);
template <class R>
double VoltageAt(const Curve<R>& curve, double I);

extern template Curve<long double> PrepareCurve<long double>(const CellParameters&);
extern template Curve<DoubleDouble> PrepareCurve<DoubleDouble>(const CellParameters&);
extern template Curve<long double> PrepareOpenCircuit<long double>(const CellParameters&);
extern template void RefineCurve<long double>(const CellParameters&, Curve<long double>&);
extern template void RefineCurve<DoubleDouble>(const CellParameters&, Curve<DoubleDouble>&);
extern template Curve<DoubleDouble> PrepareOpenCircuit<DoubleDouble>(const CellParameters&);
extern template double OpenCircuitCurrentAt<long double>(const CellParameters&, Curve<long double>&,
                                                         double);
extern template double OpenCircuitCurrentAt<DoubleDouble>(const CellParameters&,
                                                          Curve<DoubleDouble>&, double);
extern template double CurrentAt<long double>(const Curve<long double>&, double);
extern template double CurrentAt<DoubleDouble>(const Curve<DoubleDouble>&, double);
extern template double FastCurrentAt<long double>(const Curve<long double>&, double, FastStart&);
extern template double FastCurrentAt<DoubleDouble>(const Curve<DoubleDouble>&, double, FastStart&);
extern template double VoltageAt<long double>(const Curve<long double>&, double);
extern template double VoltageAt<DoubleDouble>(const Curve<DoubleDouble>&, double);

}  // namespace orvane::exact

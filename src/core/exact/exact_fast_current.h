// The exact current in double arithmetic with a certificate: a Newton
// solution in doubles, one more Newton correction evaluated with about 64
// bits of relative precision, a rigorous bound on the error of that value
// against the real solution of the model, and a rounding test. Where the
// value ± its bound lies inside the rounding interval of one double, that
// double is the correctly rounded current and is returned; elsewhere (the
// bound too wide for the test, or a regime outside the analysis below) the
// caller falls back to the extended-precision solver (exact_solution.cpp).
//
// Shared by every platform: only double arithmetic in round to nearest,
// with products made exact by Dekker's splitting (or a fused multiply-add
// where the hardware has one), nothing that depends on long double.
#pragma once

namespace orvane::exact {

// A pair hi + lo of doubles (not necessarily normalised where said so).
struct Pair {
  double hi = 0;
  double lo = 0;
};

// The cell prepared for the certified current, in the scaled units of Cell
// (currents in 2^scale A), every value from the double-double preparation of
// open circuit (exact_solution.cpp, PrepareCurve).
struct FastCurve {
  bool enabled = false;          // whether the preparation meets the analysis' ranges
  double unit = 1;               // 2^scale, A per unit of current
  Pair voc;                      // open-circuit voltage, V
  Pair Vt;                       // thermal voltage, V
  Pair A;                        // the diode current at open circuit
  Pair B;                        // Vt/Rsh
  double Rs = 0;                 // series resistance (exact: a double times 2^-scale)
  double slope = 0;              // Vt + Rs·B, rounded: the Newton iteration's only
  double RsA = 0;                // Rs·A, rounded
  double residual = 0;           // bound of the open-circuit residual (see E5)
  bool residualWithExp = false;  // whether it scales with e^y there
  bool fma = false;              // x86-64: the processor has fused multiply-add
};

// Relative error bound of PreciseExpm1's hi + lo (see exact_fast_current.cpp).
inline constexpr double kExpm1Error = 0x1p-63;

// expm1(y) for |y| <= 700 as hi + lo (normalised) within kExpm1Error·|expm1(y)|
// of the real value, and e^y as a double within 2^-51 of it, relatively.
struct Expm1Value {
  Pair value;
  double exp = 0;
};
Expm1Value PreciseExpm1(double y) noexcept;

// Fills the fast cell from the double-double cell of open circuit, with a
// bound of the residual of open circuit there and whether A was formed as
// IL + I0 − B·xoc (else as I0·e^xoc). Leaves it disabled outside the ranges
// its error analysis covers.
void PrepareFastCurve(FastCurve& f, int scale, Pair voc, Pair Vt, Pair A, Pair B, double Rs,
                      double residualBound, bool offsetIsA) noexcept;

// Where the Newton iteration of the next point starts: the last point's
// root y (in y = (Vd − Voc)/Vt) at W = V − Voc and its first two
// derivatives in W there, extrapolated by a parabola. The default (y not a
// number) starts from the bracket of the root.
struct FastStart {
  double y = __builtin_nan("");
  double w = 0;
  double dydw = 0;
  double d2ydw2 = 0;
};

// The current (A) at terminal voltage V (finite) when it can be certified:
// returns true with I the correctly rounded current of the model for the
// given doubles. start is updated with this point's root wherever one was
// found; the result does not depend on it, only the time does (and whether
// the point is certified, rarely: a value at the edge of the test).
bool CertifiedCurrent(const FastCurve& f, double V, FastStart& start, double& I) noexcept;

}  // namespace orvane::exact

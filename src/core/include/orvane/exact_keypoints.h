// Exact key points of the single-diode model: the open-circuit voltage, the
// short-circuit current, the maximum power point, the fill factor, the
// efficiency and the slopes of the I-V curve at open and short circuit, as the
// roots and extrema of the model equation itself (no voltage grid, no scan).
//
// They stand beside the figures of the sweep (figures.h), which come from the
// 0.01 V grid and the current scan and are coarse by design; those stay as
// they are. The model, constants and sign convention are those of
// cell_model.h: I positive into the cell, q = 1.602e-19, k = 1.381e-23,
//
//   I = S·Jo·(exp((V − I·Rs)/Vt) − 1) + (V − I·Rs)/Rsh − Jph·S,  Vt = n·k·T/q.
//
// Domain: S, Jo, Jph, Rsh, n, T finite and > 0, Rs finite and >= 0 (−0 counts
// as 0). Inside it the curve from short to open circuit always exists and the
// computation cannot fail: every root is solved on a bracket that it never
// leaves (Newton steps safeguarded by bisection), in x87 long double, whose
// exponent range holds every intermediate (the diode exponent stays below
// log1p(Jph/Jo) + 1 < 3000 on the bracket, e^3000 is far below the long double
// limit); no exp(Rs·Iph/Vt)-style term is ever formed, so large series
// resistance is no special case. The one further condition is that every
// figure fits a double as a normal number (roughly 2e-308 .. 1.8e308), which
// any cell of physical size meets by hundreds of orders of magnitude; a
// figure outside that range gives no result, with a reason.
//
// Accuracy contract: each figure is the exact value of the model for the
// given doubles (constants taken as the doubles above, 0.1 W/cm² as the exact
// decimal) rounded to double with a relative error of at most 8 units in the
// last place (2^-49 ≈ 1.8e-15); in practice it is correctly rounded or one ulp
// off. The 50-digit references of tools/exact_reference.py check this.
// Consequently the returned Voc is within a few ulp of the root of I(V) = 0,
// and (Vmp, Imp) lies on the curve with dP/dV = 0 to the same relative
// accuracy.
#pragma once

#include <optional>
#include <string>

#include "orvane/cell_model.h"

namespace orvane {

// The key points of one cell. Currents are reported as positive numbers (the
// current the cell delivers), voltages in volts.
struct ExactKeyPoints {
  double Voc;   // V, open-circuit voltage: I(Voc) = 0
  double Isc;   // A, short-circuit current, positive: −I at V = 0
  double Pmax;  // W, maximum of −V·I for 0 <= V <= Voc
  double Vmp;   // V, voltage of the maximum power point
  double Imp;   // A, current of the maximum power point, positive: −I at Vmp
  double FF;    // fill factor, Pmax / (Voc·Isc)
  double u;     // efficiency in percent at 0.1 W/cm²: Pmax·100 / (0.1·S)
  // Slopes of the curve as dV/dI, with I counted into the cell as in the
  // model. The current rises with the voltage, so both are positive
  // resistances for every cell of the domain: Roc = Rs + Vt/(diode current at
  // Voc + Vt/Rsh), about 15.19 Ω for the default cell; Rsc the same at V = 0,
  // close to Rs + Rsh (about 5.0e4 Ω) for it. They are what the sweep's
  // difference quotients ΔV/ΔI across open and short circuit approximate.
  double Roc;  // Ω, dV/dI at open circuit (I = 0)
  double Rsc;  // Ω, dV/dI at short circuit (V = 0)
};

struct ExactResult {
  std::optional<ExactKeyPoints> points;  // nullopt outside the domain
  std::string reason;                    // why not, in English, when points is nullopt
};

// The exact key points of p, or nullopt with a reason when p is outside the
// domain above. Never throws; raises no floating-point exception of its own.
ExactResult ComputeExactKeyPoints(const TCellParameters& p) noexcept;

}  // namespace orvane

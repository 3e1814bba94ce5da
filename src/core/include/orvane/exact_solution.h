// The exact solution of the single-diode model at any point of its curve:
// the current the cell carries at a given terminal voltage, and the voltage
// at which it carries a given current. Model, constants, units and sign
// convention are those of cell_model.h and exact_keypoints.h (I positive into
// the cell, so an illuminated cell at short circuit has I < 0):
//
//   I = S·Jo·(exp((V − I·Rs)/Vt) − 1) + (V − I·Rs)/Rsh − Jph·S,  Vt = n·k·T/q.
//
// Unlike the sweep (sweep.h), which keeps its 0.01 V grid and its scan, these
// solve the equation itself: no grid, no tolerance, no skipped points.
//
// Domain: that of the exact key points. S, Jo, Jph, Rsh, n, T finite and > 0,
// Rs finite and >= 0 (−0 counts as 0), and a finite V or I. Inside it the
// equation has exactly one solution for every V and every I (the current
// rises strictly with the voltage, from −∞ to +∞). It is returned unless it
// lies beyond the range of a double. On platforms whose long double is not
// the x87 extended format the computation runs in double-double arithmetic,
// which declines the same parameter sets as the key points do there, and
// currents beyond about 2^1000 × Jph·S.
//
// Failures: EDomainError (an orvane::Exception, ClassName "EDomainError")
// with an English reason in its message when the parameters or the argument
// lie outside the domain, or when the solution exceeds the range of a double
// (for instance the current of Rs = 0 at V = 1e3 V). Nothing else is thrown
// apart from std::bad_alloc, and std::invalid_argument from the span forms
// when the two spans differ in size. Never NaN, never ±∞. Runs in the
// default floating-point environment (round to nearest, no traps): an
// infinity the solver meets inside its bracket only makes it bisect.
//
// Method: the open-circuit voltage is solved once per cell as for the key
// points and refined to double-double precision (about 100 bits), together
// with the diode current there, A = Jo·S·e^(Voc/Vt). The curve is then
// written relative to open circuit, with y = (Vd − Voc)/Vt:
//   I(y) = A·expm1(y) + (Vt/Rsh)·y,    V(y) = Voc + Vt·y + Rs·I(y),
// whose terms never cancel, and y is found by Newton steps safeguarded by
// bisection on a bracket taken from the bounds of each term (a few
// iterations; none with Rs = 0 for the current). No term like exp(Rs·Iph/Vt)
// is formed, so a series resistance with Rs·Jph·S/Vt far above 709 (where a
// Lambert-W formula overflows) is no special case; 4.2 K, Jo up to and
// beyond 0.05 A/cm² and Rsh from 1e-3 to 1e12 Ω are ordinary cells. The
// per-point work runs in x87 long double (double-double elsewhere); the span
// forms prepare the cell once, the single-value forms on every call.
//
// The current is first sought by a certified path in doubles, the same on
// every platform: Newton steps in doubles (in the span form from the
// previous point's root, extrapolated; from the bracket otherwise), then one
// more Newton correction with the current and the equation's residual
// evaluated in pairs of doubles (about 64 bits; expm1 from a 64-entry table
// of 2^(j/64)), a rigorous bound on the error of that value against the
// real solution (the arithmetic's, the Newton step's second order and the
// preparation's, derived in exact/exact_fast_current.cpp), and a rounding
// test: where the value ± its bound lies within the rounding interval of
// one double, that double, the correctly rounded current, is returned.
// Elsewhere the solver above answers, as it always did: where the bound is
// too wide for the test (mostly within about 1e-8 V of open circuit, where
// the current cancels, and near the boundary between two doubles), for
// roots beyond |y| = 700 or currents beyond 2^1000·Jph·S, and for cells
// whose scaled Vt, B, A or Rs lie beyond 2^±300 or whose shunt lies below
// the double-double range. The single-value ExactCurrent (and
// exact_singlediode.h) first tries that path relative to the open-circuit
// root as the key points solve it, before its double-double refinement,
// with the root's residual bounded rigorously instead (about 2^-61 of
// Jph·S, against the refinement's 2^-83): it certifies most points away from
// open circuit (about 98% of singlediode's two on module-like cells), and
// what it declines takes the path above, the cell then refined. Since either
// certificate gives only the correctly rounded current, the results are
// those of the refined path alone wherever that is correctly rounded.
// ExactVoltage has no such path. CPU time: see
// README, Speed (bench/exact_curve_bench.cpp, with the extended solver alone
// beside it).
//
// With the x87 format, shunts up to the largest double are ordinary too:
// from about 1e90 Ω for a cell of physical size the shunt term lies below
// the double-double's range, and open circuit is refined without it (it is
// also far below that arithmetic's precision); checked against MPFR around
// the reverse saturation, where the voltage depends most on the current.
//
// Accuracy contract, for the exact real solution of the model for the given
// doubles (the constants as the doubles of cell_model.h):
//   - ExactCurrent: within 4 units in the last place of a double of the true
//     current, or within 2^-60·Jph·S in absolute terms (where the current
//     nearly cancels, close to open circuit). Where the certified path
//     answers (99.7% to 100% of the points of the benchmark's curves, 91% of
//     the seeded sweep's extreme cells and voltages), it is the correctly
//     rounded current: never farther from the truth than the extended
//     solver's result, within half a unit in the last place.
//   - ExactVoltage: within 4 units in the last place of the true voltage, or
//     within 2^-60·(Voc + Rs·|I|) in absolute terms (where the voltage nearly
//     cancels, close to short circuit).
// Where long double is x87 and the cell lies beyond the double-double range
// named in exact_keypoints.h (cells far from physical sizes, such as
// Jo/Jph below 2^-1000), Voc keeps long double precision and the absolute
// floors near open circuit are not guaranteed.
// Checked in tests/exact_solution_test.cpp against 50-digit references of
// tools/exact_reference.py (tests/data/exact_curve_reference.csv) and on a
// seeded random sweep of 10,000 cells × 100 voltages against the sign change
// of the model's residual evaluated in MPFR; the certified path
// (ExactFastCurrent.*) on 3,000 cells × 100 voltages, in order and
// shuffled: each certified current correctly rounded by the residual's sign
// at the midpoints to its neighbours, each other point the extended
// solver's result, and its expm1 against MPFR; relative to the unrefined
// root likewise (ExactFastCurrent.OpenCircuitRootAsItIsIsCorrectlyRoundedOrFallsBack).
#pragma once

#include <span>

#include "orvane/cell_model.h"
#include "orvane/exceptions.h"

namespace orvane {

// The exact solution does not exist within the domain above or not within
// the range of a double; the message gives the reason in English.
class EDomainError : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const noexcept override { return "EDomainError"; }
};

// The current (A) the cell carries at terminal voltage V (V). Throws
// EDomainError (see above).
double ExactCurrent(const CellParameters& p, double V);

// The terminal voltage (V) at which the cell carries current I (A). Throws
// EDomainError (see above).
double ExactVoltage(const CellParameters& p, double I);

// I[i] = ExactCurrent(p, V[i]) for every i, with the cell prepared once and
// each point's Newton iteration started from the previous point's root
// (the fastest on curves in order; any order is correct). The start can
// only decide, rarely, whether a point at the edge of the rounding test is
// certified; the two results then differ where the extended solver's is not
// the correctly rounded current (one point in about 8,000 of those it
// computes), each within the contract.
// Throws std::invalid_argument when the spans differ in size (nothing is
// written), EDomainError for the parameters (nothing written) or for the
// first voltage without a solution (the entries before it are written).
void ExactCurrent(const CellParameters& p, std::span<const double> V, std::span<double> I);

// V[i] = ExactVoltage(p, I[i]) for every i; throws as the form above.
void ExactVoltage(const CellParameters& p, std::span<const double> I, std::span<double> V);

}  // namespace orvane

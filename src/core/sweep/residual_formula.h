// The residual's five steps, written once over the arithmetic that runs them:
// CheckedOps (checked_math.h: the three faults become exceptions) for
// ResidualCurrent, PlainOps (bare IEEE double operations, no checks) for the
// fast solver's bounds.
//
// Exactness: every operation is one rounded IEEE double operation, in the
// order of cell_model.h's contract; each intermediate is a named double so
// that the operations run in that order (and the first faulting one decides
// the kind) whatever order the compiler gives to function arguments.
#pragma once

#include <cmath>

#include "orvane/cell_model.h"
#include "sweep/checked_math.h"

namespace orvane {

struct CheckedOps {
  static double Add(double a, double b) { return fp::Add(a, b); }
  static double Sub(double a, double b) { return fp::Sub(a, b); }
  static double Mul(double a, double b) { return fp::Mul(a, b); }
  static double Div(double a, double b) { return fp::Div(a, b); }
};

struct PlainOps {
  static double Add(double a, double b) noexcept { return a + b; }
  static double Sub(double a, double b) noexcept { return a - b; }
  static double Mul(double a, double b) noexcept { return a * b; }
  static double Div(double a, double b) noexcept { return a / b; }
};

// The last three values of the residual, the ones that can overflow once the
// exponential is replaced by a bound.
struct ResidualSteps {
  double diodeTerm;  // (Jo·S)·e
  double sum;        // (Jo·S)·e + h
  double r;          // I − sum
  bool Finite() const noexcept {
    return std::isfinite(diodeTerm) && std::isfinite(sum) && std::isfinite(r);
  }
};

template <typename Ops>
struct ResidualFormula {
  // V − Rs·I, the voltage across the diode (steps 1 and 3).
  static double DiodeVoltage(const CellParameters& p, double V, double I) {
    return Ops::Sub(V, Ops::Mul(p.Rs, I));
  }

  // Step 1: x = ((V − Rs·I)·q) / ((n·T)·k), numerator first.
  static double Exponent(const CellParameters& p, double diodeVoltage) {
    const double numerator = Ops::Mul(diodeVoltage, kElementaryCharge);
    const double denominator = Ops::Mul(Ops::Mul(p.n, p.T), kBoltzmann);
    return Ops::Div(numerator, denominator);
  }

  // Steps 3 and 4: h = (V − Rs·I)/Rsh − Jph·S, the shunt current less the
  // photocurrent.
  static double ShuntTerm(const CellParameters& p, double diodeVoltage) {
    const double g = Ops::Div(diodeVoltage, p.Rsh);
    return Ops::Sub(g, Ops::Mul(p.Jph, p.S));
  }

  // Steps 1 to 5, with exponential(x) in place of exp(x) in step 2.
  template <typename Exponential>
  static ResidualSteps Evaluate(const CellParameters& p, double V, double I,
                                Exponential&& exponential) {
    const double diodeVoltage = DiodeVoltage(p, V, I);
    const double x = Exponent(p, diodeVoltage);
    const double e = Ops::Sub(exponential(x), 1.0);             // step 2
    const double h = ShuntTerm(p, diodeVoltage);                // steps 3, 4
    const double diodeTerm = Ops::Mul(Ops::Mul(p.Jo, p.S), e);  // step 5
    const double sum = Ops::Add(diodeTerm, h);
    return {diodeTerm, sum, Ops::Sub(I, sum)};
  }
};

}  // namespace orvane

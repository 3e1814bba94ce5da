// The single-diode model of an illuminated solar cell with series and shunt
// resistance, and its residual.
//
//   I = S·Jo·(exp(q·(V − I·Rs)/(n·k·T)) − 1) + (V − I·Rs)/Rsh − Jph·S
//
// Units: S in cm², Jo and Jph in A/cm², Rs and Rsh in Ω (absolute), n
// dimensionless, T in K, V in volts, I in amperes. The current is positive
// into the cell's positive terminal, so an illuminated cell at short circuit
// carries a negative current.
#pragma once

namespace orvane {

// The seven cell parameters, taken as typed: no range checks, no defaults.
struct CellParameters {
  double S = 0;    // cell area, cm²
  double Jo = 0;   // diode saturation current density, A/cm²
  double Jph = 0;  // photocurrent density, A/cm²
  double Rs = 0;   // series resistance, Ω
  double Rsh = 0;  // shunt resistance, Ω
  double n = 0;    // diode ideality factor
  double T = 0;    // cell temperature, K
};

// The physical constants of the model. These exact values are part of the
// model's definition; more precise ones would change the curves.
inline constexpr double kElementaryCharge = 1.602e-19;  // q, C
inline constexpr double kBoltzmann = 1.381e-23;         // k, J/K

// Limits of the model's exponential: from kExpOverflowLimit upward it returns
// +infinity and from kExpUnderflowLimit downward it returns 0. Neither end is
// a fault; the calculation relies on +infinity coming back.
inline constexpr double kExpOverflowLimit = 709.7822265625;
inline constexpr double kExpUnderflowLimit = -708.39599609375;

// exp(x) with the two limits above; glibc's exp in between. Never faults.
double CellExp(double x) noexcept;

// The residual r = I − (S·Jo·(exp(x) − 1) + (V − Rs·I)/Rsh − Jph·S), zero at
// the current the cell carries at voltage V.
//
// Exactness: evaluated in five steps, each rounded to double, operations
// left to right inside a step:
//   1. x = ((V − Rs·I)·q) / ((n·T)·k)
//   2. e = CellExp(x) − 1
//   3. g = (V − Rs·I) / Rsh
//   4. h = g − Jph·S
//   5. r = I − ((Jo·S)·e + h)
// Every operation is IEEE double arithmetic, round to nearest.
//
// Faults: an operation that divides a finite non-zero number by zero throws
// EZeroDivide; one that produces a NaN from non-NaN operands (0/0, 0·∞,
// ∞ − ∞) throws EInvalidOp; one that produces an infinity from finite
// operands throws EOverflow. The first faulting operation in the order above
// decides the kind.
double ResidualCurrent(const CellParameters& p, double V, double I);

}  // namespace orvane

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
// leaves (Newton steps safeguarded by bisection, at most a few dozen
// evaluations). No term like exp(Rs·Iph/Vt) is ever formed, so a large series
// resistance is no special case. The one further condition is that every
// figure is a normal double (roughly 2.2e-308 .. 1.8e308), which any cell of
// physical size meets by hundreds of orders of magnitude; otherwise there is
// no result, with a reason.
//
// Arithmetic: where long double is the x87 extended format (x86-64), the
// computation runs in it, and its exponent range holds every intermediate:
// the diode exponent never exceeds log1p(Jph/Jo) < 1500 and products of two
// doubles neither overflow nor underflow. Everywhere else (arm64,
// WebAssembly) it runs in double-double arithmetic (about 106 bits) with the
// currents scaled by a power of two near Jph·S; there the domain is narrower
// by what a double's range holds: Vt = n·k·T/q, Vt/(Rsh·Jph·S) and
// Rs·Jph·S within 2^±300 and Jo/Jph within 2^-1000 .. 2^300 (Jo = 1e-305
// A/cm² beside Jph = 0.01 A/cm² is outside), otherwise no result, with a
// reason. Cost per cell in either arithmetic: see README, Speed
// (bench/exact_bench.cpp).
//
// Accuracy contract: each figure is the exact value of the model for the
// given doubles (the constants taken as the doubles above, 0.1 W/cm² as the
// exact decimal) with a relative error of at most 2 units in the last place
// of a double, in either arithmetic. Measured: within 0.5 ulp (correctly
// rounded but for near-ties) on the 50-digit references of
// tools/exact_reference.py, in both, and within the contract on random sets
// over wide ranges. Hence Voc is
// within 2 ulp of the root of I(V) = 0, Isc within 2 ulp of −I(0), and the
// maximum power point (Vmp, Imp) lies on the curve with dP/dV = 0 up to 2 ulp
// of Vmp.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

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

// The nine key points in the order every output writes them: the one place
// that names them and gives their units and descriptions. Every front end
// (orvane-cli's summary, json and batch columns, the window, the Python
// package's KEY_POINTS, the web page's keyPointFields()) takes them from
// here. Tested by tests/exact_keypoints_test.cpp (KeyPointTable.*).
struct KeyPointField {
  std::string_view name;  // "Voc", …: the key, column and label
  double ExactKeyPoints::*member;
  std::string_view unit;       // UTF-8 as printed ("V", "Ω", "%"), "" for FF
  std::string_view asciiUnit;  // plain ASCII ("ohm")
  std::string_view description;
};

inline constexpr std::array<KeyPointField, 9> kKeyPoints = {{
    {"Voc", &ExactKeyPoints::Voc, "V", "V", "open-circuit voltage"},
    {"Isc", &ExactKeyPoints::Isc, "A", "A", "short-circuit current, positive"},
    {"Pmax", &ExactKeyPoints::Pmax, "W", "W", "maximum power"},
    {"Vmp", &ExactKeyPoints::Vmp, "V", "V", "voltage at maximum power"},
    {"Imp", &ExactKeyPoints::Imp, "A", "A", "current at maximum power, positive"},
    {"FF", &ExactKeyPoints::FF, "", "", "fill factor Pmax/(Voc*Isc)"},
    {"u", &ExactKeyPoints::u, "%", "%", "efficiency at 0.1 W/cm^2"},
    {"Roc", &ExactKeyPoints::Roc, "Ω", "ohm", "dV/dI at open circuit"},
    {"Rsc", &ExactKeyPoints::Rsc, "Ω", "ohm", "dV/dI at short circuit"},
}};

// The key point named `name` (exact case), or nullptr.
constexpr const KeyPointField* FindKeyPoint(std::string_view name) noexcept {
  for (const KeyPointField& field : kKeyPoints) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

struct ExactResult {
  std::optional<ExactKeyPoints> points;  // nullopt outside the domain
  std::string reason;                    // why not, in English, when points is nullopt
};

// The exact key points of p, or nullopt with a reason when p is outside the
// domain above. Never throws.
ExactResult ComputeExactKeyPoints(const CellParameters& p) noexcept;

}  // namespace orvane

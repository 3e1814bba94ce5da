// A module's reference parameters from its datasheet.
//
// A datasheet gives, at the reference conditions of operating_conditions.h
// (1000 W/m², 298.15 K): the short-circuit current Isc, the open-circuit
// voltage Voc, the maximum power point (Imp, Vmp), the temperature
// coefficients α_Isc (A/K) and β_Voc (V/K), and the number Ns of cells in
// series (one string, Np = 1). SolveDatasheet finds the five reference
// parameters of the single-diode model with which the module
//   - carries Isc at V = 0 and no current at Voc,
//   - passes through (Vmp, Imp) with dP/dV = 0 there,
//   - and has an open-circuit voltage at T_ref + 1 K (translated as in
//     operating_conditions.h, with the material's band gap and α_Jsc =
//     α_Isc/S) that is β_Voc·1 K above Voc.
// α_Isc enters the translation as given (the photocurrent's coefficient).
//
// Method: in module terms (IL, I0, Rs, Rsh and a = n·Ns·k·T_ref/q) the first
// three conditions are linear in IL, I0 and 1/Rsh for a given (a, Rs); they
// are solved in closed form, scaled by exp(−Voc/a) so nothing overflows. For
// each a, dP/dV = 0 fixes Rs in [0, (Voc − Vmp)/Imp) by bisection; β_Voc then
// fixes a by bisection, the open-circuit voltages taken from the exact
// solution (exact_solution.h). Every root is bracketed: no starting guess,
// no divergence. The solved set is then checked against the exact key points
// of the module (exact_keypoints.h, module_layout.h).
//
// Accuracy contract: the returned set reproduces Isc, Voc, Imp and Vmp
// within 1e-9 relative (the exact key points of the solved module; Vmp is
// the exact maximum power point, so dP/dV = 0 there to the same accuracy)
// and β_Voc within 1e-6 relative; otherwise SolveDatasheet throws rather than
// return the set. Measured on 45 datasheets of the California Energy
// Commission's module list (tests/datasheet_test.cpp, which proves this
// contract; c-Si, CdTe, CIGS and a-Si, 36 to 264 cells): the four figures
// within 5e-16, β_Voc within 6e-14; five sheets of the list that no single
// diode meets and the impossible datasheets are refused with their messages
// there. CPU time: see README, Speed (bench/conditions_bench.cpp,
// BM_DatasheetSolve).
//
// Matching γ_Pmp (optional, the "adjust" of a widely used module
// database): given gammaPmp (W/K), a sixth parameter A (percent) scales the
// coefficients the model is solved with, α_Isc·(1 − A/100) and
// β_Voc·(1 + A/100), and is found (bisection on −99 … 99 %) so that the
// solved module's Pmax at T_ref + 1 K is γ_Pmp·1 K above Pmax: within 1e-6
// relative, or EDatasheetError naming "gamma_Pmp" (γ_Pmp >= 0, or one no A
// in the range meets; the message then gives the γ nearest to it that an
// adjustment leaving a solution reaches, where the search ends at that edge). The module then reproduces the adjusted β_Voc, not
// the datasheet's, and its alpha_Jsc is the adjusted α_Isc over S.
//
// Failures: EDatasheetError naming the figure at fault (`Figure()`: "Isc",
// "Voc", "Imp", "Vmp", "alpha_Isc", "beta_Voc", "Ns", "S", "Eg_ref",
// "dEgdT") with an English reason:
//   - a figure that is not finite and > 0 (α_Isc and dEg/dT: not finite),
//     Ns outside ModuleCountProblem's rule;
//   - Imp >= Isc, Vmp >= Voc;
//   - a fill factor no single diode reaches: the maximum power point on or
//     below the straight line from (0, Isc) to (Voc, 0) (Imp/Isc + Vmp/Voc
//     <= 1), or a tangent at it that passes below Isc or Voc (Imp <= Isc/2,
//     Vmp <= Voc/2), both impossible for a curve that bends downward;
//   - β_Voc >= 0 (a wrong sign: open-circuit voltage falls as cells warm);
//   - β_Voc that only a negative Rs or a negative Rsh would give with the
//     other figures (the message says which and the range of β_Voc this
//     datasheet allows).
#pragma once

#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "orvane/exceptions.h"
#include "orvane/module_layout.h"
#include "orvane/operating_conditions.h"

namespace orvane {

struct Datasheet {
  double Isc = 0;       // A, short-circuit current
  double Voc = 0;       // V, open-circuit voltage
  double Imp = 0;       // A, current at maximum power
  double Vmp = 0;       // V, voltage at maximum power
  double alphaIsc = 0;  // A/K, temperature coefficient of Isc
  double betaVoc = 0;   // V/K, temperature coefficient of Voc (negative)
  double Ns = 1;        // cells in series
  double S = 1;         // cm², area of one cell (only the densities depend on it)
  double EgRef = kDefaultMaterial.EgRef;  // eV
  double dEgdT = kDefaultMaterial.dEgdT;  // 1/K, relative
  // W/K, temperature coefficient of Pmax (negative), or NaN (the default):
  // not matched. See "Matching γ_Pmp" above.
  double gammaPmp = std::numeric_limits<double>::quiet_NaN();
};

// The solved parameters: the cell's (per cm², one cell's resistances and
// ideality factor) and the module's five in the terms of the field's common
// module libraries (module amperes, volts and ohms).
struct DatasheetSolution {
  ReferenceCell reference;  // cell.T = T_ref
  ModuleLayout layout;      // {Ns, 1}
  double IL = 0;            // A, photocurrent of the module (Jph·S)
  double I0 = 0;            // A, saturation current of the module (Jo·S)
  double Rs = 0;            // Ω, series resistance of the module (Ns·Rs_cell)
  double Rsh = 0;           // Ω, shunt resistance of the module (Ns·Rsh_cell)
  double nNsVth = 0;        // V, n·Ns·k·T_ref/q
  // What the solved module gives: its exact Isc, Voc, Imp, Vmp and the
  // difference of Voc at T_ref + 1 K and at T_ref.
  double Isc = 0, Voc = 0, Imp = 0, Vmp = 0, betaVoc = 0;
  // With γ_Pmp: the adjustment (percent) and the module's Pmax at T_ref +
  // 1 K less Pmax at T_ref; 0 and NaN without it.
  double adjust = 0;
  double gammaPmp = std::numeric_limits<double>::quiet_NaN();
};

// The datasheet's figures: the one place that names them (the key of
// Figure(), the Python keyword, and with "-" for "_" the orvane-cli
// datasheet option), with their units and what they are. Every front end
// takes them from here. The first seven are required; S, Eg_ref and dEgdT
// have defaults (1 cm² and the material's). Tested by
// tests/datasheet_test.cpp (DatasheetTables.*).
struct DatasheetField {
  std::string_view name;
  double Datasheet::*member;
  std::string_view unit;  // plain ASCII, "" when dimensionless
  std::string_view description;
  bool required;
};

inline constexpr std::array<DatasheetField, 11> kDatasheetFields = {{
    {"Isc", &Datasheet::Isc, "A", "short-circuit current", true},
    {"Voc", &Datasheet::Voc, "V", "open-circuit voltage", true},
    {"Imp", &Datasheet::Imp, "A", "current at maximum power", true},
    {"Vmp", &Datasheet::Vmp, "V", "voltage at maximum power", true},
    {"alpha_Isc", &Datasheet::alphaIsc, "A/K", "temperature coefficient of Isc", true},
    {"beta_Voc", &Datasheet::betaVoc, "V/K", "temperature coefficient of Voc (negative)", true},
    {"Ns", &Datasheet::Ns, "", "cells in series", true},
    {"S", &Datasheet::S, "cm^2", "area of one cell (only the densities depend on it)", false},
    {"Eg_ref", &Datasheet::EgRef, "eV", "band gap at 298.15 K (default: the material's)", false},
    {"dEgdT", &Datasheet::dEgdT, "1/K",
     "relative temperature coefficient of the band gap "
     "(default: the material's)",
     false},
    {"gamma_Pmp", &Datasheet::gammaPmp, "W/K",
     "temperature coefficient of Pmax, matched by adjusting alpha_Isc and beta_Voc "
     "(default: not matched)",
     false},
}};

// The module's five parameters, in the names of the field's common module
// libraries, and the figures the solved module reproduces.
struct SolutionField {
  std::string_view name;
  double DatasheetSolution::*member;
  std::string_view unit;
  std::string_view description;
};

inline constexpr std::array<SolutionField, 5> kModuleParameters = {{
    {"IL", &DatasheetSolution::IL, "A", "photocurrent of the module"},
    {"I0", &DatasheetSolution::I0, "A", "saturation current of the module"},
    {"Rs", &DatasheetSolution::Rs, "ohm", "series resistance of the module"},
    {"Rsh", &DatasheetSolution::Rsh, "ohm", "shunt resistance of the module"},
    {"nNsVth", &DatasheetSolution::nNsVth, "V", "n*Ns*k*T_ref/q"},
}};

inline constexpr std::array<SolutionField, 7> kReproducedFigures = {{
    {"Isc", &DatasheetSolution::Isc, "A", "exact short-circuit current of the solved module"},
    {"Voc", &DatasheetSolution::Voc, "V", "exact open-circuit voltage"},
    {"Imp", &DatasheetSolution::Imp, "A", "exact current at maximum power"},
    {"Vmp", &DatasheetSolution::Vmp, "V", "exact voltage at maximum power"},
    {"beta_Voc", &DatasheetSolution::betaVoc, "V/K", "Voc(298.15 K + 1 K) - Voc(298.15 K)"},
    {"gamma_Pmp", &DatasheetSolution::gammaPmp, "W/K",
     "Pmax(298.15 K + 1 K) - Pmax(298.15 K), with gamma_Pmp"},
    {"adjust", &DatasheetSolution::adjust, "%", "the adjustment of alpha_Isc and beta_Voc"},
}};

// A datasheet without a solution; Figure() names the figure at fault.
class EDatasheetError : public Exception {
 public:
  EDatasheetError(std::string figure, std::string message)
      : Exception(std::move(message)), figure_(std::move(figure)) {}
  std::string_view ClassName() const noexcept override { return "EDatasheetError"; }
  const std::string& Figure() const noexcept { return figure_; }

 private:
  std::string figure_;
};

// The reference parameters that reproduce the datasheet (see above). Throws
// EDatasheetError.
DatasheetSolution SolveDatasheet(const Datasheet& sheet);

}  // namespace orvane

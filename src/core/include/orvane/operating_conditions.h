// A cell's parameters at any irradiance and cell temperature, from its
// reference parameters at G_ref = 1000 W/m² and T_ref = 298.15 K.
//
// Translation (the reference parameters carry the index "ref"; G in W/m², T
// in K; S, Rs and n are unchanged):
//
//   Jph(G, T) = (G / G_ref) · (Jph_ref + α_Jsc · (T − T_ref))
//   Jo(T)     = Jo_ref · (T / T_ref)³ · exp(Eg_ref / (k·T_ref) − Eg(T) / (k·T))
//   Eg(T)     = Eg_ref · (1 + dEg/dT · (T − T_ref))
//   Rsh(G)    = Rsh_ref · G_ref / G
//
// and the cell's temperature is T, so the diode's thermal voltage n·k·T/q
// follows it. k/q in eV/K is the model's constants' quotient
// kBoltzmann/kElementaryCharge (cell_model.h), about 8.6205e-5 eV/K, so one
// set of constants rules the whole model. dEg/dT is relative (per kelvin, a
// fraction of Eg_ref), as in De Soto, Klein and Beckman, Solar Energy 80
// (2006) 78–88.
//
// Evaluation: the exponent is formed without cancellation as
//   (Eg_ref/(k/q)) · (T − T_ref) · (1 − dEg/dT · T_ref) / (T_ref · T),
// the same number as the difference of the two terms above, and
// (T/T_ref)³ as r·r·r with r = T/T_ref; Jph as (G/G_ref)·(Jph_ref +
// α_Jsc·(T − T_ref)); Rsh as Rsh_ref·(G_ref/G).
//
// Domain: G finite and >= 0 W/m²; T finite and > 0 K; the reference cell's
// S, Jo, n, Rsh finite and > 0, Jph finite and >= 0, Rs finite and >= 0;
// α_Jsc, Eg_ref, dEg/dT finite, Eg_ref > 0, and Eg(T) > 0 at the T asked
// for. Outside it TranslateCell throws EDomainError (exact_solution.h)
// naming the quantity at fault and its value ("G must be finite and >= 0
// W/m^2, not -5"); so does a photocurrent density that the temperature
// coefficient would make negative, or a Jo beyond the range of a double.
// G = 0 (dark) is valid: Jph = 0 and Rsh = +∞ (the shunt's conductance G/
// (G_ref·Rsh_ref) is 0); so is any G small enough that Rsh_ref·(G_ref/G)
// exceeds a double, which gives Rsh = +∞ too. Such a dark cell is outside
// the domain of the exact key points, which then decline it with their
// reason.
//
// Accuracy contract: Jph and Rsh within 3 ulp of the equations' exact value
// for the given doubles; Jo within 1e-13 relative for T from 200 K to 400 K
// (the exponent, at most about 25 in magnitude there, is formed to a few
// ulp). Checked in tests/operating_conditions_test.cpp against 50-digit
// values of tools/translation_reference.py
// (tests/data/translation_reference.csv): G = 0, tiny G (down to 5e-324
// W/m²), T from 200 K to 400 K, every material.
//
// CPU time: see README, Speed (bench/conditions_bench.cpp,
// BM_Translate1e6Cells).
//
// The efficiency at G counts the incident power G·S·Ns·Np (S in cm², so
// G/10000 W/cm² per cm²); the legacy figures (ExactKeyPoints::u, the sweep's
// efficiency) keep their fixed 0.1 W/cm².
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "orvane/cell_model.h"
#include "orvane/exact_keypoints.h"
#include "orvane/module_layout.h"

namespace orvane {

// The reference conditions.
inline constexpr double kReferenceIrradiance = 1000;     // G_ref, W/m²
inline constexpr double kReferenceTemperature = 298.15;  // T_ref, K

// k/q in eV/K from the model's constants.
inline constexpr double kBoltzmannElectronVolt = kBoltzmann / kElementaryCharge;

// A band gap at T_ref and its relative temperature coefficient.
struct Material {
  std::string_view name;  // "c-Si", …: the option value and key
  double EgRef;           // eV, band gap at T_ref
  double dEgdT;           // 1/K, relative: Eg(T) = Eg_ref·(1 + dEgdT·(T − T_ref))
  std::string_view description;
};

// The material presets: the one place that names them. Each value's source
// is beside it. Tested by tests/operating_conditions_test.cpp
// (MaterialTable.*).
inline constexpr std::array<Material, 7> kMaterials = {{
    // De Soto, Klein and Beckman (2006), the values for silicon modules.
    {"c-Si", 1.121, -0.0002677, "crystalline silicon (mono and multi)"},
    // De Soto, Klein and Beckman (2006), their CdTe row.
    {"CdTe", 1.475, -0.0003, "cadmium telluride"},
    // De Soto, Klein and Beckman (2006), their CIS row (CuInSe2).
    {"CIS", 1.010, -0.00011, "copper indium diselenide"},
    // Gap of Cu(In,Ga)Se2 with Ga/(In+Ga) about 0.3, as in commercial
    // absorbers (about 1.15 eV, Wei, Zhang and Zunger, Appl. Phys. Lett. 72
    // (1998) 3199, with the usual bowing); the coefficient is CIS's above.
    {"CIGS", 1.15, -0.00011, "copper indium gallium diselenide"},
    // Tauc gap of device-grade a-Si:H, about 1.7 eV (Street, Hydrogenated
    // Amorphous Silicon, 1991); it narrows by about 0.43 meV/K near room
    // temperature, 0.43e-3/1.7 = 0.00025 /K.
    {"a-Si", 1.7, -0.00025, "hydrogenated amorphous silicon"},
    // Varshni fit of GaAs (Eg(0) = 1.519 eV, 5.405e-4 eV/K, 204 K; Blakemore,
    // J. Appl. Phys. 53 (1982) R123) at 298.15 K: Eg = 1.4233 eV, dEg/dT =
    // −4.513e-4 eV/K, relative −0.000317 /K.
    {"GaAs", 1.424, -0.000317, "gallium arsenide"},
    // Methylammonium lead iodide: gap about 1.6 eV, widening with T by about
    // +0.3 meV/K in the tetragonal phase (Milot et al., Adv. Funct. Mater. 25
    // (2015) 6218), 0.3e-3/1.6 = +0.00019 /K.
    {"perovskite", 1.6, 0.00019, "lead halide perovskite (MAPbI3)"},
}};

// The material named `name` (exact case), or nullptr.
constexpr const Material* FindMaterial(std::string_view name) noexcept {
  for (const Material& material : kMaterials) {
    if (material.name == name) return &material;
  }
  return nullptr;
}

// The default material: crystalline silicon.
inline constexpr const Material& kDefaultMaterial = kMaterials[0];

// A cell's reference parameters: the seven of cell_model.h at G_ref and
// T_ref (cell.T is ignored: the reference temperature is T_ref), with the
// photocurrent's temperature coefficient and the band gap.
struct ReferenceCell {
  CellParameters cell;                    // S, Jo_ref, Jph_ref, Rs, Rsh_ref, n
  double alphaJsc = 0;                    // A/cm²/K, dJph/dT at G_ref
  double EgRef = kDefaultMaterial.EgRef;  // eV
  double dEgdT = kDefaultMaterial.dEgdT;  // 1/K, relative
};

struct OperatingConditions {
  double G = kReferenceIrradiance;   // W/m², >= 0
  double T = kReferenceTemperature;  // K, > 0
};

// Why the conditions or the reference cell lie outside the domain above, in
// English naming the quantity and its value; empty when they do not.
std::string TranslationProblem(const ReferenceCell& ref, const OperatingConditions& at);

// The cell's seven parameters at the conditions (T = at.T). Throws
// EDomainError with the reason (see Domain above).
CellParameters TranslateCell(const ReferenceCell& ref, const OperatingConditions& at);

// The efficiency in percent of a module (or cell, Ns = Np = 1) delivering
// Pmax watts at irradiance G (W/m²) over Ns·Np cells of area S (cm²):
// Pmax·100 / ((G/10000)·S·Ns·Np), the divisor multiplied left to right. For a
// single cell at G = 1000 it is the legacy figure (0.1 W/cm²) bit for bit.
double EfficiencyAt(double Pmax, double G, double S, const ModuleLayout& layout);

// The exact key points of the module at the conditions: those of
// ComputeModuleKeyPoints for the translated cell, with u the efficiency at G
// (EfficiencyAt). Nullopt with a reason for a translation outside the domain
// or a translated cell outside the key points' domain (a dark cell, G = 0,
// among them: "G = 0 (dark): ..."). Never throws but std::bad_alloc.
ExactResult ComputeKeyPointsAt(const ReferenceCell& ref, const ModuleLayout& layout,
                               const OperatingConditions& at);

}  // namespace orvane

// A module of identical cells: Ns cells in series in each string and Np
// strings in parallel. Every cell carries the same current and has the same
// voltage, so the module's curve is the cell's scaled:
//
//   V = Ns·V_cell,   I = Np·I_cell,   I_module(V) = Np·I_cell(V/Ns).
//
// The cell parameters stay those of one cell (cell_model.h: S the area of
// one cell, Jo and Jph per cm² of it, Rs and Rsh its own resistances, n its
// ideality factor); only the terminal quantities are the module's. The
// layout Ns = Np = 1 is the cell itself, bit for bit.
//
// Rule: Ns and Np are whole numbers from 1 to kMaxModuleCount. Within it
// every scaling below is a product or quotient of doubles with at most one
// rounding per operation, and Ns·Np is exact.
//
// Accuracy contract, on top of the cell's (exact_solution.h,
// exact_keypoints.h):
//   - ModuleExactCurrent(p, L, V) is Np × ExactCurrent(p, V/Ns) rounded once:
//     the cell's contract at the double nearest V/Ns (exactly V/Ns when Ns is
//     a power of two), and one more rounding. ModuleExactVoltage likewise
//     with Ns × ExactVoltage(p, I/Np).
//   - ComputeModuleKeyPoints: Voc·Ns, Vmp·Ns, Isc·Np, Imp·Np and
//     Pmax·(Ns·Np) within the cell's 2 ulp and one more rounding (2.5 ulp in
//     all); FF and the efficiency u (over the module's area Ns·Np·S) are the
//     cell's unchanged; Roc·(Ns/Np) and Rsc·(Ns/Np) within two more roundings.
// Checked in tests/module_layout_test.cpp against the cell's values scaled
// and against the model's residual at the module's points.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "orvane/cell_model.h"
#include "orvane/exact_keypoints.h"

namespace orvane {

// The largest Ns and Np.
inline constexpr double kMaxModuleCount = 1e6;

struct ModuleLayout {
  double Ns = 1;  // cells in series per string
  double Np = 1;  // strings in parallel

  bool IsSingleCell() const noexcept { return Ns == 1 && Np == 1; }
};

// Why `count`, the value of the layout's member `name` ("Ns" or "Np"), is
// not usable: "Ns must be a whole number from 1 to 1000000, not 1.5"; empty
// when it is.
std::string ModuleCountProblem(std::string_view name, double count);

// The first of ModuleCountProblem for Ns and for Np that is not empty, or
// empty when the layout is usable.
std::string ModuleLayoutProblem(const ModuleLayout& layout);

// The module's current (A) at module voltage V (V): Np·I_cell(V/Ns). Throws
// EDomainError (exact_solution.h) with ModuleLayoutProblem's reason for a
// layout outside the rule, or as ExactCurrent does, also when the scaled
// current exceeds a double.
double ModuleExactCurrent(const CellParameters& p, const ModuleLayout& layout, double V);

// The module's voltage (V) at module current I (A): Ns·V_cell(I/Np). Throws
// as ModuleExactCurrent.
double ModuleExactVoltage(const CellParameters& p, const ModuleLayout& layout, double I);

// The span forms, with the cell prepared once. They throw as the span forms
// of exact_solution.h; the layout is checked before anything is written, and
// after a voltage (current) without a solution the output's entries are
// unspecified.
void ModuleExactCurrent(const CellParameters& p, const ModuleLayout& layout,
                        std::span<const double> V, std::span<double> I);
void ModuleExactVoltage(const CellParameters& p, const ModuleLayout& layout,
                        std::span<const double> I, std::span<double> V);

// The module's key points from those of one cell (see the contract above),
// or nullopt with a reason for a cell outside the key points' domain or a
// layout outside the rule. Never throws but std::bad_alloc.
ExactResult ModuleKeyPoints(const ExactKeyPoints& cell, const ModuleLayout& layout);
ExactResult ComputeModuleKeyPoints(const CellParameters& p, const ModuleLayout& layout);

}  // namespace orvane

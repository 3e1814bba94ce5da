/*
 * Applies the exact single-cell solution to a module of Ns cells in series and Np strings in
 * parallel. Module voltage or current is divided down to one cell, solved there, and the result
 * multiplied back up, so the solver never sees the layout. The curve functions throw on a bad
 * layout or an overflowing result, while the key-point functions return the reason as text in the
 * result.
 */
#include "orvane/module_layout.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvane/exact_solution.h"
#include "orvane/number_text.h"

namespace orvane {
namespace {

void CheckLayout(const ModuleLayout& layout) {
  if (std::string problem = ModuleLayoutProblem(layout); !problem.empty())
    throw EDomainError(problem);
}

// A finite cell value can still overflow here: 1e307 times 60 is infinite, and the caller's text
// is thrown instead.
double Scaled(double value, double factor, const char* beyond) {
  const double scaled = value * factor;
  if (!std::isfinite(scaled)) throw EDomainError(beyond);
  return scaled;
}

constexpr const char* kModuleCurrentBeyondDouble =
    "the module's current at this voltage exceeds the range of a double";
constexpr const char* kModuleVoltageBeyondDouble =
    "the module's voltage at this current exceeds the range of a double";

}  // namespace

// An empty string means the count is valid. NaN fails the first comparison and 2.5 fails the floor
// test, so both get the message.
std::string ModuleCountProblem(std::string_view name, double count) {
  if (count >= 1 && count <= kMaxModuleCount && std::floor(count) == count) return {};
  return std::string(name) + " must be a whole number from 1 to " +
         std::to_string(static_cast<long>(kMaxModuleCount)) + ", not " + ShortestText(count);
}

std::string ModuleLayoutProblem(const ModuleLayout& layout) {
  std::string problem = ModuleCountProblem("Ns", layout.Ns);
  return problem.empty() ? ModuleCountProblem("Np", layout.Np) : problem;
}

double ModuleExactCurrent(const CellParameters& p, const ModuleLayout& layout, double V) {
  CheckLayout(layout);
  // With Ns = 60 and Np = 2, 36 V across the module puts 0.6 V on each cell, and the cell's
  // current is doubled.
  return Scaled(ExactCurrent(p, V / layout.Ns), layout.Np, kModuleCurrentBeyondDouble);
}

double ModuleExactVoltage(const CellParameters& p, const ModuleLayout& layout, double I) {
  CheckLayout(layout);
  return Scaled(ExactVoltage(p, I / layout.Np), layout.Ns, kModuleVoltageBeyondDouble);
}

void ModuleExactCurrent(const CellParameters& p, const ModuleLayout& layout,
                        std::span<const double> V, std::span<double> I) {
  if (V.size() != I.size())
    throw std::invalid_argument("the input and output spans differ in size");
  CheckLayout(layout);
  if (layout.IsSingleCell()) return ExactCurrent(p, V, I);
  std::vector<double> cellV(V.size());
  for (std::size_t i = 0; i < V.size(); ++i) cellV[i] = V[i] / layout.Ns;
  ExactCurrent(p, cellV, I);
  for (double& current : I) current = Scaled(current, layout.Np, kModuleCurrentBeyondDouble);
}

void ModuleExactVoltage(const CellParameters& p, const ModuleLayout& layout,
                        std::span<const double> I, std::span<double> V) {
  if (V.size() != I.size())
    throw std::invalid_argument("the input and output spans differ in size");
  CheckLayout(layout);
  if (layout.IsSingleCell()) return ExactVoltage(p, I, V);
  std::vector<double> cellI(I.size());
  for (std::size_t i = 0; i < I.size(); ++i) cellI[i] = I[i] / layout.Np;
  ExactVoltage(p, cellI, V);
  for (double& voltage : V) voltage = Scaled(voltage, layout.Ns, kModuleVoltageBeyondDouble);
}

ExactResult ModuleKeyPoints(const ExactKeyPoints& cell, const ModuleLayout& layout) {
  if (std::string problem = ModuleLayoutProblem(layout); !problem.empty())
    return {std::nullopt, std::move(problem)};
  if (layout.IsSingleCell()) return {cell, {}};
  const double Ns = layout.Ns, Np = layout.Np;
  const double ratio = Ns / Np;
  // The copy carries FF and u over unchanged: Ns·Np cancels in Pmax/(Voc·Isc), and in u because
  // the area grows with the power.
  ExactKeyPoints m = cell;
  m.Voc = cell.Voc * Ns;
  m.Isc = cell.Isc * Np;
  m.Pmax = cell.Pmax * (Ns * Np);
  m.Vmp = cell.Vmp * Ns;
  m.Imp = cell.Imp * Np;
  m.Roc = cell.Roc * ratio;
  m.Rsc = cell.Rsc * ratio;
  for (const KeyPointField& field : kKeyPoints) {
    // Besides overflow this rejects zero and subnormals, which a ratio below 1 can produce from a
    // tiny resistance.
    if (!std::isnormal(m.*field.member))
      return {std::nullopt, "the module's " + std::string(field.name) + " is not a normal double"};
  }
  return {m, {}};
}

ExactResult ComputeModuleKeyPoints(const CellParameters& p, const ModuleLayout& layout) {
  // Checked before the cell is solved, so a bad layout is reported ahead of bad parameters.
  if (std::string problem = ModuleLayoutProblem(layout); !problem.empty())
    return {std::nullopt, std::move(problem)};
  ExactResult cell = ComputeExactKeyPoints(p);
  if (!cell.points) return cell;
  return ModuleKeyPoints(*cell.points, layout);
}

}  // namespace orvane

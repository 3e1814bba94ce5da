#include "orvane/exact_singlediode.h"

#include "exact/exact_keypoints_impl.h"
#include "exact/exact_solution_impl.h"
#include "orvane/exact_solution.h"

namespace orvane {
namespace {

// The arithmetic of ComputeExactKeyPoints and ExactCurrent on this platform.
using Arithmetic = exact::PlatformArithmetic;

// As ExactCurrent(p, V) computes it (the certified path relative to the
// open-circuit root, then the refined curve), from the prepared cell.
std::optional<double> CurrentOrNone(const CellParameters& p, exact::Curve<Arithmetic>& curve,
                                    double V) {
  try {
    return exact::OpenCircuitCurrentAt(p, curve, V);
  } catch (const EDomainError&) {
    return std::nullopt;
  }
}

}  // namespace

ExactSingleDiode ComputeExactSingleDiode(const CellParameters& p) {
  // The preparation declines exactly the cells for which the key points
  // have none: outside the domain, or beyond the arithmetic's range.
  exact::Curve<Arithmetic> curve;
  try {
    curve = exact::PrepareOpenCircuit<Arithmetic>(p);
  } catch (const EDomainError&) {
    return {ComputeExactKeyPoints(p), std::nullopt, std::nullopt};
  }
  ExactSingleDiode r{exact::ComputeFromOpenCircuit(p, curve.cell, curve.xoc), std::nullopt,
                     std::nullopt};
  if (const auto& k = r.keyPoints.points) {
    r.Ix = CurrentOrNone(p, curve, k->Voc / 2);
    r.Ixx = CurrentOrNone(p, curve, (k->Voc + k->Vmp) / 2);
  }
  return r;
}

}  // namespace orvane

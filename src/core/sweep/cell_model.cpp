/*
 * Evaluates the residual with checked arithmetic, so a faulting step throws, while the exponential
 * quietly gives infinity or zero beyond its limits.
 */
#include "orvane/cell_model.h"

#include <cmath>
#include <limits>

#include "sweep/residual_formula.h"

namespace orvane {

double CellExp(double x) noexcept {
  if (x >= kExpOverflowLimit) return std::numeric_limits<double>::infinity();
  if (x <= kExpUnderflowLimit) return 0.0;
  return std::exp(x);
}

double ResidualCurrent(const CellParameters& p, double V, double I) {
  return ResidualFormula<CheckedOps>::Evaluate(p, V, I, CellExp).r;
}

}  // namespace orvane

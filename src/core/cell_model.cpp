#include "orvane/cell_model.h"

#include <cmath>
#include <limits>

#include "checked_math.h"

namespace orvane {

double CellExp(double x) noexcept {
  if (x >= kExpOverflowLimit) return std::numeric_limits<double>::infinity();
  if (x <= kExpUnderflowLimit) return 0.0;
  return std::exp(x);
}

double ResidualCurrent(const CellParameters& p, double V, double I) {
  using namespace fp;
  // Step 1: numerator before denominator, so that the first fault wins.
  const double diodeVoltage = Sub(V, Mul(p.Rs, I));
  const double numerator = Mul(diodeVoltage, kElementaryCharge);
  const double denominator = Mul(Mul(p.n, p.T), kBoltzmann);
  const double x = Div(numerator, denominator);
  // Step 2.
  const double e = Sub(CellExp(x), 1.0);
  // Step 3: V − Rs·I is the same double as in step 1.
  const double g = Div(diodeVoltage, p.Rsh);
  // Step 4.
  const double h = Sub(g, Mul(p.Jph, p.S));
  // Step 5.
  return Sub(I, Add(Mul(Mul(p.Jo, p.S), e), h));
}

}  // namespace orvane

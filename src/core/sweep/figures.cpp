#include "orvane/figures.h"

#include <cmath>

#include "sweep/checked_math.h"

namespace orvane {

void SweepFigures::AddPoint(double V, double I) {
  using namespace fp;
  if (I > 0 && !oc_.seen) {
    oc_.Take(V, I);
    view_.ShowResult(ResultId::Voc, oc_.V);
  }
  if (I < 0) negI_.Take(V, I);
  // A slope needs both of its points; before that it is not written.
  if (oc_.seen && negI_.seen) {
    const double dV = Sub(oc_.V, negI_.V);
    const double dI = Sub(oc_.I, negI_.I);
    view_.ShowResult(ResultId::Roc, Div(dV, dI));
  }
  if (V > 0 && !sc_.seen) {
    sc_.Take(V, I);
    view_.ShowResult(ResultId::Isc, -sc_.I);
  }
  if (V < 0) negV_.Take(V, I);
  if (sc_.seen && negV_.seen) {
    const double dI = Sub(sc_.I, negV_.I);
    if (dI != 0) {
      const double dV = Sub(sc_.V, negV_.V);
      view_.ShowResult(ResultId::Rsc, Div(dV, dI));
    }
  }
  // Only a point where the cell delivers power can be the maximum power
  // point; a reverse-bias point absorbs power.
  if (V > 0 && I < 0) {
    const double P = std::fabs(Mul(I, V));
    if (P > pmax_) pmax_ = P;
  }
  view_.ShowResult(ResultId::Pmax, pmax_);
  const double scaled = Mul(pmax_, 100.0);
  const double input = Mul(kInputPowerDensity, area_);
  view_.ShowResult(ResultId::u, Div(scaled, input));
}

void SweepFigures::Finish() {
  using namespace fp;
  if (!oc_.seen || !sc_.seen) return;  // FF needs both points
  const double product = std::fabs(Mul(oc_.V, sc_.I));
  view_.ShowResult(ResultId::FF, Div(pmax_, product));
}

}  // namespace orvane

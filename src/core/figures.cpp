#include "orvane/figures.h"

#include <cmath>

#include "checked_math.h"

namespace orvane {

void SweepFigures::Show(ResultId id, double value) {
  last_[static_cast<int>(id)] = value;
  view_.ShowResult(id, value);
}

std::optional<double> SweepFigures::Last(ResultId id) const {
  return last_[static_cast<int>(id)];
}

void SweepFigures::AddPoint(double V, double I) {
  using namespace fp;
  if (I > 0 && OcPending_) {
    VOc_ = V;
    IOc_ = I;
    OcPending_ = false;
    Show(ResultId::Voc, VOc_);
  }
  if (I < 0) {
    VNegI_ = V;
    INegI_ = I;
    haveNegI_ = true;
  }
  // The slope needs both of its points; before that it is not written.
  if (!OcPending_ && haveNegI_) {
    const double dV = Sub(VOc_, VNegI_);
    const double dI = Sub(IOc_, INegI_);
    Show(ResultId::Roc, Div(dV, dI));
  }
  if (V > 0 && ScPending_) {
    VSc_ = V;
    ISc_ = I;
    ScPending_ = false;
    Show(ResultId::Isc, -ISc_);
  }
  if (V < 0) {
    VNegV_ = V;
    INegV_ = I;
    haveNegV_ = true;
  }
  if (!ScPending_ && haveNegV_) {
    const double dI = Sub(ISc_, INegV_);
    if (dI != 0) {
      const double dV = Sub(VSc_, VNegV_);
      Show(ResultId::Rsc, Div(dV, dI));
    }
  }
  // Only a point where the cell delivers power can be the maximum power
  // point; a reverse-bias point absorbs power.
  if (V > 0 && I < 0) {
    const double P = std::fabs(Mul(I, V));
    if (P > Pmax_) Pmax_ = P;
  }
  Show(ResultId::Pmax, Pmax_);
  const double scaled = Mul(Pmax_, 100.0);
  const double input = Mul(kInputPowerDensity, S_);
  Show(ResultId::u, Div(scaled, input));
}

void SweepFigures::Finish() {
  using namespace fp;
  if (OcPending_ || ScPending_) return;  // FF needs both points
  const double product = std::fabs(Mul(VOc_, ISc_));
  Show(ResultId::FF, Div(Pmax_, product));
}

}  // namespace orvane

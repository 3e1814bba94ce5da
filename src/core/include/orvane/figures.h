// Figures of merit extracted from the solved points while a sweep runs.
#pragma once

#include "orvane/sweep_view.h"

namespace orvane {

// Irradiance the efficiency refers to, W/cm².
inline constexpr double kInputPowerDensity = 0.1;

// One per sweep. AddPoint takes every solved point in sweep order and
// reports through ShowResult at once; Finish reports the fill factor.
//
// Per point, in this order:
//   1. first point with I > 0: VOc, IOc := V, I; show Voc
//   2. I < 0: VNegI, INegI := V, I
//   3. once VOc and VNegI exist: Roc := (VOc − VNegI)/(IOc − INegI); show Roc
//   4. first point with V > 0: VSc, ISc := V, I; show Isc as −ISc
//   5. V < 0: VNegV, INegV := V, I
//   6. once VSc and VNegV exist and ISc − INegV ≠ 0:
//      Rsc := (VSc − VNegV)/(ISc − INegV); show Rsc
//   7. V > 0 and I < 0 (the cell delivers power): P := |I·V|, Pmax := max;
//      show Pmax (at every point)
//   8. u := (Pmax·100)/(0.1·S) in percent; show u (at every point)
// Finish, once VOc and ISc exist: FF := Pmax/|VOc·ISc|; show FF.
//
// Each value is plain double arithmetic with the faults of checked_math:
// S = 0 makes step 8 throw (EInvalidOp while Pmax is 0, else EZeroDivide).
class SweepFigures {
 public:
  SweepFigures(double S, ISweepView& view) : area_(S), view_(view) {}

  void AddPoint(double V, double I);
  void Finish();

 private:
  // A recorded point: the open- or short-circuit point (kept once), or the
  // latest point with negative current or voltage (overwritten).
  struct Mark {
    double V = 0, I = 0;
    bool seen = false;
    void Take(double v, double i) noexcept {
      V = v;
      I = i;
      seen = true;
    }
  };

  double area_;
  ISweepView& view_;

  Mark oc_;    // VOc, IOc
  Mark negI_;  // VNegI, INegI
  Mark sc_;    // VSc, ISc
  Mark negV_;  // VNegV, INegV
  double pmax_ = 0;
};

}  // namespace orvane

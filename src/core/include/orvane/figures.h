// Figures of merit extracted from the solved points while a sweep runs.
#pragma once

#include <optional>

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
  SweepFigures(double S, ISweepView& view) : S_(S), view_(view) {}

  void AddPoint(double V, double I);
  void Finish();

  // The last value reported for each figure, or nullopt if never reported.
  std::optional<double> Last(ResultId id) const;

 private:
  void Show(ResultId id, double value);

  double S_;
  ISweepView& view_;

  bool OcPending_ = true;
  double VOc_ = 0, IOc_ = 0;
  bool haveNegI_ = false;
  double VNegI_ = 0, INegI_ = 0;
  bool ScPending_ = true;
  double VSc_ = 0, ISc_ = 0;
  bool haveNegV_ = false;
  double VNegV_ = 0, INegV_ = 0;
  double Pmax_ = 0;

  std::optional<double> last_[7];
};

}  // namespace orvane

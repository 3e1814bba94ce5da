// The fast current search behind SolverKind::Fast.
#pragma once

#include <atomic>
#include <optional>

#include "orvane/cell_model.h"
#include "orvane/sweep.h"

namespace orvane {

// Built once per sweep; Solve gives, for one grid voltage, exactly what
// ScanCurrent gives (the same current, the same fault), falling back to
// ScanCurrent where it cannot prove that.
class FastCurrentSolver {
 public:
  FastCurrentSolver(const TCellParameters& p, double iStart);
  std::optional<double> Solve(double V, SweepStats& stats, const std::atomic<bool>* cancel);

 private:
  const TCellParameters& p_;
  double iStart_;
};

}  // namespace orvane

#include "fast_solver.h"

namespace orvane {

FastCurrentSolver::FastCurrentSolver(const TCellParameters& p, double iStart)
    : p_(p), iStart_(iStart) {}

std::optional<double> FastCurrentSolver::Solve(double V, SweepStats& stats,
                                               const std::atomic<bool>* cancel) {
  ++stats.fallbackVoltages;
  return ScanCurrent(p_, V, iStart_, stats, cancel);
}

}  // namespace orvane

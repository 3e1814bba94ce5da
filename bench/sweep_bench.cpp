// Whole sweeps through RunSweep, as the window runs them: the fast search
// against the literal scan on the default inputs, and the fast search on a
// full-size cell, whose literal scan (about 10^10 residual evaluations) is
// out of reach. Counters give the residual evaluations and the voltages left
// to the literal scan, per sweep.
#include <benchmark/benchmark.h>

#include "orvane/cell_model.h"
#include "orvane/sweep.h"
#include "orvane/sweep_view.h"
#include "support/cells.h"

namespace {

using orvane::CellParameters;
using orvane::SolverKind;
using orvane::testing_support::kDefaultCell;
using orvane::testing_support::kFullSizeCell;

// Takes the events and keeps a checksum, so that nothing is optimised away.
class SinkView : public orvane::ISweepView {
 public:
  void SetProgress(int position) override { sum_ += position; }
  void AddCurvePoint(double V, double I) override { sum_ += V + I; }
  void ShowResult(orvane::ResultId, double value) override { sum_ += value; }
  double Sum() const { return sum_; }

 private:
  double sum_ = 0;
};

void Sweep(benchmark::State& state, const CellParameters& p, SolverKind solver) {
  orvane::SweepStats stats;
  for (auto _ : state) {
    SinkView view;
    orvane::RunSweep(p, view, {.solver = solver, .stats = &stats});
    benchmark::DoNotOptimize(view.Sum());
  }
  const double sweeps = static_cast<double>(state.iterations());
  state.counters["evaluations"] = static_cast<double>(stats.evaluations) / sweeps;
  state.counters["fallback_voltages"] = static_cast<double>(stats.fallbackVoltages) / sweeps;
}

void BM_DefaultSweepFast(benchmark::State& state) {
  Sweep(state, kDefaultCell, SolverKind::Fast);
}
void BM_DefaultSweepScan(benchmark::State& state) {
  Sweep(state, kDefaultCell, SolverKind::Scan);
}
void BM_FullSizeCellFast(benchmark::State& state) {
  Sweep(state, kFullSizeCell, SolverKind::Fast);
}

BENCHMARK(BM_DefaultSweepFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultSweepScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizeCellFast)->Unit(benchmark::kMicrosecond);

}  // namespace

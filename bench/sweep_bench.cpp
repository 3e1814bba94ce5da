// Whole sweeps through RunSweep, as the window runs them: the fast search
// against the literal scan on the default inputs, and the fast search on a
// full-size cell, whose literal scan (about 10^10 residual evaluations) is
// out of reach. Counters give the residual evaluations and the voltages left
// to the literal scan, per sweep.
#include <benchmark/benchmark.h>

#include "orvane/cell_model.h"
#include "orvane/sweep.h"
#include "orvane/sweep_view.h"

namespace {

using orvane::SolverKind;
using orvane::CellParameters;

constexpr CellParameters kDefaults{0.5, 1e-13, 0.01, 10, 50000, 1, 300};
constexpr CellParameters kFullSizeCell{100, 1e-12, 0.035, 0.005, 1000, 1.2, 298};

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
  Sweep(state, kDefaults, SolverKind::Fast);
}
void BM_DefaultSweepScan(benchmark::State& state) {
  Sweep(state, kDefaults, SolverKind::Scan);
}
void BM_FullSizeCellFast(benchmark::State& state) {
  Sweep(state, kFullSizeCell, SolverKind::Fast);
}

BENCHMARK(BM_DefaultSweepFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultSweepScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizeCellFast)->Unit(benchmark::kMicrosecond);

}  // namespace

// Cost of the exact key points for one parameter set.
#include <benchmark/benchmark.h>

#include "orvane/exact_keypoints.h"

namespace {

void Run(benchmark::State& state, const orvane::CellParameters& p) {
  for (auto _ : state) {
    orvane::CellParameters in = p;
    benchmark::DoNotOptimize(in);
    orvane::ExactResult r = orvane::ComputeExactKeyPoints(in);
    benchmark::DoNotOptimize(r);
  }
}

void BM_ExactDefaults(benchmark::State& state) {
  Run(state, {0.5, 1e-13, 0.01, 10, 50000, 1, 300});
}
void BM_ExactFullCell(benchmark::State& state) {
  Run(state, {100, 1e-12, 0.035, 0.005, 1000, 1.2, 298});
}
// The regime where exp(Rs·Iph/Vt) overflows a double.
void BM_ExactFullCellRs10(benchmark::State& state) {
  Run(state, {100, 1e-12, 0.035, 10, 1000, 1.2, 298});
}
void BM_ExactDefaultsRs1e5(benchmark::State& state) {
  Run(state, {0.5, 1e-13, 0.01, 1e5, 50000, 1, 300});
}

BENCHMARK(BM_ExactDefaults);
BENCHMARK(BM_ExactFullCell);
BENCHMARK(BM_ExactFullCellRs10);
BENCHMARK(BM_ExactDefaultsRs1e5);

}  // namespace

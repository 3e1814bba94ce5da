// Cost of the exact key points for one parameter set.
#include <benchmark/benchmark.h>

#include "orvane/exact_keypoints.h"
#include "support/cells.h"

namespace {

using orvane::CellParameters;
using orvane::testing_support::kDefaultCell;
using orvane::testing_support::kFullSizeCell;
using orvane::testing_support::With;

void Run(benchmark::State& state, const orvane::CellParameters& p) {
  for (auto _ : state) {
    orvane::CellParameters in = p;
    benchmark::DoNotOptimize(in);
    orvane::ExactResult r = orvane::ComputeExactKeyPoints(in);
    benchmark::DoNotOptimize(r);
  }
}

void BM_ExactDefaults(benchmark::State& state) {
  Run(state, kDefaultCell);
}
void BM_ExactFullCell(benchmark::State& state) {
  Run(state, kFullSizeCell);
}
// The regime where exp(Rs·Iph/Vt) overflows a double.
void BM_ExactFullCellRs10(benchmark::State& state) {
  Run(state, With({{&CellParameters::Rs, 10}}, kFullSizeCell));
}
void BM_ExactDefaultsRs1e5(benchmark::State& state) {
  Run(state, With({{&CellParameters::Rs, 1e5}}));
}

BENCHMARK(BM_ExactDefaults);
BENCHMARK(BM_ExactFullCell);
BENCHMARK(BM_ExactFullCellRs10);
BENCHMARK(BM_ExactDefaultsRs1e5);

}  // namespace

// Cost of the exact key points for one parameter set.
#include <benchmark/benchmark.h>

#include "exact/exact_keypoints_impl.h"
#include "orvane/exact_keypoints.h"
#include "support/cells.h"

namespace {

using orvane::CellParameters;
using orvane::testing_support::kDefaultCell;
using orvane::testing_support::kFullSizeCell;
using orvane::testing_support::With;
using Compute = orvane::ExactResult (*)(const orvane::CellParameters&) noexcept;

void Run(benchmark::State& state, const orvane::CellParameters& p,
         Compute compute = orvane::ComputeExactKeyPoints) {
  for (auto _ : state) {
    orvane::CellParameters in = p;
    benchmark::DoNotOptimize(in);
    orvane::ExactResult r = compute(in);
    benchmark::DoNotOptimize(r);
  }
}

// The double-double computation, the production path where long double is
// not the x87 format; here to compare its cost with the x87 one.
constexpr Compute kDoubleDouble = orvane::exact::Compute<orvane::DoubleDouble>;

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

void BM_DoubleDoubleDefaults(benchmark::State& state) {
  Run(state, kDefaultCell, kDoubleDouble);
}
void BM_DoubleDoubleFullCell(benchmark::State& state) {
  Run(state, kFullSizeCell, kDoubleDouble);
}
void BM_DoubleDoubleFullCellRs10(benchmark::State& state) {
  Run(state, With({{&CellParameters::Rs, 10}}, kFullSizeCell), kDoubleDouble);
}
void BM_DoubleDoubleDefaultsRs1e5(benchmark::State& state) {
  Run(state, With({{&CellParameters::Rs, 1e5}}), kDoubleDouble);
}

BENCHMARK(BM_ExactDefaults);
BENCHMARK(BM_ExactFullCell);
BENCHMARK(BM_ExactFullCellRs10);
BENCHMARK(BM_ExactDefaultsRs1e5);
BENCHMARK(BM_DoubleDoubleDefaults);
BENCHMARK(BM_DoubleDoubleFullCell);
BENCHMARK(BM_DoubleDoubleFullCellRs10);
BENCHMARK(BM_DoubleDoubleDefaultsRs1e5);

}  // namespace

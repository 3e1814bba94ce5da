// Cost of the exact key points for one parameter set.
#include <benchmark/benchmark.h>

#include "exact_keypoints_impl.h"
#include "orvane/exact_keypoints.h"

namespace {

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

void BM_DoubleDoubleDefaults(benchmark::State& state) {
  Run(state, {0.5, 1e-13, 0.01, 10, 50000, 1, 300}, kDoubleDouble);
}
void BM_DoubleDoubleFullCell(benchmark::State& state) {
  Run(state, {100, 1e-12, 0.035, 0.005, 1000, 1.2, 298}, kDoubleDouble);
}
void BM_DoubleDoubleFullCellRs10(benchmark::State& state) {
  Run(state, {100, 1e-12, 0.035, 10, 1000, 1.2, 298}, kDoubleDouble);
}
void BM_DoubleDoubleDefaultsRs1e5(benchmark::State& state) {
  Run(state, {0.5, 1e-13, 0.01, 1e5, 50000, 1, 300}, kDoubleDouble);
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

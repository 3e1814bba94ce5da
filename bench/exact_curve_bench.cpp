// Cost of the exact curve: 1,000 equally spaced voltages from −0.2 V to a
// little past Voc through the span form (the cell prepared once), and one
// point through the single-value form (prepared on every call). Then the key
// points with the currents at Voc/2 and (Voc + Vmp)/2 (pvlib's i_x and
// i_xx) in one pass, beside the key points alone and the separate calls.
#include <benchmark/benchmark.h>

#include <vector>

#include "orvane/exact_keypoints.h"
#include "orvane/exact_singlediode.h"
#include "orvane/exact_solution.h"
#include "support/cells.h"

namespace {

using orvane::CellParameters;
using orvane::testing_support::kDefaultCell;
using orvane::testing_support::kFullSizeCell;
using orvane::testing_support::With;

void Curve(benchmark::State& state, const CellParameters& p, double to) {
  std::vector<double> volts(1000), amps(volts.size());
  for (std::size_t i = 0; i < volts.size(); ++i) {
    volts[i] = -0.2 + (to + 0.2) * static_cast<double>(i) / 999.0;
  }
  for (auto _ : state) {
    orvane::ExactCurrent(p, volts, amps);
    benchmark::DoNotOptimize(amps.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(volts.size()));
}

void BM_ExactCurveDefaults(benchmark::State& state) {
  Curve(state, kDefaultCell, 0.7);
}
void BM_ExactCurveFullCell(benchmark::State& state) {
  Curve(state, kFullSizeCell, 0.8);
}
// Rs·Iph/Vt near 1.1e5, where a Lambert-W formula overflows.
void BM_ExactCurveFullCellRs10(benchmark::State& state) {
  Curve(state, With({{&CellParameters::Rs, 10}}, kFullSizeCell), 0.8);
}

void BM_ExactCurrentOnePoint(benchmark::State& state) {
  for (auto _ : state) {
    CellParameters p = kFullSizeCell;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(orvane::ExactCurrent(p, 0.6));
  }
}

void BM_KeyPointsAlone(benchmark::State& state) {
  for (auto _ : state) {
    CellParameters p = kFullSizeCell;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(orvane::ComputeExactKeyPoints(p));
  }
}

void BM_SingleDiodeOnePass(benchmark::State& state) {
  for (auto _ : state) {
    CellParameters p = kFullSizeCell;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(orvane::ComputeExactSingleDiode(p));
  }
}

void BM_SingleDiodeSeparateCalls(benchmark::State& state) {
  for (auto _ : state) {
    CellParameters p = kFullSizeCell;
    benchmark::DoNotOptimize(p);
    const orvane::ExactKeyPoints k = *orvane::ComputeExactKeyPoints(p).points;
    benchmark::DoNotOptimize(orvane::ExactCurrent(p, k.Voc / 2));
    benchmark::DoNotOptimize(orvane::ExactCurrent(p, (k.Voc + k.Vmp) / 2));
  }
}

BENCHMARK(BM_ExactCurveDefaults);
BENCHMARK(BM_ExactCurveFullCell);
BENCHMARK(BM_ExactCurveFullCellRs10);
BENCHMARK(BM_ExactCurrentOnePoint);
BENCHMARK(BM_KeyPointsAlone);
BENCHMARK(BM_SingleDiodeOnePass);
BENCHMARK(BM_SingleDiodeSeparateCalls);

}  // namespace

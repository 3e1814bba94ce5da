// Cost of the exact curve: 1,000 equally spaced voltages from −0.2 V to a
// little past Voc through the span form (the cell prepared once), and one
// point through the single-value form (prepared on every call). Each curve
// also runs through today's extended-precision solver alone (…Extended: the
// path the certified double path falls back to), in the same binary, for
// the ratio; the counter `certified` is the share of points the double path
// certifies (the rest go to the extended solver). Then the key points with
// the currents at Voc/2 and (Voc + Vmp)/2 (pvlib's i_x and i_xx) in one
// pass, beside the key points alone and the separate calls.
#include <benchmark/benchmark.h>

#include <vector>

#include "exact/exact_solution_impl.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_singlediode.h"
#include "orvane/exact_solution.h"
#include "support/cells.h"

namespace {

using orvane::CellParameters;
using orvane::testing_support::kDefaultCell;
using orvane::testing_support::kFullSizeCell;
using orvane::testing_support::With;
using Platform = orvane::exact::PlatformArithmetic;

std::vector<double> Voltages(double to) {
  std::vector<double> volts(1000);
  for (std::size_t i = 0; i < volts.size(); ++i) {
    volts[i] = -0.2 + (to + 0.2) * static_cast<double>(i) / 999.0;
  }
  return volts;
}

double CertifiedShare(const CellParameters& p, const std::vector<double>& volts) {
  const auto curve = orvane::exact::PrepareCurve<Platform>(p);
  orvane::exact::FastStart start;
  int certified = 0;
  for (const double V : volts) {
    double I = 0;
    certified += curve.fast.enabled && orvane::exact::CertifiedCurrent(curve.fast, V, start, I);
  }
  return static_cast<double>(certified) / static_cast<double>(volts.size());
}

void Curve(benchmark::State& state, const CellParameters& p, double to) {
  const std::vector<double> volts = Voltages(to);
  std::vector<double> amps(volts.size());
  for (auto _ : state) {
    orvane::ExactCurrent(p, volts, amps);
    benchmark::DoNotOptimize(amps.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(volts.size()));
  state.counters["certified"] = CertifiedShare(p, volts);
}

// The same through the extended solver only, as ExactCurrent ran before the
// certified path.
void CurveExtended(benchmark::State& state, const CellParameters& p, double to) {
  const std::vector<double> volts = Voltages(to);
  std::vector<double> amps(volts.size());
  for (auto _ : state) {
    const auto curve = orvane::exact::PrepareCurve<Platform>(p);
    for (std::size_t i = 0; i < volts.size(); ++i) {
      amps[i] = orvane::exact::CurrentAt(curve, volts[i]);
    }
    benchmark::DoNotOptimize(amps.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(volts.size()));
}

const CellParameters kFullCellRs10 = With({{&CellParameters::Rs, 10}}, kFullSizeCell);

void BM_ExactCurveDefaults(benchmark::State& state) {
  Curve(state, kDefaultCell, 0.7);
}
void BM_ExactCurveDefaultsExtended(benchmark::State& state) {
  CurveExtended(state, kDefaultCell, 0.7);
}
void BM_ExactCurveFullCell(benchmark::State& state) {
  Curve(state, kFullSizeCell, 0.8);
}
void BM_ExactCurveFullCellExtended(benchmark::State& state) {
  CurveExtended(state, kFullSizeCell, 0.8);
}
// Rs·Iph/Vt near 1.1e5, where a Lambert-W formula overflows.
void BM_ExactCurveFullCellRs10(benchmark::State& state) {
  Curve(state, kFullCellRs10, 0.8);
}
void BM_ExactCurveFullCellRs10Extended(benchmark::State& state) {
  CurveExtended(state, kFullCellRs10, 0.8);
}

void BM_ExactCurrentOnePoint(benchmark::State& state) {
  for (auto _ : state) {
    CellParameters p = kFullSizeCell;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(orvane::ExactCurrent(p, 0.6));
  }
}
void BM_ExactCurrentOnePointExtended(benchmark::State& state) {
  for (auto _ : state) {
    CellParameters p = kFullSizeCell;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(
        orvane::exact::CurrentAt(orvane::exact::PrepareCurve<Platform>(p), 0.6));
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
BENCHMARK(BM_ExactCurveDefaultsExtended);
BENCHMARK(BM_ExactCurveFullCell);
BENCHMARK(BM_ExactCurveFullCellExtended);
BENCHMARK(BM_ExactCurveFullCellRs10);
BENCHMARK(BM_ExactCurveFullCellRs10Extended);
BENCHMARK(BM_ExactCurrentOnePoint);
BENCHMARK(BM_ExactCurrentOnePointExtended);
BENCHMARK(BM_KeyPointsAlone);
BENCHMARK(BM_SingleDiodeOnePass);
BENCHMARK(BM_SingleDiodeSeparateCalls);

}  // namespace

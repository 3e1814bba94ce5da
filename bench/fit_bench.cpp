// Fit time per measured curve of 100 points (noise 0.1 % of Isc), for named
// cells and for a seeded mix over the validation run's regimes; and for an
// ordinary cell's curve of 400, 4,000 and 1,000,000 points, whose time
// grows no faster than the points (the starts are searched on 256 of them);
// and for a degenerate curve, a straight line through a large Rs. FitMixMedian
// times each curve of the mix on its own (CPU time of the thread) and reports
// the median, mean, 90th percentile and largest per-curve time
// (bench/compare_fit_speed.py runs it beside an earlier revision's).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "orvane/exact_solution.h"
#include "orvane/fit.h"
#include "support/synthetic_curves.h"

namespace {

using orvane::CellParameters;
using orvane::testing_support::SeededRandom;

void FitOne(benchmark::State& state, CellParameters p) {
  SeededRandom rng(1);
  const auto curve = orvane::testing_support::MakeCurve(p, 100, 1e-3, rng);
  for (auto _ : state) {
    auto r = orvane::FitCell(curve.points, {p.S, p.T, {}});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(FitOne, default_cell, CellParameters{0.5, 1e-13, 0.01, 10, 50000, 1, 300})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitOne, good_cell, CellParameters{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300})
    ->Unit(benchmark::kMillisecond);

void FitPoints(benchmark::State& state) {
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  SeededRandom rng(1);
  const auto curve =
      orvane::testing_support::MakeCurve(p, static_cast<int>(state.range(0)), 1e-3, rng);
  for (auto _ : state) {
    auto r = orvane::FitCell(curve.points, {p.S, p.T, {}});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(FitPoints)->Arg(400)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A noise-free straight line through a series resistance of 340 Ω, sampled
// from 0 to 0.249 V: a curve that shows next to nothing of the diode, at
// 400, 4,000 and 20,000 points.
void FitSeriesLine(benchmark::State& state) {
  const CellParameters p{1, 1e-12, 0.02, 340, 1e4, 1.3, 300};
  const auto m = static_cast<int>(state.range(0));
  std::vector<orvane::MeasuredPoint> points;
  for (int k = 0; k < m; ++k) {
    const double V = 0.249 * k / (m - 1);
    points.push_back({V, orvane::ExactCurrent(p, V)});
  }
  for (auto _ : state) {
    auto r = orvane::FitCell(points, {p.S, p.T, {}});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(FitSeriesLine)->Arg(400)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The mean over 100 curves drawn as in the validation run.
void FitMix(benchmark::State& state) {
  SeededRandom rng(17);
  std::vector<orvane::testing_support::SyntheticCurve> curves;
  for (int k = 0; k < 100; ++k)
    curves.push_back(
        orvane::testing_support::MakeCurve(orvane::testing_support::DrawCell(rng), 100, 1e-3, rng));
  for (auto _ : state)
    for (const auto& c : curves) {
      auto r = orvane::FitCell(c.points, {c.cell.S, c.cell.T, {}});
      benchmark::DoNotOptimize(r);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(curves.size()));
}
BENCHMARK(FitMix)->Unit(benchmark::kMillisecond);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Each of the mix's curves (as FitMix draws them, state.range(0) of them)
// timed on its own: the per-curve CPU time is the least over the benchmark's
// iterations (the least disturbed by other jobs), and the counters give the
// median, mean, 90th percentile and largest of those over the curves, in ms.
void FitMixMedian(benchmark::State& state) {
  SeededRandom rng(17);
  std::vector<orvane::testing_support::SyntheticCurve> curves;
  for (int k = 0; k < state.range(0); ++k)
    curves.push_back(
        orvane::testing_support::MakeCurve(orvane::testing_support::DrawCell(rng), 100, 1e-3, rng));
  std::vector<double> least(curves.size(), 1e300);
  for (auto _ : state)
    for (std::size_t k = 0; k < curves.size(); ++k) {
      const double start = ThreadSeconds();
      auto r = orvane::FitCell(curves[k].points, {curves[k].cell.S, curves[k].cell.T, {}});
      benchmark::DoNotOptimize(r);
      least[k] = std::min(least[k], ThreadSeconds() - start);
    }
  std::vector<double> ms;
  for (double t : least) ms.push_back(1e3 * t);
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double t : ms) sum += t;
  const std::size_t n = ms.size();
  state.counters["median_ms"] = n % 2 ? ms[n / 2] : 0.5 * (ms[n / 2 - 1] + ms[n / 2]);
  state.counters["mean_ms"] = sum / static_cast<double>(n);
  state.counters["p90_ms"] = ms[std::min(n - 1, n * 9 / 10)];
  state.counters["max_ms"] = ms.back();
  state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
}
BENCHMARK(FitMixMedian)->Arg(100)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

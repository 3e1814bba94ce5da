// Operating conditions: the translation of 1,000,000 cells (one reference
// cell at a million seeded irradiances and temperatures), one datasheet
// solve (a 54-cell c-Si module) and one reference set fitted to 12 and to 60
// noisy curves of 50 points. CPU times: README, Speed.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "orvane/conditions_fit.h"
#include "orvane/datasheet.h"
#include "orvane/operating_conditions.h"
#include "support/condition_curves.h"

namespace {

void BM_Translate1e6Cells(benchmark::State& state) {
  orvane::ReferenceCell ref;
  ref.cell = {243.36, 2.1e-13, 0.0381, 0.0051, 12, 1.05, 0};
  ref.alphaJsc = 1.9e-5;
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> G(0, 1200), T(250, 360);
  std::vector<orvane::OperatingConditions> at(1'000'000);
  for (auto& c : at) c = {G(random), T(random)};
  for (auto _ : state) {
    double sum = 0;
    for (const auto& c : at) sum += orvane::TranslateCell(ref, c).Jo;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(at.size()));
}
BENCHMARK(BM_Translate1e6Cells)->Unit(benchmark::kMillisecond);

void BM_DatasheetSolve(benchmark::State& state) {
  orvane::Datasheet sheet;  // Kyocera KC200GT
  sheet.Isc = 8.21;
  sheet.Voc = 32.9;
  sheet.Imp = 7.61;
  sheet.Vmp = 26.3;
  sheet.alphaIsc = 4.926e-3;
  sheet.betaVoc = -0.1168;
  sheet.Ns = 54;
  for (auto _ : state) benchmark::DoNotOptimize(orvane::SolveDatasheet(sheet));
}
BENCHMARK(BM_DatasheetSolve)->Unit(benchmark::kMillisecond);

void BM_FitConditions(benchmark::State& state) {
  const orvane::ReferenceCell truth = orvane::testing_support::ConditionsTrueCell();
  std::mt19937_64 random(60);
  const auto curves = orvane::testing_support::MakeConditionsSeries(
      truth, static_cast<std::size_t>(state.range(0)), 1e-3, random);
  orvane::ConditionsKnown known;
  known.S = truth.cell.S;
  known.alphaJsc = truth.alphaJsc;
  for (auto _ : state) benchmark::DoNotOptimize(orvane::FitConditions(curves, known));
}
BENCHMARK(BM_FitConditions)->Arg(12)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

// The exact key points of many cells in one in-process loop: the reference
// beside which batch_bench.py times orvane-cli --batch and orvane.key_points.
//   orvane_cells_bench [cells.csv] [Google Benchmark options]
// The cells come from the CSV (header S,Jo,Jph,Rs,Rsh,n,T, the texts
// converted as orvane-cli --batch converts them), or else 100,000 seeded
// random cells.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch.h"
#include "orvane/cell_inputs.h"
#include "orvane/exact_keypoints.h"

namespace {

std::vector<orvane::CellParameters> gCells;

std::vector<orvane::CellParameters> ReadCells(const char* path) {
  std::ifstream in(path, std::ios::binary);
  orvane::cli::CsvReader reader(in);
  std::vector<std::string> header, fields;
  bool unterminated = false;
  reader.Read(header, unterminated);
  std::vector<orvane::CellParameters> cells;
  while (reader.Read(fields, unterminated) == orvane::cli::CsvReader::Status::Record) {
    cells.push_back(orvane::ParseCellParameters([&](std::size_t i) -> const std::string& {
      for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] == orvane::kCellInputs[i].name) return fields.at(c);
      }
      throw std::runtime_error("missing column");
    }));
  }
  return cells;
}

std::vector<orvane::CellParameters> RandomCells(std::size_t count) {
  std::mt19937_64 rng(16);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  std::vector<orvane::CellParameters> cells(count);
  for (auto& p : cells) {
    p = {uniform(0.01, 500),
         std::pow(10.0, uniform(-16, -6)),
         uniform(1e-4, 0.06),
         std::pow(10.0, uniform(-4, 2)),
         std::pow(10.0, uniform(0, 7)),
         uniform(0.8, 3),
         uniform(200, 400)};
  }
  return cells;
}

void BM_ExactKeyPointsLoop(benchmark::State& state) {
  for (auto _ : state) {
    for (const orvane::CellParameters& p : gCells) {
      orvane::ExactResult r = orvane::ComputeExactKeyPoints(p);
      benchmark::DoNotOptimize(r);
    }
  }
  const auto cells = static_cast<double>(state.iterations() * gCells.size());
  state.counters["us_per_cell"] =
      benchmark::Counter(cells * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExactKeyPointsLoop)->Unit(benchmark::kMillisecond);

// The header check of --batch on a header of N passed-through columns (and
// no rows): linear in N (160,000 columns once took 15-20 s).
void BM_BatchWideHeader(benchmark::State& state) {
  std::string header = "S,Jo,Jph,Rs,Rsh,n,T";
  for (std::int64_t c = 0; c < state.range(0); ++c) header += ",c" + std::to_string(c);
  header += '\n';
  for (auto _ : state) {
    std::istringstream in(header);
    std::ostringstream out, err;
    const orvane::cli::BatchSummary summary =
        orvane::cli::RunBatch(in, out, err, orvane::cli::BatchOptions{});
    if (summary.headerError) state.SkipWithError(summary.headerError->c_str());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BatchWideHeader)
    ->RangeMultiplier(4)
    ->Range(10'000, 160'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gCells = argc > 1 ? ReadCells(argv[1]) : RandomCells(100'000);
  std::printf("%zu cells\n", gCells.size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

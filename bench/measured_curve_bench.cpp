// Reading a measured curve of 1,000,000 rows: a plain "V,I" CSV file and a
// tracer's tab-separated file in mV and mA with a header and a third column
// (the separator choice, the column names and the unit shift included).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "orvane/measured_curve.h"

namespace {

constexpr int kRows = 1'000'000;

std::string PlainFile() {
  std::string text = "V,I\n";
  char row[64];
  for (int k = 0; k < kRows; ++k) {
    const double V = -0.2 + 0.9 * k / (kRows - 1);
    std::snprintf(row, sizeof row, "%.9g,%.9g\n", V, -0.0175 + 1e-12 * (k * 1e-5) * (k * 1e-5));
    text += row;
  }
  return text;
}

std::string TracerFile() {
  std::string text = "# tracer\r\nU [mV]\tI [mA]\tT [C]\r\n";
  char row[80];
  for (int k = 0; k < kRows; ++k) {
    const double V = -200 + 900.0 * k / (kRows - 1);
    std::snprintf(row, sizeof row, "%.6f\t%.6e\t25.0\r\n", V, 17.5 - 1e-9 * k);
    text += row;
  }
  return text;
}

void Read(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto reading = orvane::ReadCurve(text);
    benchmark::DoNotOptimize(reading);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void ReadPlainCsv(benchmark::State& state) {
  static const std::string text = PlainFile();
  Read(state, text);
}
void ReadTracerFile(benchmark::State& state) {
  static const std::string text = TracerFile();
  Read(state, text);
}
BENCHMARK(ReadPlainCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTracerFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

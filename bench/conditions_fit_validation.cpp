// The multi-curve fit's validation run: seeded series of 12 curves of one
// reference cell (tests/support/condition_curves.h: a 1 cm² cell, n 1.3, with
// α_Jsc) at irradiances 100–1100 W/m² and temperatures 10–70 °C, 50 points
// each from −0.1 V to past Voc with Gaussian noise of 0.1 % of each curve's
// Isc, fitted with FitConditions (α_Jsc and Eg_ref known). Each series is
// fitted twice: as measured, and with one curve (a random one) measured
// 15 K warmer than its record says. Prints a table:
//   - failures;
//   - coverage: the share of series whose true parameter lies within 3
//     standard errors, per parameter and for all five at once;
//   - flags: the share of clean series with any curve flagged, of corrupted
//     series whose corrupted curve is flagged, and whose other curves are
//     flagged;
//   - coverage of the corrupted series after the flagged curves are left
//     out;
//   - CPU time per fit.
//
//   orvane_conditions_fit_validation [SERIES [SEED]]   (default 200 series, seed 27)
//
// Exit status 1 when all five are covered in fewer than 95 % of the clean
// series or the corrupted curve is flagged in fewer than 95 % of them.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "orvane/conditions_fit.h"
#include "support/condition_curves.h"

namespace {

using orvane::ConditionsFitResult;
using orvane::ReferenceCell;

struct Tally {
  int fits = 0, failed = 0, all = 0;
  std::array<int, 5> covered{};

  void Add(const ConditionsFitResult& fit, const ReferenceCell& truth) {
    ++fits;
    if (!fit.ok()) {
      ++failed;
      return;
    }
    const std::array<double, 5> got = {fit.reference.cell.Jo, fit.reference.cell.Jph,
                                       fit.reference.cell.Rs, fit.reference.cell.Rsh,
                                       fit.reference.cell.n};
    const std::array<double, 5> want = {truth.cell.Jo, truth.cell.Jph, truth.cell.Rs,
                                        truth.cell.Rsh, truth.cell.n};
    bool every = true;
    for (std::size_t j = 0; j < 5; ++j) {
      const bool in = std::abs(got[j] - want[j]) <= 3 * fit.standardError[j];
      covered[j] += in ? 1 : 0;
      every = every && in;
    }
    all += every ? 1 : 0;
  }

  void Print(const char* name) const {
    std::printf("%-34s", name);
    for (int c : covered) std::printf(" %6.1f %%", 100.0 * c / fits);
    std::printf(" %6.1f %%   failed %d of %d\n", 100.0 * all / fits, failed, fits);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int series = argc > 1 ? std::atoi(argv[1]) : 200;
  const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 27;
  std::mt19937_64 random(seed);
  const ReferenceCell truth = orvane::testing_support::ConditionsTrueCell();
  orvane::ConditionsKnown known;
  known.S = truth.cell.S;
  known.alphaJsc = truth.alphaJsc;
  Tally clean, corrupted;
  int cleanFlagged = 0, corruptFound = 0, othersFlagged = 0;
  const std::clock_t start = std::clock();
  for (int s = 0; s < series; ++s) {
    auto curves = orvane::testing_support::MakeConditionsSeries(truth, 12, 1e-3, random);
    const ConditionsFitResult fit = orvane::FitConditions(curves, known);
    clean.Add(fit, truth);
    if (fit.ok()) {
      for (bool f : fit.flagged) {
        if (f) {
          ++cleanFlagged;
          break;
        }
      }
    }
    const std::size_t bad = std::uniform_int_distribution<std::size_t>(0, 11)(random);
    curves[bad] = orvane::testing_support::MakeConditionsCurve(
        truth, curves[bad].G, curves[bad].T + 15, 1e-3, random, 50, curves[bad].T);
    const ConditionsFitResult second = orvane::FitConditions(curves, known);
    corrupted.Add(second, truth);
    if (second.ok()) {
      corruptFound += second.flagged[bad] ? 1 : 0;
      for (std::size_t c = 0; c < curves.size(); ++c) {
        if (c != bad && second.flagged[c]) {
          ++othersFlagged;
          break;
        }
      }
    }
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  std::printf("%d series of 12 curves, 50 points, noise 0.1 %% of Isc, seed %lu\n", series, seed);
  std::printf("%-34s %8s %8s %8s %8s %8s %8s\n", "within 3 standard errors", "Jo", "Jph", "Rs",
              "Rsh", "n", "all five");
  clean.Print("clean series");
  corrupted.Print("one curve 15 K off, flagged out");
  std::printf("clean series with a curve flagged: %.1f %%\n", 100.0 * cleanFlagged / series);
  std::printf("corrupted curve flagged: %.1f %%; another curve flagged too: %.1f %%\n",
              100.0 * corruptFound / series, 100.0 * othersFlagged / series);
  std::printf("CPU time per fit: %.0f ms\n", 1000 * seconds / (2 * series));
  const bool pass = clean.all >= 0.95 * series && corruptFound >= 0.95 * series;
  return pass ? 0 : 1;
}

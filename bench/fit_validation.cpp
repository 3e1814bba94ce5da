// The fit's validation run: seeded synthetic curves over the regimes of
// tests/support/synthetic_curves.h, 100 points each from −0.2 V to just past
// open circuit, each fitted once with Gaussian current noise of 0.1 % of Isc
// and once noise-free, with S and T known. Prints a table:
//   - failures by reason, NaN results, failures without a reason;
//   - coverage: the share of all curves (a failed fit counts as a miss)
//     whose true parameter lies within 3 reported standard errors of the
//     fitted one, per parameter and for all five at once: in the plain
//     interval θ ± 3·SE, and beside it as WithinThreeStandardErrors judges
//     it (in ln Jo and 1/Rsh, the coordinates of the linearisation);
//   - noise-free recovery: the share of curves whose parameter comes back
//     within 1e-6 relative, among those where the curve determines it,
//     that is where the standard error expected at the true cell for this
//     noise (ExpectedStandardErrors) is below 5 % of the value;
//   - the same coverage for the standard errors for correlated residuals
//     (the larger of the AR(1) and the block-sandwich errors), which must
//     hold on white noise too, and how much wider they are there;
//   - model error: for each cell also a curve of a two-diode cell (a
//     second diode of n = 2 carrying 10–100 % of the first one's current
//     at Voc) and one whose light drifts linearly by 1–5 % along the sweep,
//     both fitted with one diode, on all points and on the generating
//     quadrant alone: the share of curves where every parameter both fits
//     determine (finite SE in both) moved between them by at most 3 of the
//     larger of their two SEs, for the white-noise and the correlated SEs;
//   - curves that stop short of open circuit: for each cell also curves to
//     0.5 and 0.7 of its Voc (from −0.2 V, 100 points), noise-free and with
//     0.01 % noise: failures, noise-free fits at the optimum (RMS within
//     1e-9 of Isc, the rounding level), fits that end more than 1.5 times
//     above the true cell's RMS (or the rounding level, the larger), among
//     those the ones that say so (a poor_fit warning) or fail, and the
//     fits with all five true parameters within θ ± 3·SE (an infinite SE,
//     for what the curve does not determine, covers);
//   - the CPU time per fit and the run's wall-clock time.
//
//   orvane_fit_validation [--jobs=N] [CURVES [SEED]]
//
// (default 1000 curves, seed 17, one thread). The curves are drawn first, in
// the seed's order, and then fitted on N threads: every fit is
// deterministic, so the table is the same for any N.
//
// Exit status 1 when all five are covered by θ ± 3·SE (either kind) in
// fewer than 95 % of the curves, the window shift of either kind of
// model-error curve stays within 3 correlated SEs in fewer than 90 % of
// them, a fit of a curve that stops short of Voc (noise-free or not) ends
// more than 1.5 times above the true cell's RMS (at least the rounding
// level, 1e-9 of Isc) with neither a warning nor a failure, a noise-free one
// misses the optimum or has the true cell within 3 SE in fewer than 99 % of
// them, or a fit gives a NaN or fails without a reason.
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "orvane/fit.h"
#include "support/synthetic_curves.h"

namespace {

using orvane::CellParameters;
using orvane::FitParameter;
using orvane::FitResult;
using orvane::kFitParameterCount;
using orvane::kFitParameterMembers;
using orvane::kFitParameterNames;

bool HasNaN(const FitResult& r) {
  for (std::size_t j = 0; j < kFitParameterCount; ++j)
    if (std::isnan(r.cell.*kFitParameterMembers[j]) || std::isnan(r.standardError[j])) return true;
  for (double v : r.residuals)
    if (std::isnan(v)) return true;
  return std::isnan(r.rmsResidual) || std::isnan(r.maxResidual);
}

void PrintCell(const char* what, const CellParameters& p) {
  std::printf("%s: S %.17g Jo %.17g Jph %.17g Rs %.17g Rsh %.17g n %.17g T %.17g\n", what, p.S,
              p.Jo, p.Jph, p.Rs, p.Rsh, p.n, p.T);
}

double Percent(int part, int whole) {
  return whole ? 100.0 * part / whole : 100.0;
}

// The window shift of one model-error curve: whether every parameter both
// fits determine moved by at most 3 of the larger SE, for each kind of SE.
struct Shift {
  bool ok = false;  // both fits succeeded
  bool white = false, correlated = false;
  int judgedWhite = 0, judgedCorrelated = 0;  // parameters with a finite SE in both fits
};

Shift WindowShift(const orvane::testing_support::SyntheticCurve& curve,
                  const orvane::FitKnown& known) {
  orvane::FitOptions quadrant;
  quadrant.quadrant = true;
  const FitResult all = orvane::FitCell(curve.points, known);
  const FitResult q = orvane::FitCell(curve.points, known, quadrant);
  Shift s;
  if (!all.ok() || !q.ok()) return s;
  s.ok = s.white = s.correlated = true;
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    const double shift =
        std::abs(all.cell.*kFitParameterMembers[j] - q.cell.*kFitParameterMembers[j]);
    const double white = std::max(all.standardError[j], q.standardError[j]);
    const double corr = std::max(all.correlatedStandardError[j], q.correlatedStandardError[j]);
    if (std::isfinite(white)) s.white = s.white && shift <= 3 * white, ++s.judgedWhite;
    if (std::isfinite(corr)) s.correlated = s.correlated && shift <= 3 * corr, ++s.judgedCorrelated;
  }
  return s;
}

// One cell's curves, drawn in the seed's order before any fit.
struct CellCurves {
  CellParameters truth;
  orvane::testing_support::SyntheticCurve noisy, clean;
  std::array<double, kFitParameterCount> expected{};
  orvane::testing_support::SyntheticCurve modelError[2];
  orvane::testing_support::SyntheticCurve shortCurve[2]
                                                    [2];  // [0.5, 0.7 Voc] × [noise-free, 0.01 %]
};

// Their fits.
struct CellFits {
  FitResult noisy, clean;
  Shift shift[2];
  FitResult shortFit[2][2];
  double seconds = 0;  // CPU time of the noisy and the noise-free fit
};

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

CellFits FitCellCurves(const CellCurves& c) {
  CellFits f;
  const orvane::FitKnown known{c.truth.S, c.truth.T, {}};
  const double t0 = ThreadSeconds();
  f.noisy = orvane::FitCell(c.noisy.points, known);
  f.clean = orvane::FitCell(c.clean.points, known);
  f.seconds = ThreadSeconds() - t0;
  for (int kind = 0; kind < 2; ++kind) f.shift[kind] = WindowShift(c.modelError[kind], known);
  for (int e = 0; e < 2; ++e)
    for (int z = 0; z < 2; ++z)
      f.shortFit[e][z] = orvane::FitCell(c.shortCurve[e][z].points, known);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = 1;
  std::vector<const char*> positional;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg.rfind("--jobs=", 0) == 0)
      jobs = std::max(1, std::atoi(arg.c_str() + 7));
    else
      positional.push_back(argv[a]);
  }
  const int curves = !positional.empty() ? std::atoi(positional[0]) : 1000;
  const unsigned long seed = positional.size() > 1 ? std::strtoul(positional[1], nullptr, 10) : 17;
  // ORVANE_VALIDATION_VERBOSE=1 also lists the cells of the misses.
  const bool verbose = std::getenv("ORVANE_VALIDATION_VERBOSE") != nullptr;
  orvane::testing_support::SeededRandom rng(seed);
  // The model-error curves draw from their own stream, so that the cells
  // and white-noise curves stay those of the seed.
  orvane::testing_support::SeededRandom modelRng(seed + 1);
  // So do the curves that stop short of Voc.
  orvane::testing_support::SeededRandom shortRng(seed + 2);
  // [0.5, 0.7 of Voc] × [noise-free, 0.01 %]: fits, failures, at the
  // optimum, above 1.5 × the true cell's RMS, and of those the ones that
  // warn or fail.
  constexpr double kShortEnds[2] = {0.5, 0.7}, kShortNoise[2] = {0, 1e-4};
  int shortFits[2][2] = {}, shortFailed[2][2] = {}, shortOptimum[2][2] = {}, shortAbove[2][2] = {},
      shortFlagged[2][2] = {}, shortCovered[2][2] = {};
  // Noise-free short fits with an infinite SE, per parameter.
  int shortInfinite[kFitParameterCount] = {};

  // Every curve drawn first, in the seed's order; then the fits on `jobs`
  // threads (each fit is deterministic, so the table does not depend on
  // them); then the tally in the cells' order.
  std::vector<CellCurves> cells(static_cast<std::size_t>(std::max(curves, 0)));
  for (CellCurves& c : cells) {
    c.truth = orvane::testing_support::DrawCell(rng);
    c.noisy = orvane::testing_support::MakeCurve(c.truth, 100, 1e-3, rng);
    c.clean = orvane::testing_support::MakeCurve(c.truth, 100, 0, rng);
    c.expected = orvane::ExpectedStandardErrors(c.truth, orvane::testing_support::Voltages(c.clean),
                                                1e-3 * c.noisy.Isc);
    const double share = modelRng.LogUniform(0.1, 1), drift = 0.01 + 0.04 * modelRng.Unit();
    c.modelError[0] =
        orvane::testing_support::MakeTwoDiodeCurve(c.truth, 100, share, 1e-3, modelRng);
    c.modelError[1] = orvane::testing_support::MakeDriftCurve(c.truth, 100, drift, 1e-3, modelRng);
    for (int e = 0; e < 2; ++e)
      for (int z = 0; z < 2; ++z)
        c.shortCurve[e][z] = orvane::testing_support::MakeShortCurve(c.truth, 100, kShortEnds[e],
                                                                     kShortNoise[z], shortRng);
  }
  std::vector<CellFits> results(cells.size());
  const auto wall0 = std::chrono::steady_clock::now();
  {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t c; (c = next.fetch_add(1)) < cells.size();)
        results[c] = FitCellCurves(cells[c]);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < jobs; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

  int fits = 0, nanResults = 0, silentFailures = 0, allCovered = 0, allPlainCovered = 0,
      allCorrelatedCovered = 0;
  int correlatedCovered[kFitParameterCount] = {};
  // Model error: [two-diode, drift] × curves fitted in both windows, and
  // those within 3 SE of each kind.
  int shiftFitted[2] = {}, shiftWhite[2] = {}, shiftCorrelated[2] = {};
  int judgedWhite[2] = {}, judgedCorrelated[2] = {};
  // On the white-noise curves: correlated SE / white-noise SE, where both
  // are finite.
  std::vector<double> widening;
  std::map<std::string, int> failures;
  int covered[kFitParameterCount] = {}, plainCovered[kFitParameterCount] = {},
      identifiable[kFitParameterCount] = {}, recovered[kFitParameterCount] = {};
  double seconds = 0;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const CellParameters& truth = cells[c].truth;
    const auto& expected = cells[c].expected;
    const FitResult& r = results[c].noisy;
    const FitResult& r0 = results[c].clean;
    seconds += results[c].seconds;
    fits += 2;
    for (int kind = 0; kind < 2; ++kind) {
      const Shift& s = results[c].shift[kind];
      shiftFitted[kind] += s.ok;
      shiftWhite[kind] += s.ok && s.white;
      shiftCorrelated[kind] += s.ok && s.correlated;
      judgedWhite[kind] += s.judgedWhite;
      judgedCorrelated[kind] += s.judgedCorrelated;
    }
    for (int e = 0; e < 2; ++e)
      for (int z = 0; z < 2; ++z) {
        const auto& curve = cells[c].shortCurve[e][z];
        const FitResult& s = results[c].shortFit[e][z];
        ++shortFits[e][z];
        nanResults += HasNaN(s);
        silentFailures += !s.ok() && s.reason.empty();
        // The true cell's RMS, at least the rounding level of a noise-free
        // curve (1e-9 of Isc, the fit's floor for the noise it reads off).
        const double bar =
            1.5 * std::max(orvane::testing_support::TrueRms(curve), 1e-9 * curve.Isc);
        const bool poorWarning =
            s.ok() && std::any_of(s.warnings.begin(), s.warnings.end(), [](const auto& w) {
              return w.code == orvane::FitWarningCode::PoorFit;
            });
        shortFailed[e][z] += !s.ok();
        shortOptimum[e][z] += s.ok() && s.rmsResidual <= 1e-9 * curve.Isc;
        const bool above = !s.ok() || s.rmsResidual > bar;
        shortAbove[e][z] += above;
        shortFlagged[e][z] += above && (!s.ok() || poorWarning);
        // All five true parameters within θ ± 3 SE (an infinite SE covers).
        bool all = s.ok();
        for (std::size_t j = 0; j < kFitParameterCount && all; ++j)
          all = std::abs(s.cell.*kFitParameterMembers[j] - truth.*kFitParameterMembers[j]) <=
                3 * s.standardError[j];
        shortCovered[e][z] += all;
        for (std::size_t j = 0; j < kFitParameterCount; ++j)
          shortInfinite[j] += z == 0 && s.ok() && std::isinf(s.standardError[j]);
        if (verbose && z == 0 && s.ok() && !all) {
          std::printf("short curve to %.1f Voc, noise-free, true cell not within 3 SE:\n",
                      kShortEnds[e]);
          PrintCell("  cell", truth);
        }
        if (verbose && above && !(!s.ok() || poorWarning)) {
          std::printf("short curve to %.1f Voc, noise %g: RMS %.3g, true %.3g, unflagged\n",
                      kShortEnds[e], kShortNoise[z], s.rmsResidual, bar / 1.5);
          PrintCell("  cell", truth);
        }
        if (verbose && z == 0 && !(s.ok() && s.rmsResidual <= 1e-9 * curve.Isc)) {
          std::printf("short curve to %.1f Voc, noise-free, not at the optimum (%s): RMS %.3g\n",
                      kShortEnds[e], s.ok() ? "ok" : s.reason.c_str(), s.rmsResidual);
          PrintCell("  cell", truth);
        }
      }
    for (const FitResult* f : {&r, &r0}) {
      nanResults += HasNaN(*f);
      if (f->ok()) continue;
      silentFailures += f->reason.empty();
      ++failures[(f == &r ? "noisy: " : "noise-free: ") + f->reason];
      if (verbose) PrintCell(f == &r ? "failed (noisy)" : "failed (noise-free)", truth);
    }
    for (std::size_t j = 0; j < kFitParameterCount; ++j) {
      const double t = truth.*kFitParameterMembers[j];
      if (!(expected[j] < 0.05 * t)) continue;
      ++identifiable[j];
      const bool back = r0.ok() && std::abs(r0.cell.*kFitParameterMembers[j] - t) <= 1e-6 * t;
      recovered[j] += back;
      if (!back && verbose) {
        std::printf("noise-free %s not recovered (%.17g):\n",
                    std::string(kFitParameterNames[j]).c_str(),
                    r0.ok() ? r0.cell.*kFitParameterMembers[j] : 0.0);
        PrintCell("  cell", truth);
      }
    }
    if (!r.ok()) continue;

    bool all = true, allPlain = true, allCorrelated = true;
    for (std::size_t j = 0; j < kFitParameterCount; ++j) {
      const double t = truth.*kFitParameterMembers[j];
      const double v = r.cell.*kFitParameterMembers[j];
      const double se = r.standardError[j];
      const bool in = orvane::testing_support::WithinThreeStandardErrors(FitParameter(j), t, v, se);
      covered[j] += in;
      all = all && in;
      const bool plain = std::abs(v - t) <= 3 * se;
      plainCovered[j] += plain;
      allPlain = allPlain && plain;
      const bool corr = std::abs(v - t) <= 3 * r.correlatedStandardError[j];
      if (std::isfinite(se) && std::isfinite(r.correlatedStandardError[j]) && se > 0)
        widening.push_back(r.correlatedStandardError[j] / se);
      correlatedCovered[j] += corr;
      allCorrelated = allCorrelated && corr;
    }
    allCovered += all;
    allPlainCovered += allPlain;
    allCorrelatedCovered += allCorrelated;
    if (!all && verbose) {
      PrintCell("not covered", truth);
      for (std::size_t j = 0; j < kFitParameterCount; ++j)
        std::printf("  %-3s fit %.6g ± %.3g\n", std::string(kFitParameterNames[j]).c_str(),
                    r.cell.*kFitParameterMembers[j], r.standardError[j]);
    }
  }

  std::printf("%d curves (seed %lu), 100 points from -0.2 V to past Voc, noise 0.1 %% of Isc\n",
              curves, seed);
  std::printf("%d fits: %d NaN results, %d failures without a reason\n", fits, nanResults,
              silentFailures);
  for (const auto& [reason, count] : failures)
    std::printf("failed %5d  %s\n", count, reason.c_str());
  std::printf("\n%-4s %24s %24s %26s\n", "", "true within θ ± 3 SE", "(in ln Jo, 1/Rsh)",
              "noise-free within 1e-6");
  for (std::size_t j = 0; j < kFitParameterCount; ++j)
    std::printf("%-4s %10d/%-5d %6.1f %% %10d/%-5d %6.1f %% %10d/%-5d %6.1f %%\n",
                std::string(kFitParameterNames[j]).c_str(), plainCovered[j], curves,
                Percent(plainCovered[j], curves), covered[j], curves, Percent(covered[j], curves),
                recovered[j], identifiable[j], Percent(recovered[j], identifiable[j]));
  std::printf("all five within θ ± 3 SE: %d/%d = %.1f %% (in ln Jo, 1/Rsh: %.1f %%)\n",
              allPlainCovered, curves, Percent(allPlainCovered, curves),
              Percent(allCovered, curves));
  std::printf("\ncorrelated-residual SE, true within θ ± 3 SE:");
  for (std::size_t j = 0; j < kFitParameterCount; ++j)
    std::printf(" %s %.1f %%", std::string(kFitParameterNames[j]).c_str(),
                Percent(correlatedCovered[j], curves));
  std::printf("; all five %d/%d = %.1f %%\n", allCorrelatedCovered, curves,
              Percent(allCorrelatedCovered, curves));
  std::sort(widening.begin(), widening.end());
  if (!widening.empty())
    std::printf(
        "correlated SE / white-noise SE on white noise: median %.2f, 90th percentile %.2f\n",
        widening[widening.size() / 2], widening[widening.size() * 9 / 10]);
  std::printf(
      "\nwindow shift (all points vs generating quadrant) within 3 SE, where determined:\n");
  const char* kinds[2] = {"two-diode cell", "light drifting 1-5 %"};
  for (int kind = 0; kind < 2; ++kind)
    std::printf(
        "%-22s %4d/%-4d fitted  white-noise SE %6.1f %% (%d judged)  correlated SE %6.1f %% (%d "
        "judged)\n",
        kinds[kind], shiftFitted[kind], curves, Percent(shiftWhite[kind], shiftFitted[kind]),
        judgedWhite[kind], Percent(shiftCorrelated[kind], shiftFitted[kind]),
        judgedCorrelated[kind]);
  std::printf(
      "\ncurves from -0.2 V to short of Voc (100 points): at the optimum (RMS <= 1e-9 Isc), "
      "above 1.5 x the true cell's RMS, of those flagged (poor_fit or a failure), and all five "
      "true parameters within θ ± 3 SE\n");
  bool shortPass = true;
  for (int e = 0; e < 2; ++e)
    for (int z = 0; z < 2; ++z) {
      std::printf(
          "to %.1f Voc, %-10s %4d fits  failed %4d  at the optimum %6.1f %%  above 1.5x %4d  "
          "flagged %4d  within 3 SE %6.1f %%\n",
          kShortEnds[e], z == 0 ? "noise-free" : "0.01 %", shortFits[e][z], shortFailed[e][z],
          Percent(shortOptimum[e][z], shortFits[e][z]), shortAbove[e][z], shortFlagged[e][z],
          Percent(shortCovered[e][z], shortFits[e][z]));
      shortPass = shortPass && shortFlagged[e][z] == shortAbove[e][z];
      // Noise-free: every fit at the optimum, and (nearly) every one with
      // the true cell within 3 of its errors.
      if (z == 0)
        shortPass = shortPass && shortOptimum[e][z] == shortFits[e][z] &&
                    shortCovered[e][z] >= 0.99 * shortFits[e][z];
    }
  std::printf("noise-free, an infinite SE (what the curve does not determine):");
  for (std::size_t j = 0; j < kFitParameterCount; ++j)
    std::printf(" %s %d", std::string(kFitParameterNames[j]).c_str(), shortInfinite[j]);
  std::printf(" of %d fits\n", shortFits[0][0] + shortFits[1][0]);
  std::printf(
      "CPU time per fit (noisy and noise-free curves): %.2f ms; the whole run %.0f s wall-clock on "
      "%d thread%s\n",
      1e3 * seconds / fits, wall, jobs, jobs == 1 ? "" : "s");
  const bool pass = nanResults == 0 && silentFailures == 0 && allPlainCovered >= 0.95 * curves &&
                    allCorrelatedCovered >= 0.95 * curves &&
                    shiftCorrelated[0] >= 0.9 * shiftFitted[0] &&
                    shiftCorrelated[1] >= 0.9 * shiftFitted[1] && shortPass;
  std::printf("%s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}

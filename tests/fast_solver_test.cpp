/*
 * Checks the fast current solver from its parts up to whole sweeps, with plain step-by-step
 * computation as the reference. The table of trial currents must first equal repeated addition,
 * and the residual and exponential bounds must hold. Complete traces and single voltages from the
 * fast solver are then compared with those of the literal scan, bit for bit and including errors.
 * The last tests bound the number of residual evaluations and require that no voltage falls back
 * to the scan. Random cells come from fixed seeds, and counters make sure the samples really reach
 * the cases of interest.
 */
#include "sweep/fast_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "orvane/trace.h"
#include "support/cells.h"
#include "support/random.h"
#include "support/sweep_faults.h"
#include "sweep/trial_current_lattice.h"

namespace orvane {
namespace {

using namespace testing_support;

// ---------------------------------------------------------------------------
// The lattice of trial currents against repeated addition.

// Walks the literal sequence from iStart and checks it against the table
// run by run; returns the number of trial currents.
std::uint64_t ExpectLatticeMatchesAddition(double iStart) {
  // Inside one binade the rounded additions settle on a constant step, which lets the table
  // describe a long stretch as first + j * step. This check proves that shortcut against the
  // additions themselves.
  const TrialCurrentLattice lattice(iStart, kCurrentStep, kCurrentLimit);
  EXPECT_TRUE(lattice.Valid()) << iStart;
  // The EXPECT above does not stop the function, and an invalid lattice has no runs worth walking.
  if (!lattice.Valid()) return 0;
  // Carried across the runs without being reset, so an error at a run boundary cannot be masked by
  // restarting from the table.
  double I = iStart;
  std::uint64_t k = 0;
  for (const LatticeRun& run : lattice.Runs()) {
    // Runs must follow one another without gap or overlap: a run starts at the index where the
    // previous one ended.
    EXPECT_EQ(run.firstIndex, k) << iStart;
    for (std::uint64_t j = 0; j < run.count; ++j, ++k, I += kCurrentStep) {
      // The first element skips the formula because -0 + 0 * step gives +0, which would lose the
      // sign of a scan starting at -0.
      const double table = j == 0 ? run.first : run.first + static_cast<double>(j) * run.step;
      // The three conditions catch a table that runs past the limit, a wrong sign on zero, which
      // != cannot see, and a wrong value.
      if (!(I < kCurrentLimit) || std::signbit(table) != std::signbit(I) || table != I) {
        ADD_FAILURE() << "I_start " << iStart << ": index " << k << " literal " << I << " table "
                      << table;
        // After one deviation the later indices would very likely differ too, so only the first is
        // reported.
        return k;
      }
    }
  }
  // Once the runs are used up the running sum must have reached the limit; otherwise the table
  // left out trial currents.
  EXPECT_FALSE(I < kCurrentLimit) << iStart << ": the table ends early";
  EXPECT_EQ(lattice.Size(), k) << iStart;
  return k;
}

TEST(TrialCurrentLattice, EqualsRepeatedAdditionBitForBit) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const struct {
    double start;
    const char* why;
  } hardStarts[] = {
      {-0.015, "the default inputs"},
      {-0.01, "Jph·S = 0"},
      {-0.0, "Jph·S = −0.01: the scan starts at −0 and must keep its sign"},
      {0.0, "a positive zero start"},
      {-2e-8, "lands exactly on 0 after one step"},
      {-4e-8, "crosses zero from two steps below"},
      {-6e-8, "crosses zero from three steps below"},
      {-1e-8, "crosses zero inside the first step"},
      {tiny, "subnormal start"},
      {-tiny, "negative subnormal start"},
      {-1e-300, "tiny negative start: the first sum is 2e-8 rounded"},
      {-0x1p-7, "a binade edge itself"},
      {-std::nextafter(0x1p-7, 1.0), "just outside a binade edge"},
      {-std::nextafter(0x1p-7, 0.0), "just inside a binade edge"},
      {-0x1p-24, "the binade where 2e-8 is an exact tie, from below zero"},
      {0x1p-24, "the tie binade from above zero"},
      {-0x1p-25 - 3e-9, "zero crossing through the small binades"},
      {0.0078125 - 1e-9, "2^-7 crossed upward on the way to the limit"},
      {0.01 - 3 * 2e-8, "a few currents only"},
      {std::nextafter(0.01, 0.0), "exactly one trial current"},
      {0.01, "none: the start is the limit"},
      {0.015, "none: the start is above the limit"},
      {-0.5, "long runs across many binades"},
      {-1.0 / 3.0, "a start with a full significand"},
  };
  // The starts are walked in full: -0.5 alone takes about 0.51 / 2e-8, or 25.5 million additions.
  for (const auto& c : hardStarts) {
    SCOPED_TRACE(c.why);
    ExpectLatticeMatchesAddition(c.start);
  }

  SeededRandom random(20261214);
  for (int i = 0; i < 40; ++i) {
    // Drawing the magnitude logarithmically gives small binades near zero as much weight as large
    // ones.
    const double start = -random.LogUniform(0x1p-30, 0x1p-4);
    ExpectLatticeMatchesAddition(start);
  }
}

TEST(TrialCurrentLattice, RandomAccessAtTheDefaultStart) {
  const TrialCurrentLattice lattice(-0.015, kCurrentStep, kCurrentLimit);
  ASSERT_TRUE(lattice.Valid());
  std::uint64_t k = 0;
  for (double I = -0.015; I < kCurrentLimit; ++k, I += kCurrentStep) {
    // Looks at one index in 9973 and at the last two, since lookup errors are likeliest at the
    // end; the full sequence is compared in the test above.
    if (k % 9973 == 0 || k + 3 > lattice.Size()) {
      ASSERT_EQ(lattice.At(k), I) << k;
    }
  }
  EXPECT_EQ(lattice.Size(), k);  // 1250001: the last current is just below 0.01
  // About 1.25 million currents must fit into a few runs, roughly one for each binade crossed, or
  // the table would save nothing.
  EXPECT_LT(lattice.Runs().size(), 64u);
}

TEST(TrialCurrentLattice, RecordsWhereTheAdditionStalls) {
  // Beyond 2^28 A one addition of 2e-8 leaves the current unchanged: the
  // table ends at that current and says so.
  for (double start : {-1e9, -std::numeric_limits<double>::infinity(), -0x1p28 - 0x1p-24}) {
    // Between 2^28 and 2^29 doubles are 2^-24, about 6e-8, apart. Adding 2e-8 is less than half of
    // that and rounds back to the same number. The third start is the first double beyond -2^28;
    // from -2^28 itself the addition would still move, as the spacing towards zero is half as
    // wide.
    const TrialCurrentLattice lattice(start, kCurrentStep, kCurrentLimit);
    ASSERT_TRUE(lattice.Valid()) << start;
    EXPECT_TRUE(lattice.Stalls()) << start;
    EXPECT_EQ(lattice.Size(), 1u) << start;
  }
  // Just below that, runs are long but exact, and the scan ends.
  const TrialCurrentLattice big(-1e8, kCurrentStep, kCurrentLimit);
  ASSERT_TRUE(big.Valid());
  EXPECT_FALSE(big.Stalls());
  double I = -1e8;
  // Near 1e8 the spacing is 2^-26, about 1.5e-8, so an addition moves by one such unit instead of
  // 2e-8. Reaching the limit would take quadrillions of steps, so only the first thousand are
  // compared.
  for (int k = 0; k < 1000; ++k, I += kCurrentStep) ASSERT_EQ(big.At(k), I) << k;
}

// ---------------------------------------------------------------------------
// The pieces the search relies on.

TEST(FastSolverBounds, ResidualWithExpIsTheResidual) {
  SeededRandom random(7);
  // Counts the parameter sets that gave a residual; the check at the end stops the test from
  // passing when nearly all of them throw.
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    CellParameters p{
        random.LogUniform(1e-3, 1e3), random.LogUniform(1e-30, 1e2),
        random.LogUniform(1e-6, 1),   random.Unit() < 0.2 ? 0.0 : random.LogUniform(1e-4, 1e4),
        random.LogUniform(1e-3, 1e9), random.LogUniform(0.3, 5),
        random.LogUniform(1, 1000)};
    // Negative series resistance reverses how the exponent depends on I, so it gets its own share
    // of the sample.
    if (random.Unit() < 0.2) p.Rs = -p.Rs;
    const double V = -0.5 + 1.5 * random.Unit();
    const double I = -1 + 1.1 * random.Unit();
    double r;
    try {
      r = ResidualCurrent(p, V, I);
    } catch (const Exception&) {
      continue;
    }
    // With the true exponential passed in, the result must be exactly equal; a tolerance would
    // hide a different order of operations.
    ASSERT_EQ(ResidualWithExp(p, V, I, CellExp).r, r) << i;
    ++compared;
  }
  EXPECT_GT(compared, 15000);
}

TEST(FastSolverBounds, ExpBoundsHoldOverNeighbouringExponents) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> wide(-720, 720);
  for (int i = 0; i < 20000; ++i) {
    // Rounds 0 to 3 take the two limits, each once exactly and once moved one double towards zero
    // by the odd-round step; the rest are random.
    volatile double X = i < 4 ? (i < 2 ? kExpOverflowLimit : kExpUnderflowLimit) : wide(rng);
    if (i % 2) X = std::nextafter(X, 0.0);
    double above = X, below = X;
    // Both neighbours start at X itself and move apart one double at a time. The bounds must
    // therefore hold even where the computed exponential is not perfectly monotone between
    // adjacent arguments.
    for (int step = 0; step < 8; ++step) {
      EXPECT_LE(ExpBelow(X), CellExp(above)) << X;
      EXPECT_GE(ExpAbove(X), CellExp(below)) << X;
      above = std::nextafter(above, 1000.0);
      below = std::nextafter(below, -1000.0);
    }
    // A wider gap than the few neighbouring doubles above.
    EXPECT_LE(ExpBelow(X), CellExp(X + 1e-3)) << X;
    EXPECT_GE(ExpAbove(X), CellExp(X - 1e-3)) << X;
  }
}

// ---------------------------------------------------------------------------
// The fast solver against the literal scan: whole traces, bit for bit.

std::string Trace(const CellParameters& p, SolverKind solver, SweepStats* stats = nullptr) {
  // Stats may be left null when only the trace matters.
  return SweepTrace(p, {.solver = solver, .stats = stats});
}

// The scan starts at -(Jph * S + 0.01), so Jph = -0.0398 with S = 0.5 starts at 0.0099 and leaves
// about 5000 steps to the limit. Many rows use it to keep the literal scan short while another
// parameter is extreme.
TEST(FastSolverDifferential, HardCasesGiveTheScansTrace) {
  SetDecimalSeparator('.');
  using P = CellParameters;
  struct Case {
    const char* why;
    CellParameters p;
  };
  const Case cases[] = {
      {"Rs = 500: the residual steps over the window at 30 voltages", With({{&P::Rs, 500}})},
      {"Rs = 1000: 70 voltages without a point", With({{&P::Rs, 1000}})},
      {"Rs = 0: the exponent does not depend on I", With({{&P::Rs, 0}})},
      {"tiny Rsh: nothing is ever accepted", With({{&P::Rsh, 1e-3}, {&P::Jph, -0.0398}})},
      {"huge Rsh", With({{&P::Rsh, 1e300}})},
      {"subnormal Rsh: the shunt current overflows", With({{&P::Rsh, 1e-310}})},
      {"T = 1: a steep diode", With({{&P::T, 1}})},
      {"T = 10: infinite exponentials for the first trial currents above 0.46 V",
       With({{&P::T, 10}})},
      {"T = 10, Rs = 100: infinite exponentials first, then an accepted point",
       With({{&P::T, 10}, {&P::Rs, 100}})},
      {"Rs = 1e308: Rs·I near the double range", With({{&P::Rs, 1e308}, {&P::Jph, -0.0398}})},
      {"Rs = 2e300, Rsh = 1e-10, I_start = -0.001: the shunt current overflows mid-scan",
       With({{&P::Rs, 2e300}, {&P::Rsh, 1e-10}, {&P::Jph, -0.018}})},
      {"n·k·T subnormal: exponents near 1e303",
       With({{&P::n, 1e-300}, {&P::T, 1}, {&P::Jph, -0.0398}})},
      {"n < 0 and T < 0: n·T > 0 keeps the residual monotone", With({{&P::n, -1}, {&P::T, -300}})},
      {"Jo < 0 and S < 0: Jo·S > 0", With({{&P::Jo, -1e-13}, {&P::S, -0.5}, {&P::Jph, 0.0398}})},
      {"Rs < 0: w rises with I, the diode and shunt terms fall",
       With({{&P::Rs, -10}, {&P::Jph, -0.0398}})},
      {"Rs = -Rsh: I and the shunt term cancel, the residual is flat in I",
       With({{&P::Rs, -50000}, {&P::Jph, -0.0398}})},
      {"Rs = -Rsh, Jo = 0: flat within rounding",
       With({{&P::Rs, -50000}, {&P::Jo, 0}, {&P::Jph, -0.0398}})},
      {"Rsh < 0: the shunt term runs against the diode term",
       With({{&P::Rsh, -50000}, {&P::Jph, -0.0398}})},
      {"Jo < 0: the diode term runs against the shunt term",
       With({{&P::Jo, -1e-13}, {&P::Jph, -0.0398}})},
      {"n < 0: the exponent rises with I", With({{&P::n, -1}, {&P::Jph, -0.0398}})},
      {"Jph·S = -0.01: the scan starts at -0", With({{&P::Jph, -0.02}})},
      {"Jph = -0.04: I_start = 0.01 exactly, nothing evaluated", With({{&P::Jph, -0.04}})},
      {"Jph = -0.05: I_start = 0.015", With({{&P::Jph, -0.05}})},
  };
  const auto expectScansTrace = [](const CellParameters& p, const char* why) {
    SweepStats fast, scan;
    EXPECT_EQ(Trace(p, SolverKind::Fast, &fast), Trace(p, SolverKind::Scan, &scan)) << why;
    // The margin of 2000 allows for the search's own overhead in sweeps where the scan has little
    // or nothing to evaluate.
    EXPECT_LE(fast.evaluations, scan.evaluations + 2000) << why;
  };
  for (const Case& c : cases) expectScansTrace(c.p, c.why);
  // Faults at the same operation as the scan's.
  for (const SweepFault& c : kSweepFaults) expectScansTrace(c.p, c.why);
}

TEST(FastSolverDifferential, SeededRandomCellsGiveTheScansTrace) {
  // Jph·S is drawn close to −0.02, so I_start lies within 1e-4 A of the 0.01 A
  // limit and each literal sweep is at most a few million evaluations.
  // Rs and Rsh of tens of ohms put the root inside that window at some
  // voltages; large Rs/Rsh makes the residual step over it.
  SetDecimalSeparator('.');
  SeededRandom random(0x0f457);
  int pointsSeen = 0;
  for (int i = 0; i < 300; ++i) {
    CellParameters p;
    p.S = random.LogUniform(0.05, 5);
    // Dividing by S holds the product Jph * S in the same narrow band for any cell area, so the
    // scan length does not grow with S.
    p.Jph = (-0.02 + 0.0004 * random.Unit()) / p.S;
    p.Jo = random.LogUniform(1e-25, 1e-2);
    p.Rs = random.Unit() < 0.15 ? 0.0 : random.LogUniform(0.1, 3000);
    p.Rsh = random.LogUniform(1, 3000);
    p.n = 0.5 + 2 * random.Unit();
    p.T = random.LogUniform(5, 600);
    const bool ordinary = random.Unit() >= 0.1;
    if (!ordinary) {  // now and then a zero or negative parameter
      double CellParameters::*fields[] = {&CellParameters::Jo, &CellParameters::Rs,
                                          &CellParameters::Rsh, &CellParameters::n};
      // Picks one of the four fields and either clears it or flips its sign. If Rs is already
      // zero, the cell's value stays zero.
      p.*fields[static_cast<int>(random.Unit() * 4)] *= random.Unit() < 0.5 ? 0.0 : -1.0;
    }
    SweepStats fast;
    const std::string scanTrace = Trace(p, SolverKind::Scan);
    ASSERT_EQ(Trace(p, SolverKind::Fast, &fast), scanTrace)
        << i << ": S " << p.S << " Jo " << p.Jo << " Jph " << p.Jph << " Rs " << p.Rs << " Rsh "
        << p.Rsh << " n " << p.n << " T " << p.T;
    // Counts accepted points in the scan's trace, the reference, so the final check measures the
    // sample and not the solver under test.
    for (std::size_t at = scanTrace.find("point "); at != std::string::npos;
         at = scanTrace.find("point ", at + 1))
      ++pointsSeen;
    // Every finite cell is solved by the search alone, whatever its signs.
    EXPECT_EQ(fast.fallbackVoltages, 0u) << i;
  }
  EXPECT_GT(pointsSeen, 50);  // the sample does exercise accepted currents
}

// One voltage at a time, with I_start placed a few thousand steps below the
// root: any cell size, including ones whose full sweep the scan cannot do
// in a test.
TEST(FastSolverDifferential, SingleVoltagesNearTheRoot) {
  SeededRandom random(99);
  int accepted = 0, empty = 0;
  for (int i = 0; i < 600; ++i) {
    // The cells rotate through the full-size cell, the default cell and a random one.
    CellParameters p = i % 3 == 0 ? kFullSizeCell : kDefaultCell;
    if (i % 3 == 2) {
      p = {random.LogUniform(0.01, 200),  random.LogUniform(1e-20, 1e-3),
           random.LogUniform(1e-4, 0.05), random.Unit() < 0.1 ? 0.0 : random.LogUniform(1e-3, 2000),
           random.LogUniform(1, 1e7),     0.7 + 1.5 * random.Unit(),
           random.LogUniform(50, 500)};
    }
    const double V = -0.3 + 1.2 * random.Unit();
    // The root by bisection on the residual, which rises with I here.
    double lo = -(p.Jph * p.S + 0.01) - 1, hi = 0.02;
    try {
      // Halving 200 times narrows the bracket as far as doubles allow; after that the midpoint
      // falls on an end and nothing changes. A negative residual moves lo up, so lo approaches the
      // root from below.
      for (int b = 0; b < 200; ++b) {
        const double mid = 0.5 * (lo + hi);
        (ResidualCurrent(p, V, mid) < 0 ? lo : hi) = mid;
      }
    } catch (const Exception&) {
      // A residual that cannot be evaluated gives no root to start from, so the voltage is left
      // out.
      continue;
    }
    // Up to 2999 steps below the root, so the scan gets there quickly and the root falls at
    // varying places between two trial currents.
    const double iStart = lo - kCurrentStep * std::floor(3000 * random.Unit());
    SweepStats fastStats, scanStats;
    FastCurrentSolver fast(p, iStart);
    const std::optional<double> expected = ScanCurrent(p, V, iStart, scanStats);
    const std::optional<double> got = fast.Solve(V, fastStats, nullptr);
    // An empty result means that no trial current was accepted, and both solvers must agree on
    // that before the values are read.
    ASSERT_EQ(got.has_value(), expected.has_value()) << i << " V " << V;
    if (expected) {
      ASSERT_EQ(std::signbit(*got), std::signbit(*expected)) << i;
      ASSERT_EQ(*got, *expected) << i << " V " << V;
      ++accepted;
    } else {
      ++empty;
    }
    EXPECT_EQ(fastStats.fallbackVoltages, 0u) << i;
  }
  EXPECT_GT(accepted, 300);
  // Both outcomes have to occur, or one branch of the comparison would go untested.
  EXPECT_GT(empty, 5);  // steps over the window
}

TEST(FastSolverCost, FarFewerEvaluationsThanTheScan) {
  SweepStats defaults;
  SweepTrace(kDefaultCell, {.solver = SolverKind::Fast, .stats = &defaults});
  // The default scan has 1250001 trial currents for a single voltage, so this bound for the whole
  // sweep rules out any hidden scanning.
  EXPECT_LT(defaults.evaluations, 10000u);
  EXPECT_EQ(defaults.fallbackVoltages, 0u);

  // The full-size cell: the literal scan would need about 10^10 evaluations.
  SweepStats full;
  const std::string trace = SweepTrace(kFullSizeCell, {.solver = SolverKind::Fast, .stats = &full});
  // A sweep cut short by an error would also need few evaluations, so the low count means
  // something only if the trace has none.
  EXPECT_EQ(trace.find("error"), std::string::npos);
  EXPECT_LT(full.evaluations, 10000u);
  EXPECT_EQ(full.fallbackVoltages, 0u);
}

TEST(FastSolverCost, InputsOnceLeftToTheScanStayWithinTheBudget) {
  SetDecimalSeparator('.');
  using P = CellParameters;
  const struct {
    const char* why;
    CellParameters p;
    const char* lastLine;  // how the trace ends
  } cases[] = {
      {"Jph·S + 0.01 beyond 2^28 A: the scan stalls at its first current", With({{&P::Jph, 1e9}}),
       "error EScanStalled "},
      {"S = 1e300: the same stall", With({{&P::S, 1e300}}), "error EScanStalled "},
      {"full-size cell with Rs < 0: every term runs its own way",
       With({{&P::Rs, -0.005}}, kFullSizeCell), "progress 990"},
      {"full-size cell with Rsh < 0", With({{&P::Rsh, -1000}}, kFullSizeCell), "progress 990"},
      {"overflow 10^8 currents up the scan", With({{&P::Jo, 2e10}, {&P::Jph, 200}}),
       "error EOverflow "},
      {"S = 1e8, Rs = 0: the exponent is one double over the whole scan",
       With({{&P::S, 1e8}, {&P::Rs, 0}}), "progress 990"},
  };
  for (const auto& c : cases) {
    SweepStats stats;
    const std::string trace = Trace(c.p, SolverKind::Fast, &stats);
    // The search starts before the final line end and finds the one that precedes the last line.
    // For "a\nb\n" it finds index 1 and yields 2. If there is no earlier line end, npos + 1 wraps
    // to 0, the start of the trace.
    const std::size_t lastLine = trace.rfind('\n', trace.size() - 2) + 1;
    // Only the beginning of the line is compared, so the details after an error name do not
    // matter.
    EXPECT_EQ(trace.compare(lastLine, std::strlen(c.lastLine), c.lastLine), 0)
        << c.why << ": " << trace.substr(lastLine);
    EXPECT_LE(stats.evaluations, kFastSweepEvaluationBudget) << c.why;
    EXPECT_EQ(stats.fallbackVoltages, 0u) << c.why;
  }
  // Where the scan is short, the traces are the same.
  EXPECT_EQ(Trace(cases[0].p, SolverKind::Fast), Trace(cases[0].p, SolverKind::Scan));
}

}  // namespace
}  // namespace orvane

#include "orvane/exact_solution.h"

#include <gtest/gtest.h>
#ifdef ORVANE_EXACT_TESTS_WITH_MPFR
#include <mpfr.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "exact/exact_solution_impl.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_singlediode.h"
#include "support/cells.h"
#include "support/random.h"

namespace orvane {
namespace {

using namespace testing_support;
using LD = long double;

using Platform = exact::PlatformArithmetic;

double Ulp(double x) {
  const double a = std::fabs(x);
  return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// The contract's allowance around a solution: 4 ulp of it, or the absolute
// floor where the solution nearly cancels.
double Allowance(double solution, double floor) {
  return std::fmax(4 * Ulp(solution), floor);
}

// The absolute floors of the contract: 2^-60·Jph·S for a current, and
// 2^-60·(Voc + Rs·|I|) for a voltage.
double CurrentFloor(const CellParameters& p) {
  return std::ldexp(p.Jph * p.S, -60);
}
double VoltageFloor(const CellParameters& p, double voc, double I) {
  return std::ldexp(voc + p.Rs * std::fabs(I), -60);
}

// Both arithmetics, whichever the platform uses: each must hold the contract.
template <class R>
struct Path {
  static double Current(const CellParameters& p, double V) {
    return exact::CurrentAt(exact::PrepareCurve<R>(p), V);
  }
  static double Voltage(const CellParameters& p, double I) {
    return exact::VoltageAt(exact::PrepareCurve<R>(p), I);
  }
};

template <class P>
class ExactSolutionPath : public ::testing::Test {};
using Paths = ::testing::Types<Path<long double>, Path<DoubleDouble>>;
class PathNames {
 public:
  template <class P>
  static std::string GetName(int) {
    return std::is_same_v<P, Path<long double>> ? "LongDouble" : "DoubleDouble";
  }
};
TYPED_TEST_SUITE(ExactSolutionPath, Paths, PathNames);

struct CurveRow {
  std::string name;
  CellParameters p;
  bool givenV;
  double value;
  LD solution;
};

std::vector<CurveRow> ReadCurveReference() {
  std::ifstream in(ORVANE_TEST_DATA_DIR "/exact_curve_reference.csv");
  std::vector<CurveRow> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(ss, cell, ',');) cells.push_back(cell);
    if (cells.size() != 11) continue;
    CurveRow r;
    r.name = cells[0];
    double* params[7] = {&r.p.S, &r.p.Jo, &r.p.Jph, &r.p.Rs, &r.p.Rsh, &r.p.n, &r.p.T};
    for (int i = 0; i < 7; ++i) *params[i] = std::strtod(cells[1 + i].c_str(), nullptr);
    r.givenV = cells[8] == "V";
    r.value = std::strtod(cells[9].c_str(), nullptr);
    r.solution = std::strtold(cells[10].c_str(), nullptr);
    rows.push_back(r);
  }
  return rows;
}

// Against the 50-digit references of tools/exact_reference.py: the key point
// cells (defaults, series resistance up to where exp(Rs·Iph/Vt) overflows,
// the full-size cell, shunt- and diode-dominated cells, extreme Voc/Vt) and
// 4.2 K, Jo = 0.05 A/cm², Rsh from 1e-3 to 1e12 Ω, each at deep reverse bias,
// short circuit, the knee, nanovolts on both sides of Voc and forward bias.
TYPED_TEST(ExactSolutionPath, MatchesFiftyDigitReferences) {
  const std::vector<CurveRow> rows = ReadCurveReference();
  ASSERT_GE(rows.size(), 400u);
  for (const CurveRow& r : rows) {
    SCOPED_TRACE(r.name + (r.givenV ? " V = " : " I = ") + std::to_string(r.value));
    const double voc = ComputeExactKeyPoints(r.p).points->Voc;
    const double floor = r.givenV ? CurrentFloor(r.p) : VoltageFloor(r.p, voc, r.value);
    if (std::fabs(r.solution) > std::numeric_limits<double>::max()) {
      EXPECT_THROW(r.givenV ? TypeParam::Current(r.p, r.value) : TypeParam::Voltage(r.p, r.value),
                   EDomainError);
      continue;
    }
    const double got =
        r.givenV ? TypeParam::Current(r.p, r.value) : TypeParam::Voltage(r.p, r.value);
    const double want = static_cast<double>(r.solution);
    EXPECT_LE(std::fabs(got - r.solution), Allowance(want, floor))
        << "got " << got << " want " << want;
  }
}

std::string Describe(const CellParameters& p) {
  std::ostringstream where;
  where.precision(17);
  where << "S " << p.S << " Jo " << p.Jo << " Jph " << p.Jph << " Rs " << p.Rs << " Rsh " << p.Rsh
        << " n " << p.n << " T " << p.T;
  return where.str();
}

// Cells over wide ranges, a tenth of them with Rs = 0.
CellParameters RandomCell(SeededRandom& random, int i) {
  CellParameters p;
  p.S = random.LogUniform(1e-4, 1e3);
  p.Jo = random.LogUniform(1e-40, 0.05);
  p.Jph = random.LogUniform(1e-8, 40);
  p.Rs = (i % 10 == 0) ? 0.0 : random.LogUniform(1e-6, 1e8);
  p.Rsh = random.LogUniform(1e-3, 1e12);
  p.n = random.LogUniform(0.5, 5);
  p.T = random.LogUniform(4.2, 600);
  return p;
}

#ifdef ORVANE_EXACT_TESTS_WITH_MPFR
// The model's residual r(V, I) = I − (I0·expm1((V − Rs·I)/Vt) + (V − Rs·I)/Rsh
// − IL) at 192 bits, every input the exact value of its double (the terms
// stay far below 2^120·Jph·S here). It rises with I and falls with V.
class MpfrResidual {
 public:
  explicit MpfrResidual(const CellParameters& p) {
    for (mpfr_ptr v : {vt_, i0_, il_, rs_, rsh_, t1_, t2_, t3_}) mpfr_init2(v, 192);
    mpfr_set_d(vt_, p.n, MPFR_RNDN);
    mpfr_mul_d(vt_, vt_, p.T, MPFR_RNDN);
    mpfr_mul_d(vt_, vt_, kBoltzmann, MPFR_RNDN);
    mpfr_div_d(vt_, vt_, kElementaryCharge, MPFR_RNDN);
    mpfr_set_d(i0_, p.Jo, MPFR_RNDN);
    mpfr_mul_d(i0_, i0_, p.S, MPFR_RNDN);
    mpfr_set_d(il_, p.Jph, MPFR_RNDN);
    mpfr_mul_d(il_, il_, p.S, MPFR_RNDN);
    mpfr_set_d(rs_, p.Rs, MPFR_RNDN);
    mpfr_set_d(rsh_, p.Rsh, MPFR_RNDN);
  }
  ~MpfrResidual() {
    for (mpfr_ptr v : {vt_, i0_, il_, rs_, rsh_, t1_, t2_, t3_}) mpfr_clear(v);
  }
  MpfrResidual(const MpfrResidual&) = delete;
  MpfrResidual& operator=(const MpfrResidual&) = delete;

  // The sign of r(V + dV, I + dI), the offsets exact at 192 bits.
  int Sign(double V, double dV, double I, double dI) {
    mpfr_set_d(t3_, I, MPFR_RNDN);
    mpfr_add_d(t3_, t3_, dI, MPFR_RNDN);  // I
    mpfr_set_d(t1_, V, MPFR_RNDN);
    mpfr_add_d(t1_, t1_, dV, MPFR_RNDN);
    mpfr_fms(t1_, rs_, t3_, t1_, MPFR_RNDN);  // Rs·I − V
    mpfr_neg(t1_, t1_, MPFR_RNDN);            // Vd
    mpfr_div(t2_, t1_, vt_, MPFR_RNDN);
    mpfr_expm1(t2_, t2_, MPFR_RNDN);
    mpfr_mul(t2_, t2_, i0_, MPFR_RNDN);   // diode
    mpfr_div(t1_, t1_, rsh_, MPFR_RNDN);  // shunt
    mpfr_add(t2_, t2_, t1_, MPFR_RNDN);
    mpfr_sub(t2_, t2_, il_, MPFR_RNDN);  // the model's current
    mpfr_sub(t2_, t3_, t2_, MPFR_RNDN);
    return mpfr_sgn(t2_);
  }

 private:
  mpfr_t vt_, i0_, il_, rs_, rsh_, t1_, t2_, t3_;
};

// Seeded random cells over wide ranges, 100 voltages each from deep reverse
// bias to well past Voc (a fifth of them within microvolts of it), and 20
// currents: the residual at 192 bits changes sign within the contract's
// allowance around every returned value.
using SpanForm = void (*)(const CellParameters&, std::span<const double>, std::span<double>);

// Random voltages from reverse bias to well past Voc, every fifth within
// microvolts of it.
void SweepVoltages(SeededRandom& random, double Voc, std::vector<double>& volts) {
  for (std::size_t j = 0; j < volts.size(); ++j) {
    volts[j] = (j % 5 == 0) ? Voc + (random.Unit() - 0.5) * 1e-6 : Voc * (3 * random.Unit() - 1.5);
  }
}

void CheckRandomSweep(int cells, SpanForm current, SpanForm voltage) {
  SeededRandom random(20261215);
  std::vector<double> volts(100), amps(100), currents(20), voltages(20);
  for (int i = 0; i < cells && !::testing::Test::HasFailure(); ++i) {
    const CellParameters p = RandomCell(random, i);
    SCOPED_TRACE(Describe(p));
    const ExactKeyPoints k = *ComputeExactKeyPoints(p).points;
    MpfrResidual r(p);
    SweepVoltages(random, k.Voc, volts);
    current(p, volts, amps);
    for (std::size_t j = 0; j < volts.size(); ++j) {
      const double V = volts[j], I = amps[j];
      const double tol = Allowance(I, CurrentFloor(p));
      ASSERT_TRUE(r.Sign(V, 0, I, -tol) <= 0 && r.Sign(V, 0, I, tol) >= 0)
          << "V " << V << " I " << I;
    }
    for (double& I : currents) I = k.Isc * (4 * random.Unit() - 2.5);
    voltage(p, currents, voltages);
    for (std::size_t j = 0; j < currents.size(); ++j) {
      const double I = currents[j], V = voltages[j];
      const double tol = Allowance(V, VoltageFloor(p, k.Voc, I));
      ASSERT_TRUE(r.Sign(V, -tol, I, 0) >= 0 && r.Sign(V, tol, I, 0) <= 0)
          << "I " << I << " V " << V;
    }
  }
}

// The span forms of one arithmetic, through its prepared cell.
template <class R>
void CurrentsIn(const CellParameters& p, std::span<const double> V, std::span<double> I) {
  const exact::Curve<R> curve = exact::PrepareCurve<R>(p);
  for (std::size_t i = 0; i < V.size(); ++i) I[i] = exact::CurrentAt(curve, V[i]);
}
template <class R>
void VoltagesIn(const CellParameters& p, std::span<const double> I, std::span<double> V) {
  const exact::Curve<R> curve = exact::PrepareCurve<R>(p);
  for (std::size_t i = 0; i < I.size(); ++i) V[i] = exact::VoltageAt(curve, I[i]);
}

TEST(ExactSolution, RandomSweepHoldsTheContract) {
  CheckRandomSweep(10000, ExactCurrent, ExactVoltage);
}

// The other arithmetic than the platform's, on fewer cells.
TEST(ExactSolution, RandomSweepHoldsTheContractInTheOtherArithmetic) {
  if constexpr (exact::kLongDoubleIsX87) {
    CheckRandomSweep(2000, CurrentsIn<DoubleDouble>, VoltagesIn<DoubleDouble>);
  } else {
    CheckRandomSweep(2000, CurrentsIn<long double>, VoltagesIn<long double>);
  }
}

// Shunts beyond 1e12 Ω up to the largest double, where the shunt current is
// next to nothing and the voltage at a current past the reverse saturation
// runs to many orders of magnitude: the contract holds at currents around
// the saturation and at the currents of voltages near zero, in both
// arithmetics where the cell fits them. (From about 1e90 Ω the shunt term
// lies below a double-double's range; open circuit is then refined without
// it, as it lies far below that arithmetic's precision too.)
TEST(ExactSolution, HugeShuntsHoldTheContract) {
  for (const double Rsh : {1e13, 1e30, 1e100, 1e300, std::numeric_limits<double>::max()}) {
    for (const double Rs : {0.0, 10.0}) {
      const CellParameters p{0.5, 1e-13, 0.01, Rs, Rsh, 1, 300};
      SCOPED_TRACE(Describe(p));
      const ExactKeyPoints k = *ComputeExactKeyPoints(p).points;
      MpfrResidual r(p);
      std::vector<double> currents;
      for (const double share : {0.5, 0.9, 0.999999, 1.0, 1 + 1e-15, 1.000001, 2.0})
        currents.push_back(-k.Isc * share);
      for (const double V : {-1e3, -1.0, 0.0, 2.37e-304, 1e-9})
        currents.push_back(ExactCurrent(p, V));
      for (const double I : currents) {
        for (const auto voltage : {&Path<long double>::Voltage, &Path<DoubleDouble>::Voltage}) {
          double V = 0;
          try {
            V = voltage(p, I);
          } catch (const EDomainError&) {
            continue;  // beyond a double's range
          }
          const double tol = Allowance(V, VoltageFloor(p, k.Voc, I));
          EXPECT_TRUE(r.Sign(V, -tol, I, 0) >= 0 && r.Sign(V, tol, I, 0) <= 0)
              << "I " << I << " V " << V;
        }
      }
    }
  }
}

// The certified double path (exact_fast_current.h).

// The gaps from x (finite, non-zero) to the doubles below and above it.
double GapBelow(double x) {
  return x - std::nextafter(x, -std::numeric_limits<double>::infinity());
}
double GapAbove(double x) {
  return std::nextafter(x, std::numeric_limits<double>::infinity()) - x;
}

// PreciseExpm1 against MPFR at 200 bits: within kExpm1Error relatively
// (its derivation leaves a factor of 8 over the real error) on uniform
// arguments, small ones down to 2^-300, and arguments next to the ends of
// the reduction's intervals (odd multiples of ln 2/128, where k changes, and
// ±32.5·ln 2/64, where the two branches meet), and e^y within 2^-51.
TEST(ExactFastCurrent, PreciseExpm1MeetsItsBound) {
  SeededRandom random(20270104);
  mpfr_t truth, got, e;
  for (mpfr_ptr v : {truth, got, e}) mpfr_init2(v, 200);
  const double L = 0.010830424696249145;  // ln 2 / 64
  double worst = 0, worstExp = 0;
  for (int i = 0; i < 400000 && !HasFailure(); ++i) {
    double y = 0;
    switch (i % 4) {
      case 0:
        y = 1400 * random.Unit() - 700;
        break;
      case 1:
        y = 0.8 * random.Unit() - 0.4;
        break;
      case 2:
        y = (random.Unit() < 0.5 ? -1 : 1) * random.LogUniform(0x1p-300, 1);
        break;
      default: {
        const double k = std::floor(130000 * random.Unit()) - 65000;
        y = (k + 0.5) * L * (1 + (random.Unit() - 0.5) * 1e-13);
        if (i % 16 == 3)
          y = (random.Unit() < 0.5 ? -32.5 : 32.5) * L * (1 + (random.Unit() - 0.5) * 1e-14);
        if (std::fabs(y) > 700) y = 0.5;
      }
    }
    const exact::Expm1Value x = exact::PreciseExpm1(y);
    mpfr_set_d(truth, y, MPFR_RNDN);
    mpfr_expm1(truth, truth, MPFR_RNDN);
    mpfr_set_d(got, x.value.hi, MPFR_RNDN);
    mpfr_add_d(got, got, x.value.lo, MPFR_RNDN);
    mpfr_sub(got, got, truth, MPFR_RNDN);
    if (y != 0) mpfr_div(got, got, truth, MPFR_RNDN);
    const double err = std::fabs(mpfr_get_d(got, MPFR_RNDN));
    worst = std::fmax(worst, err);
    ASSERT_LE(err, exact::kExpm1Error) << "y " << y;
    mpfr_set_d(e, y, MPFR_RNDN);
    mpfr_exp(e, e, MPFR_RNDN);
    mpfr_d_div(e, x.exp, e, MPFR_RNDN);
    mpfr_sub_ui(e, e, 1, MPFR_RNDN);
    const double errExp = std::fabs(mpfr_get_d(e, MPFR_RNDN));
    worstExp = std::fmax(worstExp, errExp);
    ASSERT_LE(errExp, 0x1p-51) << "y " << y;
  }
  for (mpfr_ptr v : {truth, got, e}) mpfr_clear(v);
  std::cout << "PreciseExpm1: worst relative error 2^" << std::log2(worst) << ", of e^y 2^"
            << std::log2(worstExp) << "\n";
}

// Whether the fused multiply-add variant can run here (elsewhere than
// x86-64 the path ignores FastCurve::fma).
bool ProcessorHasFma() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("fma");
#else
  return true;
#endif
}

// Tallies of the certified path over a sweep.
struct FastTally {
  long certified = 0, declined = 0, declinedNearVoc = 0, disabledCells = 0;
  long slowNotRounded = 0;  // certified points where the extended solver's double differs
};

// One cell's voltages in the given order: every certified current is the
// correctly rounded one (the residual at 192 bits changes sign between the
// midpoints to its neighbours), so never farther from the truth than the
// extended solver's; every declined point gives exactly that solver's
// result; the Dekker and fused multiply-add products decide alike.
void CheckCertified(const exact::Curve<Platform>& curve, const std::vector<double>& volts,
                    double voc, MpfrResidual& r, FastTally& tally) {
  exact::FastStart start;
  exact::FastCurve other = curve.fast;
  other.fma = !other.fma;
  for (const double V : volts) {
    bool slowThrows = false;
    double slow = 0;
    try {
      slow = exact::CurrentAt(curve, V);
    } catch (const EDomainError&) {
      slowThrows = true;
    }
    const exact::FastStart before = start;
    double I = 0;
    const bool certified = curve.fast.enabled && exact::CertifiedCurrent(curve.fast, V, start, I);
    if (!certified) {
      ++tally.declined;
      if (std::fabs(V - voc) < 1e-6 * std::fmax(1.0, voc)) ++tally.declinedNearVoc;
      exact::FastStart again = before;
      if (slowThrows) {
        EXPECT_THROW(exact::FastCurrentAt(curve, V, again), EDomainError) << "V " << V;
      } else {
        EXPECT_EQ(exact::FastCurrentAt(curve, V, again), slow) << "V " << V;
      }
      continue;
    }
    ++tally.certified;
    ASSERT_FALSE(slowThrows) << "V " << V << " certified " << I;
    ASSERT_TRUE(r.Sign(V, 0, I, -GapBelow(I) / 2) <= 0 && r.Sign(V, 0, I, GapAbove(I) / 2) >= 0)
        << "V " << V << " certified " << I << " extended " << slow;
    if (slow != I) ++tally.slowNotRounded;
    if (ProcessorHasFma()) {
      exact::FastStart same = before;
      double J = 0;
      ASSERT_TRUE(exact::CertifiedCurrent(other, V, same, J)) << "V " << V;
      ASSERT_EQ(J, I) << "V " << V;
    }
  }
}

// Seeded random cells of RandomCell (ordinary and extreme: Rs from 0 to
// 1e8 Ω, Rsh from 1e-3 to 1e12 Ω, 4.2 to 600 K), 100 voltages each as in
// the sweep above (a fifth within a microvolt of Voc), once in increasing
// order and once shuffled: CheckCertified on every point, and the path
// certifies more than 85% of them (91% with this seed) while declining
// points next to open circuit.
TEST(ExactFastCurrent, RandomSweepIsCorrectlyRoundedOrFallsBack) {
  SeededRandom random(20270105);
  FastTally tally;
  std::vector<double> volts(100);
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    const CellParameters p = RandomCell(random, i);
    SCOPED_TRACE(Describe(p));
    const ExactKeyPoints k = *ComputeExactKeyPoints(p).points;
    MpfrResidual r(p);
    SweepVoltages(random, k.Voc, volts);
    const exact::Curve<Platform> curve = exact::PrepareCurve<Platform>(p);
    if (!curve.fast.enabled) ++tally.disabledCells;
    std::vector<double> ordered = volts;
    std::sort(ordered.begin(), ordered.end());
    CheckCertified(curve, ordered, k.Voc, r, tally);
    // Fisher–Yates with the seeded engine.
    for (std::size_t j = volts.size() - 1; j > 0; --j) {
      std::swap(volts[j],
                volts[static_cast<std::size_t>(random.Unit() * static_cast<double>(j + 1))]);
    }
    CheckCertified(curve, volts, k.Voc, r, tally);
  }
  const long points = tally.certified + tally.declined;

  std::cout << "certified " << tally.certified << " of " << points << " points, declined "
            << tally.declined << " (" << tally.declinedNearVoc << " within a microvolt of Voc), "
            << tally.disabledCells << " cells without the path; the extended solver's double "
            << "differed at " << tally.slowNotRounded << " certified points\n";
  EXPECT_GT(tally.certified, points * 85 / 100);
  EXPECT_GT(tally.declinedNearVoc, 0);
}

// The certified path relative to the open-circuit root as the platform
// solves it (PrepareOpenCircuit: no double-double refinement, the root's
// residual bounded instead), on the cells of the sweep above, at
// singlediode's two voltages, Voc/2 and (Voc + Vmp)/2, and across the curve:
// CheckCertified on every point (each certified current the correctly
// rounded one at 192 bits). Where the cell has the path (its diode carries
// at least half the photocurrent at open circuit), it certifies more than
// half of singlediode's points (60% with this seed; most of the others
// belong to cells limited by their series resistance, whose current there
// lies far below the photocurrent the residual is measured against, and go
// to the refined curve; module-like cells: about 98%, bench/singlediode_bench.py).
TEST(ExactFastCurrent, OpenCircuitRootAsItIsIsCorrectlyRoundedOrFallsBack) {
  SeededRandom random(20270105);
  FastTally tally, pvlib;
  std::vector<double> volts(40);
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    const CellParameters p = RandomCell(random, i);
    SCOPED_TRACE(Describe(p));
    const ExactKeyPoints k = *ComputeExactKeyPoints(p).points;
    MpfrResidual r(p);
    // The refined curve with the coarse path in its place: CheckCertified's
    // declined points then compare the extended solver with FastCurrentAt
    // through the coarse path.
    exact::Curve<Platform> curve = exact::PrepareCurve<Platform>(p);
    curve.fast = exact::PrepareOpenCircuit<Platform>(p).coarse;
    if (!curve.fast.enabled) {
      ++tally.disabledCells;
      continue;
    }
    CheckCertified(curve, {k.Voc / 2, (k.Voc + k.Vmp) / 2}, k.Voc, r, pvlib);
    for (double& V : volts) {
      V = k.Voc * (3 * random.Unit() - 1.5);
    }
    CheckCertified(curve, volts, k.Voc, r, tally);
  }
  std::cout << "relative to the root as it is: " << tally.disabledCells
            << " cells without the path; singlediode's points certified " << pvlib.certified
            << " of " << pvlib.certified + pvlib.declined << ", across the curve "
            << tally.certified << " of " << tally.certified + tally.declined << "\n";
  EXPECT_GT(pvlib.certified, (pvlib.certified + pvlib.declined) / 2);
}

// The regimes the certificate leaves to the extended solver, one cell each:
// open circuit itself (the current cancels), a shunt whose current lies
// below the double-double range (dropped from open circuit), roots beyond
// |y| = 700 and currents beyond 2^1000 units of Jph·S (towards the range
// of a double), and cells whose
// scaled parameters lie beyond 2^±300 (prepared in x87 long double only).
// Each declines there and gives the extended solver's result, or its
// EDomainError.
TEST(ExactFastCurrent, UncoveredRegimesFallBack) {
  const ExactKeyPoints def = *ComputeExactKeyPoints(kDefaultCell).points;
  struct Case {
    const char* name;
    CellParameters p;
    double V;
    bool enabled;
  } cases[] = {
      {"at open circuit", kDefaultCell, def.Voc, true},
      {"shunt below the range", With({{&CellParameters::Rsh, 1e100}}), 0.3, false},
      {"root beyond 700", With({{&CellParameters::Rs, 0}}), 20.0, true},
      {"current beyond 2^1000 units", With({{&CellParameters::Rs, 0}}), 0.0258520 * 720, true},
      {"root beyond 700, a finite current",
       {1e-4, 1e-13, 1e-8, 0, 5e4, 1, 300},
       0.0258520 * 731.5,
       true},
      {"series resistance beyond 2^300", With({{&CellParameters::Rs, 1e300}}), 0.3, false},
      {"Jo/Jph below 2^-1000", With({{&CellParameters::Jo, 1e-320}}), 0.3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exact::Curve<Platform> curve;
    try {
      curve = exact::PrepareCurve<Platform>(c.p);
    } catch (const EDomainError&) {
      EXPECT_FALSE(exact::kLongDoubleIsX87);  // beyond the double-double range
      continue;
    }
    EXPECT_EQ(curve.fast.enabled, c.enabled);
    exact::FastStart start;
    double I = 0;
    EXPECT_FALSE(curve.fast.enabled && exact::CertifiedCurrent(curve.fast, c.V, start, I));
    exact::FastStart again;
    try {
      const double slow = exact::CurrentAt(curve, c.V);
      EXPECT_EQ(exact::FastCurrentAt(curve, c.V, again), slow);
      EXPECT_EQ(ExactCurrent(c.p, c.V), slow);
    } catch (const EDomainError&) {
      EXPECT_THROW(exact::FastCurrentAt(curve, c.V, again), EDomainError);
    }
  }
}

#endif  // ORVANE_EXACT_TESTS_WITH_MPFR

// The certified path on every platform (also without MPFR): on seeded
// random cells (RandomCell's ranges, also Rs = 0) and voltages, in order and
// shuffled, each certified current equals the double-double solver's
// result, or the platform solver's where the two differ (one of them not
// the correctly rounded current); each other point is the platform
// solver's result.
TEST(ExactFastCurrent, CertifiedCurrentsMatchTheExtendedSolvers) {
  SeededRandom random(20270106);
  long certified = 0, declined = 0, solversDiffer = 0;
  std::vector<double> volts(100);
  for (int i = 0; i < 1000 && !HasFailure(); ++i) {
    const CellParameters p = RandomCell(random, i);
    SCOPED_TRACE(Describe(p));
    const double voc = ComputeExactKeyPoints(p).points->Voc;
    for (std::size_t j = 0; j < volts.size(); ++j) {
      volts[j] =
          (j % 5 == 0) ? voc + (random.Unit() - 0.5) * 1e-6 : voc * (3 * random.Unit() - 1.5);
    }
    const exact::Curve<Platform> curve = exact::PrepareCurve<Platform>(p);
    const exact::Curve<DoubleDouble> dd = exact::PrepareCurve<DoubleDouble>(p);
    for (int order = 0; order < 2; ++order) {
      if (order == 0) {
        std::sort(volts.begin(), volts.end());
      } else {
        for (std::size_t j = volts.size() - 1; j > 0; --j) {
          std::swap(volts[j],
                    volts[static_cast<std::size_t>(random.Unit() * static_cast<double>(j + 1))]);
        }
      }
      exact::FastStart start;
      for (const double V : volts) {
        double platform = 0, pair = 0;
        try {
          platform = exact::CurrentAt(curve, V);
          pair = exact::CurrentAt(dd, V);
        } catch (const EDomainError&) {
          continue;  // beyond a double: the regimes' test covers these
        }
        const exact::FastStart before = start;
        double I = 0;
        if (!(curve.fast.enabled && exact::CertifiedCurrent(curve.fast, V, start, I))) {
          ++declined;
          exact::FastStart again = before;
          EXPECT_EQ(exact::FastCurrentAt(curve, V, again), platform) << "V " << V;
          continue;
        }
        ++certified;
        if (platform != pair) {
          ++solversDiffer;
          EXPECT_TRUE(I == pair || I == platform) << "V " << V << " certified " << I;
        } else {
          EXPECT_EQ(I, pair) << "V " << V;
        }
      }
    }
  }
  std::cout << "certified " << certified << ", declined " << declined
            << "; the two extended solvers differed at " << solversDiffer << " certified points\n";
  EXPECT_GT(certified, 8 * declined);
}

// The curve meets the key points: I(0) = −Isc, I(Voc) within the floor of
// zero, V(0) = Voc, V(−Isc) = 0 within its floor, V(−Imp) = Vmp.
TEST(ExactSolution, MeetsTheKeyPoints) {
  for (const CellParameters& p :
       {kDefaultCell, kFullSizeCell, With({{&CellParameters::Rs, 1e5}})}) {
    SCOPED_TRACE(Describe(p));
    const ExactKeyPoints k = *ComputeExactKeyPoints(p).points;
    EXPECT_LE(std::fabs(ExactCurrent(p, 0) + k.Isc), 4 * Ulp(k.Isc));
    EXPECT_LE(std::fabs(ExactCurrent(p, k.Voc)), CurrentFloor(p) + 4 * Ulp(k.Voc) / k.Roc);
    EXPECT_LE(std::fabs(ExactVoltage(p, 0) - k.Voc), 4 * Ulp(k.Voc));
    EXPECT_LE(std::fabs(ExactVoltage(p, -k.Isc)),
              VoltageFloor(p, k.Voc, k.Isc) + 4 * Ulp(k.Isc) * k.Rsc);
    EXPECT_LE(std::fabs(ExactVoltage(p, -k.Imp) - k.Vmp), 8 * Ulp(k.Vmp));
  }
}

// Rs·Jph·S/Vt far above 709, where exp of it overflows: the full-size cell
// with Rs = 10 Ω (about 1.1e5) and 1000 Ω. The curve is finite and rises.
TEST(ExactSolution, LargeSeriesResistanceIsOrdinary) {
  for (double rs : {10.0, 1000.0}) {
    const CellParameters p = With({{&CellParameters::Rs, rs}}, kFullSizeCell);
    double before = -std::numeric_limits<double>::infinity();
    for (double V = -5; V <= 5; V += 0.25) {
      const double I = ExactCurrent(p, V);
      ASSERT_TRUE(std::isfinite(I));
      EXPECT_GT(I, before) << "V " << V;
      before = I;
    }
  }
}

TEST(ExactSolution, SpanFormsMatchTheSingleForms) {
  const CellParameters p = kFullSizeCell;
  const std::vector<double> volts = {-0.2, 0, 0.3, 0.6, 0.7, 0.74, 0.748, 0.76, 0.9};
  std::vector<double> amps(volts.size()), back(volts.size());
  ExactCurrent(p, volts, amps);
  ExactVoltage(p, amps, back);
  for (std::size_t i = 0; i < volts.size(); ++i) {
    EXPECT_EQ(amps[i], ExactCurrent(p, volts[i]));
    EXPECT_EQ(back[i], ExactVoltage(p, amps[i]));
  }
  std::vector<double> shortOut(2);
  EXPECT_THROW(ExactCurrent(p, volts, shortOut), std::invalid_argument);
  EXPECT_THROW(ExactVoltage(p, volts, shortOut), std::invalid_argument);
}

// Outside the domain, or beyond a double: EDomainError with a reason. The
// span form writes the entries before the failing one.
TEST(ExactSolution, NoSolutionThrowsWithAReason) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CellParameters p;
    bool givenV;
    double value;
    const char* reason;
  } cases[] = {
      {With({{&CellParameters::S, 0}}), true, 0.5, "S must be a finite number > 0"},
      {With({{&CellParameters::Jo, nan}}), true, 0.5, "Jo must be a finite number > 0"},
      {With({{&CellParameters::Rs, -1}}), false, 0, "Rs must be a finite number >= 0"},
      {With({{&CellParameters::T, inf}}), false, 0, "T must be a finite number > 0"},
      {kDefaultCell, true, inf, "V must be a finite number"},
      {kDefaultCell, false, nan, "I must be a finite number"},
      {With({{&CellParameters::Rs, 0}}), true, 1e3, "the current at this voltage exceeds"},
      {With({{&CellParameters::Rs, 1e10}}), false, -1e300, "the voltage at this current exceeds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      const double v = c.givenV ? ExactCurrent(c.p, c.value) : ExactVoltage(c.p, c.value);
      ADD_FAILURE() << "no exception, returned " << v;
    } catch (const EDomainError& e) {
      EXPECT_EQ(e.ClassName(), "EDomainError");
      EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << e.what();
    }
  }
  const std::vector<double> volts = {0.1, 0.2, 1e3, 0.3};
  std::vector<double> amps(volts.size(), -1.0);
  EXPECT_THROW(ExactCurrent(With({{&CellParameters::Rs, 0}}), volts, amps), EDomainError);
  EXPECT_LT(amps[1], 0);
  EXPECT_EQ(amps[2], -1.0);
}

// The key points with the currents at Voc/2 and (Voc + Vmp)/2 in one pass:
// the same doubles, bit for bit, as the separate calls, on seeded cells over
// wide ranges (some with figures beyond a double) and outside the domain.
TEST(ExactSolution, SingleDiodeIsTheSeparateCalls) {
  const auto bits = [](std::optional<double> v) {
    return v ? std::optional(std::bit_cast<std::uint64_t>(*v)) : std::nullopt;
  };
  const auto current = [](const CellParameters& p, double V) -> std::optional<double> {
    try {
      return ExactCurrent(p, V);
    } catch (const EDomainError&) {
      return std::nullopt;
    }
  };
  std::vector<CellParameters> cells = {
      kDefaultCell,
      kFullSizeCell,
      With({{&CellParameters::Rs, -1}}),
      With({{&CellParameters::Jo, 0}}),
      With({{&CellParameters::S, 1e300}, {&CellParameters::Jph, 1e10}}),  // Pmax beyond a double
      With({{&CellParameters::Jo, 1e-305}}),  // beyond the double-double's range
  };
  SeededRandom random(20270105);
  for (int i = 0; i < 20000; ++i) {
    cells.push_back({random.LogUniform(1e-4, 1e3), random.LogUniform(1e-40, 0.05),
                     random.LogUniform(1e-8, 40), i % 10 == 0 ? 0.0 : random.LogUniform(1e-6, 1e8),
                     random.LogUniform(1e-3, 1e12), random.LogUniform(0.5, 5),
                     random.LogUniform(4.2, 600)});
  }
  for (const CellParameters& p : cells) {
    SCOPED_TRACE(Describe(p));
    const ExactSingleDiode got = ComputeExactSingleDiode(p);
    const ExactResult want = ComputeExactKeyPoints(p);
    ASSERT_EQ(got.keyPoints.points.has_value(), want.points.has_value());
    EXPECT_EQ(got.keyPoints.reason, want.reason);
    if (!want.points) {
      EXPECT_FALSE(got.Ix || got.Ixx);
      continue;
    }
    for (const KeyPointField& field : kKeyPoints)
      EXPECT_EQ(bits(*got.keyPoints.points.*field.member), bits(*want.points.*field.member));
    const ExactKeyPoints& k = *want.points;
    EXPECT_EQ(bits(got.Ix), bits(current(p, k.Voc / 2)));
    EXPECT_EQ(bits(got.Ixx), bits(current(p, (k.Voc + k.Vmp) / 2)));
    ASSERT_FALSE(::testing::Test::HasFailure());
  }
}

}  // namespace
}  // namespace orvane

#include "orvane/exact_solution.h"

#include <gtest/gtest.h>
#ifdef ORVANE_EXACT_TESTS_WITH_MPFR
#include <mpfr.h>
#endif

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

// Seeded random cells over wide ranges, 100 voltages each from deep reverse
// bias to well past Voc (a fifth of them within microvolts of it), and 20
// currents: the residual at 192 bits changes sign within the contract's
// allowance around every returned value.
using SpanForm = void (*)(const CellParameters&, std::span<const double>, std::span<double>);

void CheckRandomSweep(int cells, SpanForm current, SpanForm voltage) {
  SeededRandom random(20261215);
  std::vector<double> volts(100), amps(100), currents(20), voltages(20);
  for (int i = 0; i < cells && !::testing::Test::HasFailure(); ++i) {
    const CellParameters p = RandomCell(random, i);
    SCOPED_TRACE(Describe(p));
    const ExactKeyPoints k = *ComputeExactKeyPoints(p).points;
    MpfrResidual r(p);
    for (std::size_t j = 0; j < volts.size(); ++j) {
      volts[j] =
          (j % 5 == 0) ? k.Voc + (random.Unit() - 0.5) * 1e-6 : k.Voc * (3 * random.Unit() - 1.5);
    }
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

#endif  // ORVANE_EXACT_TESTS_WITH_MPFR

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

#include "orvane/exact_keypoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/cells.h"
#include "support/random.h"

namespace orvane {
namespace {

using namespace testing_support;
using LD = long double;
using P = CellParameters;

// The accuracy contract of the header: 2 units in the last place.
constexpr double kContractUlps = 2;

double Ulp(double x) {
  const double a = std::fabs(x);
  return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// Distance of `got` from the exact value `want`, in ulps of the double nearest `want`.
double UlpsOff(double got, LD want) {
  return static_cast<double>(std::fabs(LD{got} - want) / LD{Ulp(static_cast<double>(want))});
}

struct ReferenceRow {
  std::string name;
  CellParameters p;
  LD fig[9];  // Voc Isc Pmax Vmp Imp FF u Roc Rsc
};

constexpr const char* kFigureNames[9] = {"Voc", "Isc", "Pmax", "Vmp", "Imp",
                                         "FF",  "u",   "Roc",  "Rsc"};

std::vector<ReferenceRow> ReadReference() {
  std::ifstream in(ORVANE_TEST_DATA_DIR "/exact_reference.csv");
  std::vector<ReferenceRow> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::vector<std::string> cells;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    if (cells.size() != 17) continue;
    ReferenceRow r;
    r.name = cells[0];
    double* params[7] = {&r.p.S, &r.p.Jo, &r.p.Jph, &r.p.Rs, &r.p.Rsh, &r.p.n, &r.p.T};
    for (int i = 0; i < 7; ++i) *params[i] = std::strtod(cells[1 + i].c_str(), nullptr);
    for (int i = 0; i < 9; ++i) r.fig[i] = std::strtold(cells[8 + i].c_str(), nullptr);
    rows.push_back(r);
  }
  return rows;
}

double Figure(const ExactKeyPoints& k, int i) {
  const double v[9] = {k.Voc, k.Isc, k.Pmax, k.Vmp, k.Imp, k.FF, k.u, k.Roc, k.Rsc};
  return v[i];
}

// Against the 50-digit references of tools/exact_reference.py: the defaults,
// large series resistance (up to the regime where exp(Rs·Iph/Vt) overflows),
// the full-size cell, shunt- and diode-dominated cells, extreme Voc/Vt.
TEST(ExactKeyPoints, MatchesFiftyDigitReferences) {
  const std::vector<ReferenceRow> rows = ReadReference();
  ASSERT_GE(rows.size(), 18u);
  double worst = 0;
  for (const ReferenceRow& r : rows) {
    SCOPED_TRACE(r.name);
    const ExactResult res = ComputeExactKeyPoints(r.p);
    ASSERT_TRUE(res.points) << res.reason;
    for (int i = 0; i < 9; ++i) {
      const double got = Figure(*res.points, i);
      EXPECT_LE(std::fabs((LD{got} - r.fig[i]) / r.fig[i]), 1e-12L) << kFigureNames[i];
      const double ulps = UlpsOff(got, r.fig[i]);
      EXPECT_LE(ulps, kContractUlps) << kFigureNames[i] << " " << got;
      worst = std::fmax(worst, ulps);
    }
  }
  RecordProperty("worst_ulps", std::to_string(worst));
}

TEST(ExactKeyPoints, DefaultsReadLikeTheSweepFigures) {
  // The sweep's difference quotients approximate the same slopes: 15.186 Ω
  // and 50000 Ω for the default cell.
  const ExactResult res = ComputeExactKeyPoints(kDefaultCell);
  ASSERT_TRUE(res.points);
  EXPECT_NEAR(res.points->Roc, 15.186029, 0.01);
  EXPECT_NEAR(res.points->Rsc, 50000, 20);
  EXPECT_TRUE(res.reason.empty());
}

TEST(ExactKeyPoints, NegativeZeroSeriesResistanceIsZero) {
  CellParameters p = With({{&P::Rs, 0.0}});
  const ExactResult plus = ComputeExactKeyPoints(p);
  p.Rs = -0.0;
  const ExactResult minus = ComputeExactKeyPoints(p);
  ASSERT_TRUE(plus.points && minus.points);
  EXPECT_EQ(minus.points->Isc, plus.points->Isc);
  EXPECT_EQ(minus.points->Pmax, plus.points->Pmax);
  // Without series resistance the short-circuit current is exactly S·Jph.
  EXPECT_EQ(plus.points->Isc, static_cast<double>(LD{0.5} * LD{0.01}));
}

struct OutsideCase {
  const char* why;
  CellParameters p;
  const char* reasonMentions;
};

TEST(ExactKeyPoints, OutsideTheDomainGivesAReason) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const OutsideCase cases[] = {
      {"no area", With({{&P::S, 0}}), "S "},
      {"negative saturation current", With({{&P::Jo, -1e-13}}), "Jo "},
      {"dark cell: no curve between short and open circuit", With({{&P::Jph, 0}}), "Jph "},
      {"negative series resistance", With({{&P::Rs, -1}}), "Rs "},
      {"infinite shunt is not a finite number", With({{&P::Rsh, kInf}}), "Rsh "},
      {"NaN ideality", With({{&P::n, kNaN}}), "n "},
      {"absolute zero", With({{&P::T, 0}}), "T "},
      {"Isc = 1e600 A does not fit a double", {1e300, 1e-13, 1e300, 0, 5e4, 1, 300}, "range"},
      {"Isc about 1e-310 A is below the normal range",
       {1e-300, 1e-13, 1e-10, 0, 5e4, 1, 300},
       "range"},
  };
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.why);
    const ExactResult res = ComputeExactKeyPoints(c.p);
    EXPECT_FALSE(res.points);
    EXPECT_NE(res.reason.find(c.reasonMentions), std::string::npos) << res.reason;
  }
}

// An independent long double evaluation of the model along the diode voltage
// Vd = V − Rs·I, for checking results without the solver under test.
struct Model {
  explicit Model(const CellParameters& p)
      : Vt(LD{p.n} * LD{p.T} * LD{kBoltzmann} / LD{kElementaryCharge}),
        I0(LD{p.Jo} * LD{p.S}),
        IL(LD{p.Jph} * LD{p.S}),
        Rs(p.Rs),
        Rsh(p.Rsh) {}
  LD Current(LD vd) const { return I0 * std::expm1(vd / Vt) + vd / Rsh - IL; }  // I
  LD Slope(LD vd) const { return I0 * std::exp(vd / Vt) / Vt + 1 / Rsh; }       // dI/dVd
  LD Curvature(LD vd) const { return I0 * std::exp(vd / Vt) / (Vt * Vt); }      // d²I/dVd²
  // Diode voltage at terminal voltage V in [0, voc], by bisection of
  // Vd + Rs·I(Vd) − V on [V, voc] (Vd >= V while I <= 0).
  LD DiodeVoltage(LD V, LD voc) const {
    LD lo = V, hi = voc;
    for (int i = 0; i < 200 && hi - lo > 0x1p-63L * hi; ++i) {
      const LD mid = lo + (hi - lo) / 2;
      (mid + Rs * Current(mid) - V < 0 ? lo : hi) = mid;
    }
    return lo + (hi - lo) / 2;
  }
  // The delivered current −I at V whose diode voltage is vd. Where the series
  // resistance dominates the slope, I(Vd) would amplify the rounding of Vd by
  // the steep diode; (Vd − V)/Rs does not.
  LD Delivered(LD V, LD vd) const { return Rs * Slope(vd) > 1 ? (vd - V) / Rs : -Current(vd); }
  LD Vt, I0, IL, Rs, Rsh;
};

// Log-uniform parameters over wide ranges, fixed seed: every set gives key
// points, Voc is the root of I(V) = 0, (Vmp, Imp) lies on the curve where
// dP/dV = 0, and Isc is the current at V = 0, all to the contract.
TEST(ExactKeyPoints, RandomSweepHoldsTheContract) {
  SeededRandom random(20261214);
  const LD tol = kContractUlps;
  for (int i = 0; i < 3000; ++i) {
    CellParameters p;
    p.S = random.LogUniform(1e-4, 1e4);
    p.Jo = random.LogUniform(1e-30, 1e-1);
    p.Jph = random.LogUniform(1e-8, 10);
    p.Rs = (i % 10 == 0) ? 0.0 : random.LogUniform(1e-6, 1e8);
    p.Rsh = random.LogUniform(1e-2, 1e12);
    p.n = random.LogUniform(0.3, 10);
    p.T = random.LogUniform(1, 2000);
    std::ostringstream where;
    where.precision(17);
    where << "S " << p.S << " Jo " << p.Jo << " Jph " << p.Jph << " Rs " << p.Rs << " Rsh " << p.Rsh
          << " n " << p.n << " T " << p.T;
    SCOPED_TRACE(where.str());

    const ExactResult res = ComputeExactKeyPoints(p);
    ASSERT_TRUE(res.points) << res.reason;
    const ExactKeyPoints& k = *res.points;
    for (int f = 0; f < 9; ++f) ASSERT_TRUE(std::isfinite(Figure(k, f)) && Figure(k, f) > 0);
    const Model m(p);

    // I(Voc) = 0: the Newton correction of Voc is within the contract.
    const LD dVoc = m.Current(k.Voc) / m.Slope(k.Voc);
    EXPECT_LE(std::fabs(dVoc), tol * Ulp(k.Voc)) << "Voc";

    // Isc is −I(0).
    const LD iscModel = m.Delivered(0, m.DiodeVoltage(0, k.Voc));
    EXPECT_LE(std::fabs(k.Isc - iscModel), tol * Ulp(k.Isc)) << "Isc";

    // (Vmp, Imp) on the curve, up to the rounding of Vmp.
    ASSERT_TRUE(k.Vmp > 0 && k.Vmp < k.Voc);
    const LD vd = m.DiodeVoltage(k.Vmp, k.Voc);
    const LD g = m.Slope(vd), gain = 1 + m.Rs * g;
    const LD dJdV = g / gain;  // J = −I falls with V at this rate
    const LD j = m.Delivered(k.Vmp, vd);
    EXPECT_LE(std::fabs(k.Imp - j), tol * (Ulp(k.Imp) + dJdV * Ulp(k.Vmp))) << "Imp";
    // Stationarity: the Newton correction of Vmp for dP/dV = 0 is within the
    // contract. P = V·J, P' = J − V·dJdV, P'' = −2·dJdV − V·I''(Vd)/gain³.
    const LD dP = j - k.Vmp * dJdV;
    const LD d2P = -2 * dJdV - k.Vmp * m.Curvature(vd) / (gain * gain * gain);
    EXPECT_LE(std::fabs(dP / d2P), tol * Ulp(k.Vmp)) << "stationarity";
    EXPECT_LE(std::fabs(k.Pmax - LD{k.Vmp} * LD{k.Imp}), tol * Ulp(k.Pmax)) << "Pmax";

    // The power curve is concave between short and open circuit, so the
    // maximum is at Vmp >= Voc/2 and the fill factor between 1/4 and 1.
    EXPECT_GE(k.Vmp, k.Voc / 2 * (1 - 1e-15));
    EXPECT_GE(k.FF, 0.25 * (1 - 1e-15));
    EXPECT_LT(k.FF, 1.0);
    EXPECT_GE(k.Roc, p.Rs);
    EXPECT_GE(k.Rsc, k.Roc);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace orvane

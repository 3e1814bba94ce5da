/*
 * Checks how a reference cell is carried to another irradiance and temperature, and the key points
 * and material presets built on that. Expected values come from a CSV table read at run time, from
 * message texts written out below, or from a second route through the library that must agree.
 * TranslateCell reports a bad input by throwing EDomainError, whereas ComputeKeyPointsAt returns a
 * result without points and with a reason, so the two are tested differently. The tests share no
 * state and can run in any order.
 */
#include "orvane/operating_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/exact_solution.h"

namespace orvane {
namespace {

// One row of tests/data/translation_reference.csv (tools/translation_reference.py).
struct ReferenceRow {
  std::string name;
  ReferenceCell ref;
  OperatingConditions at;
  double Jph, Jo, Rsh;  // the 50-digit values rounded to double (Rsh +inf for an open shunt)
};

// A missing file or a bad row is recorded as a failure without stopping the read, so the caller
// may get a short or empty vector and must check its size.
std::vector<ReferenceRow> ReadReference() {
  std::ifstream in(ORVANE_TEST_DATA_DIR "/translation_reference.csv");
  EXPECT_TRUE(in) << "cannot open translation_reference.csv";
  std::vector<ReferenceRow> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    // One name and 14 numbers. The indices below go up to 14 unchecked, so a shorter row must not
    // get past this point. A trailing comma adds no field, so an empty last column is rejected
    // here too.
    if (f.size() != 15) {
      ADD_FAILURE() << "bad row: " << line;
      continue;
    }
    // strtod reads "inf" for an open shunt and returns subnormal values, where std::stod may throw
    // on them. Text that is no number becomes 0.
    auto num = [&](int i) { return std::strtod(f[i].c_str(), nullptr); };
    ReferenceRow row;
    row.name = f[0];
    // The cell's own T stays 0, because the expected temperature is that of row.at.
    row.ref.cell = {num(1), num(2), num(3), num(4), num(5), num(6), 0};
    row.ref.alphaJsc = num(7);
    row.ref.EgRef = num(8);
    row.ref.dEgdT = num(9);
    row.at = {num(10), num(11)};
    row.Jph = num(12);
    row.Jo = num(13);
    row.Rsh = num(14);
    rows.push_back(row);
  }
  return rows;
}

// Distance in units of a double's last place at the reference's magnitude
// (the subnormal spacing below the normal range).
double Ulps(double got, double want) {
  // Also covers equal infinities, whose difference would be NaN.
  if (got == want) return 0;
  // The unit grows with |want| instead of stepping at powers of two: one spacing away from 1.5
  // counts as 2/3. The lower bound keeps the divisor above zero when want is 0.
  const double ulp = std::max(std::abs(want) * 0x1p-52, std::numeric_limits<double>::denorm_min());
  return std::abs(got - want) / ulp;
}

TEST(Translation, MatchesFiftyDigitReferences) {
  const std::vector<ReferenceRow> rows = ReadReference();
  // Stops the test here if the table was not read. The range checks at the end dereference begin()
  // and rbegin(), which need non-empty sets.
  ASSERT_GE(rows.size(), 200u);
  std::set<double> temperatures, irradiances;
  for (const ReferenceRow& row : rows) {
    SCOPED_TRACE(row.name + " G=" + std::to_string(row.at.G) + " T=" + std::to_string(row.at.T));
    const CellParameters p = TranslateCell(row.ref, row.at);
    EXPECT_LE(Ulps(p.Jph, row.Jph), 3) << p.Jph << " vs " << row.Jph;
    // A relative bound, about 450 times 2^-52, so much looser than the 3 units allowed for Jph and
    // Rsh.
    EXPECT_LE(std::abs(p.Jo / row.Jo - 1), 1e-13) << p.Jo << " vs " << row.Jo;
    if (std::isinf(row.Rsh)) {
      EXPECT_EQ(p.Rsh, HUGE_VAL);
    } else {
      EXPECT_LE(Ulps(p.Rsh, row.Rsh), 3) << p.Rsh << " vs " << row.Rsh;
    }
    // Unchanged by the translation.
    EXPECT_EQ(p.S, row.ref.cell.S);
    EXPECT_EQ(p.Rs, row.ref.cell.Rs);
    EXPECT_EQ(p.n, row.ref.cell.n);
    EXPECT_EQ(p.T, row.at.T);
    temperatures.insert(row.at.T);
    irradiances.insert(row.at.G);
  }
  // The table spans what the contract promises.
  EXPECT_EQ(*temperatures.begin(), 200);
  EXPECT_EQ(*temperatures.rbegin(), 400);
  EXPECT_EQ(*irradiances.begin(), 0);
  // The smallest positive double, so the table also covers light barely above dark.
  EXPECT_TRUE(irradiances.count(std::numeric_limits<double>::denorm_min()));
}

// Compares without tolerance: at the default conditions the translation must not leave even a
// rounding error, although alphaJsc is not zero.
TEST(Translation, ReferenceConditionsGiveTheReferenceCell) {
  ReferenceCell ref;
  ref.cell = {0.5, 1e-13, 0.01, 10, 50000, 1, 0};
  ref.alphaJsc = 4e-6;
  const CellParameters p = TranslateCell(ref, {});
  EXPECT_EQ(p.Jph, ref.cell.Jph);
  EXPECT_EQ(p.Jo, ref.cell.Jo);
  EXPECT_EQ(p.Rsh, ref.cell.Rsh);
  EXPECT_EQ(p.T, kReferenceTemperature);
}

TEST(Translation, OutsideTheDomainNamesTheQuantity) {
  ReferenceCell ok;
  ok.cell = {0.5, 1e-13, 0.01, 10, 50000, 1, 0};
  ok.alphaJsc = 5e-6;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    ReferenceCell ref;
    OperatingConditions at;
    const char* message;
  };
  // Returns a changed copy of ok, so each case departs from a valid cell in one quantity and cases
  // cannot affect each other.
  auto with = [&](auto change) {
    ReferenceCell r = ok;
    change(r);
    return r;
  };
  // The whole message is compared, numbers included. For the cold case, 0.01 + 1e-3·(200 − 298.15)
  // = −0.08815, printed with its rounding error. For the heated case, 1 − 0.0002677·(5000 −
  // 298.15) is about −0.26, so the gap is no longer positive.
  const Case cases[] = {
      {"negative G", ok, {-5, 300}, "G must be finite and >= 0 W/m^2, not -5"},
      {"NaN G", ok, {nan, 300}, "G must be finite and >= 0 W/m^2, not nan"},
      {"infinite G", ok, {HUGE_VAL, 300}, "G must be finite and >= 0 W/m^2, not inf"},
      {"zero T", ok, {1000, 0}, "T must be finite and > 0 K, not 0"},
      {"negative T", ok, {1000, -20}, "T must be finite and > 0 K, not -20"},
      {"zero Jo",
       with([](ReferenceCell& r) { r.cell.Jo = 0; }),
       {},
       "Jo_ref must be finite and > 0, not 0"},
      {"negative Rs",
       with([](ReferenceCell& r) { r.cell.Rs = -1; }),
       {},
       "Rs must be finite and >= 0, not -1"},
      {"zero Rsh",
       with([](ReferenceCell& r) { r.cell.Rsh = 0; }),
       {},
       "Rsh_ref must be finite and > 0, not 0"},
      {"negative Eg",
       with([](ReferenceCell& r) { r.EgRef = -1; }),
       {},
       "Eg_ref must be finite and > 0 eV, not -1"},
      {"gap closed by heating",
       ok,
       {1000, 5000},
       "Eg(T) must be > 0: Eg_ref·(1 + dEg/dT·(T − T_ref)) is not at T = 5000 K with dEg/dT = "
       "-0.0002677 /K"},
      {"photocurrent negative in the cold",
       with([](ReferenceCell& r) { r.alphaJsc = 1e-3; }),
       {1000, 200},
       "Jph_ref + alpha_Jsc·(T − T_ref) must be >= 0, not -0.08814999999999998 A/cm^2 at T = 200 "
       "K"},
      {"Jo below a double",
       ok,
       {1000, 5},
       "Jo at T = 5 K lies below the range of a double (the diode is off)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TranslateCell(c.ref, c.at);
      ADD_FAILURE() << "no error";
    } catch (const EDomainError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(KeyPointsAt, ReferenceConditionsGiveTheLegacyFigures) {
  ReferenceCell ref;
  // Here the cell needs its real temperature, since ComputeExactKeyPoints takes the cell alone,
  // with no separate conditions.
  ref.cell = {0.5, 1e-13, 0.01, 10, 50000, 1, kReferenceTemperature};
  const ExactResult at = ComputeKeyPointsAt(ref, {}, {});
  const ExactResult legacy = ComputeExactKeyPoints(ref.cell);
  ASSERT_TRUE(at.points && legacy.points);
  for (const KeyPointField& field : kKeyPoints)
    EXPECT_EQ((*at.points).*field.member, (*legacy.points).*field.member) << field.name;
}

TEST(KeyPointsAt, EfficiencyCountsTheIncidentPowerOfTheModule) {
  ReferenceCell ref;
  ref.cell = {243.36, 2.1e-13, 0.0381, 0.0051, 12, 1.05, 0};
  const ModuleLayout layout{60, 2};
  const OperatingConditions at{400, 320};
  const ExactResult r = ComputeKeyPointsAt(ref, layout, at);
  ASSERT_TRUE(r.points) << r.reason;
  // 400 W/m² is 0.04 W/cm², times 243.36 cm² and 60·2 = 120 cells gives 1168.128 W.
  const double incident = 400.0 / 10000 * 243.36 * 120;  // W
  EXPECT_NEAR(r.points->u, r.points->Pmax / incident * 100, 1e-12 * r.points->u);
  // Translating first and then solving the module must give the identical Pmax, bit for bit.
  const ExactResult same = ComputeModuleKeyPoints(TranslateCell(ref, at), layout);
  EXPECT_EQ(r.points->Pmax, same.points->Pmax);
  // Less light, less power, but the efficiency stays of the same order.
  EXPECT_GT(r.points->u, 10);
  EXPECT_LT(r.points->u, 25);
}

TEST(KeyPointsAt, DarkAndInvalidConditionsGiveTheReason) {
  ReferenceCell ref;
  ref.cell = {0.5, 1e-13, 0.01, 10, 50000, 1, 0};
  const ExactResult dark = ComputeKeyPointsAt(ref, {}, {0, 300});
  EXPECT_FALSE(dark.points);
  // rfind with position 0 matches only at the start, so the text after this prefix may change
  // freely.
  EXPECT_EQ(dark.reason.rfind("G = 0 (dark)", 0), 0u) << dark.reason;
  const ExactResult cold = ComputeKeyPointsAt(ref, {}, {1000, -1});
  EXPECT_FALSE(cold.points);
  EXPECT_EQ(cold.reason, "T must be finite and > 0 K, not -1");
  // Dark translation itself is valid: no light, an open shunt.
  const CellParameters p = TranslateCell(ref, {0, 300});
  EXPECT_EQ(p.Jph, 0);
  EXPECT_EQ(p.Rsh, HUGE_VAL);
}

TEST(MaterialTable, PresetsAreNamedOnceWithPhysicalGaps) {
  std::set<std::string_view> names;
  for (const Material& m : kMaterials) {
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    // Compares addresses: the lookup must return the entry inside kMaterials, not a copy.
    EXPECT_EQ(FindMaterial(m.name), &m);
    EXPECT_GT(m.EgRef, 0.5);
    EXPECT_LT(m.EgRef, 2.5);
    EXPECT_LT(std::abs(m.dEgdT), 1e-3);
    EXPECT_FALSE(m.description.empty());
  }
  // The lookup is case-sensitive; the preset is spelled "c-Si".
  EXPECT_EQ(FindMaterial("c-si"), nullptr);
  EXPECT_EQ(kDefaultMaterial.name, "c-Si");
  EXPECT_EQ(kDefaultMaterial.EgRef, 1.121);
  // The same coefficient appears in the "gap closed by heating" message above, where the cell
  // keeps its default, so changing that default means changing that text too.
  EXPECT_EQ(kDefaultMaterial.dEgdT, -0.0002677);
  for (const char* name : {"CdTe", "CIGS", "a-Si", "GaAs", "perovskite"})
    EXPECT_NE(FindMaterial(name), nullptr) << name;
}

}  // namespace
}  // namespace orvane

/*
 * Checks that SolveDatasheet turns the few figures printed on a module's datasheet into a
 * single-diode cell that gives those figures back. A row of kSheets becomes a Datasheet in
 * ToDatasheet, the solver returns a reference cell with a module layout, and the key points are
 * then computed anew from these two rather than taken from the solver's report. Other tests change
 * a good sheet until no diode fits and check which figure the error names, or add a power
 * coefficient and follow the adjustment it causes. The last one checks the field tables.
 */
#include "orvane/datasheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/module_layout.h"
#include "orvane/operating_conditions.h"

namespace orvane {
namespace {

// Coefficients given in %/K on a datasheet, in A/K or V/K of its figure.
constexpr double PerCent(double percentPerKelvin, double figure) {
  // For example 0.065 %/K of an Isc of 8.87 A is 0.0057655 A/K. The sign is kept, so a falling
  // voltage stays negative.
  return percentPerKelvin / 100 * figure;
}

// One row of the table below, in the units of the Datasheet it is copied into. The material is a
// key for FindMaterial, so its spelling has to match an entry there.
struct Sheet {
  const char* module;  // maker and model
  const char* material;
  double Ns, Isc, Voc, Imp, Vmp, alphaIsc, betaVoc;  // A, V, A/K, V/K
};

// STC figures of published module datasheets (1000 W/m², 25 °C, AM1.5),
// transcribed by hand; coefficients given in %/K converted with the sheet's
// own Isc and Voc. Ns counts the cells in series (a half-cut module of 144
// halves has 72 in each of its two strings, which the module's figures
// already combine).
constexpr Sheet kSheets[] = {
    {"Kyocera KC200GT", "c-Si", 54, 8.21, 32.9, 7.61, 26.3, 3.18e-3, -1.23e-1},
    {"Kyocera KD245GX-LPB", "c-Si", 60, 8.91, 36.9, 8.07, 29.8, 5.35e-3, -1.33e-1},
    {"BP Solar MSX-60", "c-Si", 36, 3.8, 21.1, 3.5, 17.1, 2.47e-3, -8.0e-2},
    {"Shell SM55", "c-Si", 36, 3.45, 21.7, 3.15, 17.4, 1.4e-3, -7.6e-2},
    {"Shell SQ150-PC", "c-Si", 72, 4.8, 43.4, 4.4, 34.0, 1.4e-3, -1.61e-1},
    {"SunPower SPR-305-WHT", "c-Si", 96, 5.96, 64.2, 5.58, 54.7, 3.5e-3, -1.766e-1},
    {"SunPower X21-345", "c-Si", 96, 6.39, 68.2, 6.02, 57.3, 3.5e-3, -1.67e-1},
    {"Panasonic VBHN330SJ47", "c-Si", 96, 6.07, 69.7, 5.70, 58.0, 1.82e-3, -1.64e-1},
    {"Sanyo HIP-200BA3", "c-Si", 96, 3.83, 68.7, 3.59, 55.8, 1.15e-3, -1.7e-1},
    {"Canadian Solar CS6P-250P", "c-Si", 60, 8.87, 37.2, 8.3, 30.1, PerCent(0.065, 8.87),
     PerCent(-0.34, 37.2)},
    {"Canadian Solar CS6U-330P", "c-Si", 72, 9.45, 45.6, 8.88, 37.2, PerCent(0.053, 9.45),
     PerCent(-0.31, 45.6)},
    {"Trina TSM-250PA05", "c-Si", 60, 8.85, 37.6, 8.27, 30.3, PerCent(0.047, 8.85),
     PerCent(-0.32, 37.6)},
    {"LG LG335N1C-A5", "c-Si", 60, 10.49, 41.0, 9.92, 33.8, PerCent(0.03, 10.49),
     PerCent(-0.27, 41.0)},
    {"REC REC300TP2", "c-Si", 60, 9.75, 39.4, 9.24, 32.5, PerCent(0.045, 9.75),
     PerCent(-0.28, 39.4)},
    {"Hanwha Q.PEAK DUO-G5 320", "c-Si", 60, 10.09, 40.4, 9.58, 33.4, PerCent(0.04, 10.09),
     PerCent(-0.28, 40.4)},
    {"Sharp ND-250QCS", "c-Si", 60, 8.68, 37.6, 8.1, 30.9, PerCent(0.053, 8.68),
     PerCent(-0.33, 37.6)},
    {"SolarWorld SW 250 mono", "c-Si", 60, 8.28, 37.8, 7.85, 31.4, PerCent(0.044, 8.28),
     PerCent(-0.30, 37.8)},
    {"Yingli YL250P-29b", "c-Si", 60, 8.79, 37.6, 8.24, 30.4, PerCent(0.06, 8.79),
     PerCent(-0.33, 37.6)},
    {"ET Solar ET-P660250", "c-Si", 60, 8.83, 37.5, 8.15, 30.7, PerCent(0.065, 8.83),
     PerCent(-0.34, 37.5)},
    {"Mitsubishi PV-MF165EB3", "c-Si", 50, 7.36, 30.4, 6.87, 24.2, PerCent(0.057, 7.36),
     PerCent(-0.346, 30.4)},
    {"LONGi LR4-72HPH-450M", "c-Si", 72, 11.6, 49.3, 10.96, 41.1, PerCent(0.048, 11.6),
     PerCent(-0.27, 49.3)},
    {"JA Solar JAM72S20-450/MR", "c-Si", 72, 11.52, 49.7, 10.98, 41.0, PerCent(0.044, 11.52),
     PerCent(-0.272, 49.7)},
    {"Trina TSM-DE15M(II) 400", "c-Si", 72, 10.42, 49.1, 9.85, 40.6, PerCent(0.05, 10.42),
     PerCent(-0.29, 49.1)},
    {"Canadian Solar CS3W-400P", "c-Si", 72, 10.9, 47.2, 10.31, 38.7, PerCent(0.05, 10.9),
     PerCent(-0.29, 47.2)},
    {"Isofoton I-106", "c-Si", 36, 6.54, 21.6, 6.1, 17.4, 2.9e-3, -7.9e-2},
    {"Solarex MSX-120", "c-Si", 72, 3.87, 42.1, 3.56, 33.7, 2.5e-3, -1.6e-1},
    {"Photowatt PW1650", "c-Si", 72, 4.9, 43.2, 4.55, 35.1, PerCent(0.06, 4.9),
     PerCent(-0.37, 43.2)},
    {"First Solar FS-4117-2", "CdTe", 154, 1.83, 87.8, 1.67, 70.4, PerCent(0.04, 1.83),
     PerCent(-0.28, 87.8)},
    {"First Solar FS-275", "CdTe", 116, 1.18, 90.0, 1.07, 70.0, PerCent(0.04, 1.18),
     PerCent(-0.25, 90.0)},
    {"First Solar FS-6420", "CdTe", 264, 2.54, 218.5, 2.35, 178.8, PerCent(0.04, 2.54),
     PerCent(-0.28, 218.5)},
    {"Shell ST40", "CIS", 42, 2.68, 23.3, 2.41, 16.6, 3.5e-4, -1.0e-1},
    {"Shell ST36", "CIS", 42, 2.68, 22.9, 2.28, 15.8, 3.5e-4, -1.0e-1},
    {"Solar Frontier SF170-S", "CIGS", 172, 2.20, 112.0, 1.95, 87.5, PerCent(0.01, 2.20),
     PerCent(-0.30, 112.0)},
    {"Kaneka G-SA060", "a-Si", 106, 1.19, 91.8, 0.9, 67.0, PerCent(0.09, 1.19),
     PerCent(-0.30, 91.8)},
    {"Mitsubishi Heavy MA100T2", "a-Si", 168, 1.17, 141.0, 0.93, 108.0, PerCent(0.08, 1.17),
     PerCent(-0.30, 141.0)},
};

// Needs a running test, because an unknown material is recorded as a failure; the sheet is still
// returned, with the band gap at its defaults. gammaPmp is not set here, which leaves the solver
// nothing to adjust the coefficients for. The area is 15.6 cm times 15.6 cm.
Datasheet ToDatasheet(const Sheet& s) {
  Datasheet d;
  d.Isc = s.Isc;
  d.Voc = s.Voc;
  d.Imp = s.Imp;
  d.Vmp = s.Vmp;
  d.alphaIsc = s.alphaIsc;
  d.betaVoc = s.betaVoc;
  d.Ns = s.Ns;
  d.S = 243.36;  // a 156 mm cell; only the densities depend on it
  const Material* m = FindMaterial(s.material);
  // An ASSERT would not compile here, as it returns without a value; hence the separate null test
  // before the pointer is used.
  EXPECT_NE(m, nullptr) << s.material;
  if (m != nullptr) {
    d.EgRef = m->EgRef;
    d.dEgdT = m->dEgdT;
  }
  return d;
}

// The wanted value must not be zero. Its magnitude is the divisor, so that negative figures such
// as beta_Voc do not give a negative error, which would pass any upper bound.
double Relative(double got, double want) {
  return std::abs(got - want) / std::abs(want);
}

TEST(Datasheet, RealModulesAreReproduced) {
  for (const Sheet& sheet : kSheets) {
    SCOPED_TRACE(sheet.module);
    const Datasheet d = ToDatasheet(sheet);
    DatasheetSolution s;
    // A sheet the solver rejects is recorded and skipped, so the remaining modules are still
    // checked.
    try {
      s = SolveDatasheet(d);
    } catch (const EDatasheetError& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    // Computed here again from the cell's parameters, independently of what
    // the solver reports.
    const ExactResult k = ComputeModuleKeyPoints(s.reference.cell, s.layout);
    // Fatal, since the key points are dereferenced next; a failure here ends the loop for the
    // later modules too.
    ASSERT_TRUE(k.points) << k.reason;
    EXPECT_LE(Relative(k.points->Isc, d.Isc), 1e-9);
    EXPECT_LE(Relative(k.points->Voc, d.Voc), 1e-9);
    EXPECT_LE(Relative(k.points->Imp, d.Imp), 1e-9);
    EXPECT_LE(Relative(k.points->Vmp, d.Vmp), 1e-9);
    // dP/dV = I + V·dI/dV = 0 at the datasheet's Vmp, with the model's own
    // slope dI/dV = D/(1 + Rs·D), D the diode's and shunt's conductance.
    {
      const CellParameters& c = s.reference.cell;
      const long double V = d.Vmp / d.Ns;
      const long double I = ExactCurrent(c, d.Vmp / d.Ns);
      // The thermal voltage n·k·T/q of one cell, about 0.0257 V for n = 1 at 298.15 K.
      const long double Vt = (c.n * c.T) * static_cast<long double>(kBoltzmann) / kElementaryCharge;
      const long double D =
          c.Jo * c.S / Vt * std::exp((V - I * c.Rs) / Vt) + 1 / static_cast<long double>(c.Rsh);
      const long double dPdV = I + V * D / (1 + c.Rs * D);
      // The remainder is measured against Imp/Ns. For the first sheet that is 7.61/54, about 0.141
      // A, so dP/dV may be off by some 1.4e-10 A.
      EXPECT_LE(std::abs(static_cast<double>(dPdV)) / (d.Imp / d.Ns), 1e-9);
    }
    // One kelvin warmer at the same irradiance, so the difference of the two voltages is itself
    // the coefficient in V/K. The bound is looser than for the key points because the subtraction
    // loses digits: at 32.9 V and -0.123 V/K the voltages differ by less than 0.4 %.
    const double hot =
        ComputeKeyPointsAt(s.reference, s.layout, {kReferenceIrradiance, kReferenceTemperature + 1})
            .points->Voc;
    EXPECT_LE(Relative(hot - k.points->Voc, d.betaVoc), 1e-6);
    // A physical set, and the module's five in the cell's terms.
    EXPECT_GT(s.reference.cell.Rs, 0);
    EXPECT_GT(s.reference.cell.Rsh, 0);
    EXPECT_GT(s.reference.cell.n, 0.3);
    EXPECT_LT(s.reference.cell.n, 3);
    // Cells in series share one current but add their voltages, so IL carries no factor Ns while
    // Rsh and nNsVth do. These compare within a few units in the last place, as the products may
    // be rounded in another order.
    EXPECT_DOUBLE_EQ(s.IL, s.reference.cell.Jph * d.S);
    EXPECT_DOUBLE_EQ(s.Rsh, s.reference.cell.Rsh * d.Ns);
    EXPECT_DOUBLE_EQ(s.nNsVth, s.reference.cell.n * d.Ns * kReferenceTemperature * kBoltzmann /
                                   kElementaryCharge);
    EXPECT_EQ(s.reference.alphaJsc, d.alphaIsc / d.S);
  }
}

TEST(Datasheet, ImpossibleSheetsNameTheFigure) {
  // Kyocera KC200GT, each case changing one figure or two. Every message
  // names the figure first, as Figure() does.
  const Datasheet base = ToDatasheet(kSheets[0]);
  // Changes a copy, so a case differs from the good sheet only in the figures it sets. The
  // messages quote the figures of the first row of kSheets, so that row has to stay first.
  auto with = [&](auto change) {
    Datasheet d = base;
    change(d);
    return d;
  };
  struct Case {
    const char* what;
    Datasheet sheet;
    const char* figure;
    const char* message;
  };
  const Case cases[] = {
      {"Imp = Isc", with([](Datasheet& d) { d.Imp = d.Isc; }), "Imp",
       "Imp: 8.21 A must be less than Isc = 8.21 A"},
      {"Vmp above Voc", with([](Datasheet& d) { d.Vmp = 33; }), "Vmp",
       "Vmp: 33 V must be less than Voc = 32.9 V"},
      {"power point below the chord", with([](Datasheet& d) {
         // 16/32.9 + 3/8.21 is about 0.85; a point above the chord needs a sum over 1. The fill
         // factor is 48/270.109.
         d.Imp = 3;
         d.Vmp = 16;
       }),
       "Imp",
       "Imp: the maximum power point (16 V, 3 A) lies on or below the straight line from Isc to "
       "Voc: a fill factor of 0.17770603719239267 that no single diode reaches"},
      {"Imp under half of Isc", with([](Datasheet& d) {
         // Vmp is raised as well, so that the point stays above the chord (about 0.91 + 0.49) and
         // only the half-of-Isc rule is broken: 4 A against 4.105 A.
         d.Imp = 4;
         d.Vmp = 30;
       }),
       "Imp",
       "Imp: 4 A is at most half of Isc = 8.21 A: the tangent at the maximum power point would "
       "pass below Isc, which no single diode reaches"},
      {"Vmp under half of Voc", with([](Datasheet& d) {
         // The mirror of the case before: 16 V is under 16.45 V, while 8 A keeps the point above
         // the chord.
         d.Imp = 8;
         d.Vmp = 16;
       }),
       "Vmp",
       "Vmp: 16 V is at most half of Voc = 32.9 V: the tangent at the maximum power point would "
       "pass below Voc, which no single diode reaches"},
      {"fill factor near 1", with([](Datasheet& d) {
         // A fill factor of about 0.997, an almost rectangular curve.
         d.Imp = 8.2;
         d.Vmp = 32.85;
       }),
       "Imp",
       "Imp: the maximum power point (32.85 V, 8.2 A) needs a negative series resistance even for "
       "the sharpest diode"},
      {"low fill factor", with([](Datasheet& d) {
         // Just past both halves and above the chord (about 0.53 + 0.55), so the simpler rules let
         // it through and the low fill factor itself is reported.
         d.Imp = 4.5;
         d.Vmp = 17.5;
       }),
       "Imp",
       "Imp: the fill factor 0.2915489672687692 is lower than a single diode reaches with Rs >= 0 "
       "and n·Ns·k·T/q below Voc"},
      {"beta_Voc positive", with([](Datasheet& d) { d.betaVoc = 0.01; }), "beta_Voc",
       "beta_Voc: must be negative (the open-circuit voltage falls as the cells warm), not 0.01 "
       "V/K"},
      {"beta_Voc too steep", with([](Datasheet& d) { d.betaVoc = -0.5; }), "beta_Voc",
       "beta_Voc: -0.5 V/K needs a negative shunt resistance (Rsh); with these Isc, Voc, Imp, Vmp "
       "and Ns beta_Voc lies between -0.2177*"},
      {"beta_Voc too shallow", with([](Datasheet& d) { d.betaVoc = -1e-9; }), "beta_Voc",
       "beta_Voc: the solved parameters give -9.9999*"},
      {"Isc not a number", with([](Datasheet& d) { d.Isc = std::nan(""); }), "Isc",
       "Isc: must be a finite number > 0 A, not nan"},
      {"Voc zero", with([](Datasheet& d) { d.Voc = 0; }), "Voc",
       "Voc: must be a finite number > 0 V, not 0"},
      {"Ns fractional", with([](Datasheet& d) { d.Ns = 1.5; }), "Ns",
       "Ns must be a whole number from 1 to 1000000, not 1.5"},
      {"S negative", with([](Datasheet& d) { d.S = -1; }), "S",
       "S: must be a finite number > 0 cm^2, not -1"},
      {"alpha_Isc infinite", with([](Datasheet& d) { d.alphaIsc = HUGE_VAL; }), "alpha_Isc",
       "alpha_Isc: must be a finite number, not inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      SolveDatasheet(c.sheet);
      // Reached only when the solver accepts the sheet. An exception of another type is not caught
      // here and fails the test.
      ADD_FAILURE() << "no error";
    } catch (const EDatasheetError& e) {
      EXPECT_EQ(e.Figure(), c.figure);
      // The name must also be an entry of kDatasheetFields, so that a caller can find the field an
      // error belongs to.
      EXPECT_TRUE(std::any_of(kDatasheetFields.begin(), kDatasheetFields.end(),
                              [&](const DatasheetField& f) { return f.name == e.Figure(); }));
      // A trailing "*" leaves out digits that depend on the platform's
      // arithmetic (x87 or double-double).
      const std::string_view want = c.message;
      // The star itself is cut off before comparing: "-0.2177*" accepts whatever follows -0.2177.
      // Without a star the whole message must match.
      if (want.ends_with('*')) {
        EXPECT_TRUE(e.Message().starts_with(want.substr(0, want.size() - 1))) << e.Message();
      } else {
        EXPECT_EQ(e.Message(), want);
      }
    }
  }
}

TEST(Datasheet, GammaPmpIsMatchedByAdjustingTheCoefficients) {
  // Two c-Si modules and one CdTe module, picked by position; a row inserted earlier in kSheets
  // changes which ones are tested.
  for (const Sheet& sheet : {kSheets[0], kSheets[10], kSheets[28]}) {
    SCOPED_TRACE(sheet.module);
    Datasheet d = ToDatasheet(sheet);
    const DatasheetSolution plain = SolveDatasheet(d);
    EXPECT_TRUE(std::isnan(plain.gammaPmp));
    EXPECT_EQ(plain.adjust, 0);
    const double pmax = ComputeModuleKeyPoints(plain.reference.cell, plain.layout).points->Pmax;
    // The change of Pmax over one kelvin, in W/K, which the unadjusted model gives by itself.
    const double gamma0 =
        ComputeKeyPointsAt(plain.reference, plain.layout, {1000, kReferenceTemperature + 1})
            .points->Pmax -
        pmax;
    // The model's own γ needs no adjustment; a 10 % steeper one does.
    d.gammaPmp = gamma0;
    EXPECT_NEAR(SolveDatasheet(d).adjust, 0, 1e-6);
    // A steeper loss of power needs a positive adjust, which enlarges beta_Voc and shrinks
    // alpha_Isc by the same percentage. With adjust = 5, -0.123 V/K would become -0.12915 and
    // 3.18e-3 A/K would become 3.021e-3.
    d.gammaPmp = 1.1 * gamma0;
    const DatasheetSolution s = SolveDatasheet(d);
    EXPECT_GT(s.adjust, 0);
    EXPECT_LE(Relative(s.gammaPmp, d.gammaPmp), 1e-6);
    const ExactResult k = ComputeModuleKeyPoints(s.reference.cell, s.layout);
    // The adjustment touches only the temperature behaviour; the maximum power point at reference
    // conditions must still be the datasheet's.
    EXPECT_LE(Relative(k.points->Vmp, d.Vmp), 1e-9);
    EXPECT_LE(Relative(k.points->Imp, d.Imp), 1e-9);
    EXPECT_LE(Relative(s.betaVoc, d.betaVoc * (1 + s.adjust / 100)), 1e-6);
    EXPECT_EQ(s.reference.alphaJsc, d.alphaIsc * (1 - s.adjust / 100) / d.S);
  }
  // The first sheet delivers about 200 W, so -100 W/K would take half of its power per kelvin, far
  // beyond what adjusting the coefficients can reach.
  Datasheet d = ToDatasheet(kSheets[0]);
  for (const auto& [gamma, message] :
       {std::pair{0.5,
                  "gamma_Pmp: must be negative (the maximum power falls as the cells "
                  "warm), not 0.5 W/K"},
        std::pair{-100.0,
                  "gamma_Pmp: -100 W/K is met by no adjustment of alpha_Isc and "
                  "beta_Voc within ±99 % that leaves the datasheet a solution"}}) {
    d.gammaPmp = gamma;
    try {
      SolveDatasheet(d);
      ADD_FAILURE() << gamma;
    } catch (const EDatasheetError& e) {
      EXPECT_EQ(e.Figure(), "gamma_Pmp");
      EXPECT_TRUE(e.Message().starts_with(message)) << e.Message();
    }
  }
}

TEST(DatasheetTables, NamesAreUniqueAndRequiredComeFirst) {
  std::set<std::string_view> names;
  bool optionalSeen = false;
  for (const DatasheetField& f : kDatasheetFields) {
    // insert reports false in second for a name already in the set, which makes a duplicate fail.
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    // optionalSeen stays true from the first optional field on, so a required field after it
    // fails.
    EXPECT_FALSE(f.required && optionalSeen) << f.name;
    optionalSeen = optionalSeen || !f.required;
  }
  EXPECT_EQ(kModuleParameters.size(), 5u);
  std::set<std::string_view> reproduced;
  for (const SolutionField& f : kReproducedFigures)
    EXPECT_TRUE(reproduced.insert(f.name).second) << f.name;
}

}  // namespace
}  // namespace orvane

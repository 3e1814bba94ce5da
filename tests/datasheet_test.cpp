#include "orvane/datasheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/module_layout.h"
#include "orvane/operating_conditions.h"

namespace orvane {
namespace {

struct Sheet {
  const char* module;                                // the list's Name
  const char* technology;                            // the list's Technology
  const char* material;                              // the preset of operating_conditions.h
  double Ns, Isc, Voc, Imp, Vmp, alphaIsc, betaVoc;  // A, V, A/K, V/K
};

// Manufacturers' datasheet figures at STC (1000 W/m², 25 °C, AM1.5) as the
// California Energy Commission lists them in its module list, in the copies
// that NREL's SAM publishes and pvlib-python ships in its data folder
// (repository pvlib/pvlib-python):
//   pvlib/data/sam-library-cec-modules-2021-12-01.csv at commit
//   5641f72772c0288c451712ea287c4db757fb6772, and, for older modules the
//   2021 list no longer holds (36-cell modules, amorphous silicon, CIGS),
//   pvlib/data/sam-library-cec-modules-2015-6-30.csv at commit
//   186f9a2be782b1c9749db9300bdd9f1e33730a97.
// Columns Name, Technology, N_s, I_sc_ref, V_oc_ref, I_mp_ref, V_mp_ref,
// alpha_sc and beta_oc, copied digit for digit. The material follows the
// Technology column (Mono-c-Si, Multi-c-Si: c-Si; 1-a-Si and 2-a-Si: a-Si);
// where the list says only "Thin Film" it follows the maker's absorber:
// First Solar's and Advanced Solar Power's modules are CdTe, Sunflare's
// CIGS. N_s is the list's: a half-cell module of 144 halves is mostly
// listed with 72 in series, Shanghai Aerospace's two with all 144 and 156
// (the solved n per cell is then about 0.47).
constexpr Sheet kSheets[] = {
    // sam-library-cec-modules-2021-12-01.csv
    {"Ablytek 6MN6A270", "Mono-c-Si", "c-Si", 60, 9.34, 38.63, 8.81, 30.72, 0.00486614, -0.121182},
    {"Advance Power API-P210", "Multi-c-Si", "c-Si", 60, 7.6, 35.94, 7.09, 29.64, 0.00437608,
     -0.120111},
    {"Advance Power API-M330", "Mono-c-Si", "c-Si", 72, 9.57, 46.8, 8.75, 37.7, 0.003828, -0.1404},
    {"Alps Technology ATI-S572-175", "Mono-c-Si", "c-Si", 72, 5.17, 43.99, 4.78, 36.63, 0.00214555,
     -0.159068},
    {"Amerisolar-Worldwide Energy and Manufacturing USA Co._ Ltd AS-6P30-265W", "Multi-c-Si",
     "c-Si", 60, 9.24, 38.29, 8.62, 30.74, 0.00509124, -0.119848},
    {"ET Solar New Energy ET-P672305WW", "Multi-c-Si", "c-Si", 72, 9.04, 45.18, 8.42, 36.23,
     0.00498104, -0.141413},
    {"ET SOLAR POWER HONGKONG LIMITED ET-M660BH345BB", "Mono-c-Si", "c-Si", 60, 11.05, 39.9, 10.34,
     33.4, 0.005304, -0.104937},
    {"Flextronics FXS-270BB-SAC1B", "Mono-c-Si", "c-Si", 60, 9.1, 38.5, 8.58, 31.5, 0.00455,
     -0.1232},
    {"GCL System Integration Technology Co._ Ltd. GCL-P3/72H365", "Multi-c-Si", "c-Si", 72, 9.85,
     47.7, 9.13, 40, 0.004531, -0.134991},
    {"GE Energy GEPVp-200-M", "Multi-c-Si", "c-Si", 54, 8.25, 32.6, 7.7, 25.9, 0.0061262,
     -0.121102},
    {"GermanSolar USA GSM6-72-310W", "Mono-c-Si", "c-Si", 72, 9, 46.1, 8.33, 37.2, 0.003726,
     -0.165176},
    {"Hanwha Q CELLS Q.PEAK DUO XL-G9 430", "Mono-c-Si", "c-Si", 78, 10.54, 53, 9.95, 43.2,
     0.0017918, -0.13727},
    {"HYUNDAI ENERGY SOLUTIONS CO._ LTD. HiA-S400FI", "Mono-c-Si", "c-Si", 72, 10.64, 48.6, 9.81,
     40.8, 0.0045752, -0.129762},
    {"LG Electronics Inc. LG375N1K-E6", "Mono-c-Si", "c-Si", 60, 11.33, 41.5, 10.75, 34.9,
     0.0029458, -0.10707},
    {"Seraphim Solar System Co._Ltd. SRP-220-6PC", "Multi-c-Si", "c-Si", 54, 8.74, 33.3, 8.19, 27,
     0.00442244, -0.105095},
    {"Shanghai Aerospace Automobile Electromechanical Co._ Ltd. HT72-18X-555 [Clr]", "Mono-c-Si",
     "c-Si", 144, 14.07, 50, 13.2, 42.1, 0.0047838, -0.1275},
    {"Shanghai Aerospace Automobile Electromechanical Co._ Ltd. HT78-18X-570", "Mono-c-Si", "c-Si",
     156, 13.68, 53.2, 12.76, 44.7, 0.004788, -0.13566},
    {"Shanghai ST Solar STP190-48", "Multi-c-Si", "c-Si", 48, 8.8, 30, 7.92, 24, 0.00528, -0.096},
    {"Shanghai ST Solar STM255-104", "Mono-c-Si", "c-Si", 104, 5.56, 63.7, 5, 50.96, 0.00278,
     -0.21658},
    {"Shanghai ST Solar STM325-130", "Mono-c-Si", "c-Si", 130, 5.56, 81.25, 5, 65, 0.00278,
     -0.27625},
    {"Sharp NU-SA445", "Mono-c-Si", "c-Si", 72, 11.54, 48.9, 10.89, 40.9, 0.00577, -0.145722},
    {"SunPower SPR-200-WHT-U", "Mono-c-Si", "c-Si", 72, 5.4, 47.8, 5, 40, 0.002322, -0.139528},
    {"SunPower SER-220P", "Multi-c-Si", "c-Si", 60, 8.3, 36.3, 7.58, 29.02, 0.0036354, -0.128865},
    {"Topsun TS-S393", "Mono-c-Si", "c-Si", 96, 8.46, 59.67, 7.96, 49.42, 0.0037224, -0.21946},
    {"Topsun TS-M393JA1", "Multi-c-Si", "c-Si", 96, 8.52, 60.74, 8.02, 49.01, 0.00448152, -0.18793},
    {"United Renewable Energy Co._ Ltd. FAK375E7G", "Mono-c-Si", "c-Si", 60, 11.6, 41.1, 10.84,
     34.6, 0.005452, -0.115491},
    {"First Solar_ Inc. FS-4112A-2", "Thin Film", "CdTe", 216, 1.75, 87.7, 1.6, 70.2, 0.0007525,
     -0.235036},
    {"First Solar_ Inc. FS-4117-3", "Thin Film", "CdTe", 216, 1.83, 88.1, 1.68, 70.1, 0.00132858,
     -0.316015},
    {"First Solar_ Inc. FS-6420", "CdTe", "CdTe", 264, 2.54, 218.5, 2.33, 180.4, 0.0012446,
     -0.59869},
    {"First Solar_ Inc. FS-6460A-P-x", "CdTe", "CdTe", 264, 2.59, 222.9, 2.44, 188.8, 0.0014504,
     -0.628578},
    {"Advanced Solar Power (Hangzhou) ASP-S1-80", "Thin Film", "CdTe", 145, 0.95, 118.9, 0.85, 94.1,
     0.00085215, -0.363596},
    {"Sunflare Co. FLEX60-160W", "Thin Film", "CIGS", 60, 7.19, 35.1, 5.8, 27.6, -0.0008628,
     -0.109863},
    // sam-library-cec-modules-2015-6-30.csv
    {"Kyocera Solar KC200GT", "Multi-c-Si", "c-Si", 54, 8.21, 32.9, 7.61, 26.3, 0.004926, -0.1168},
    {"Kyocera Solar KC130GT", "Multi-c-Si", "c-Si", 36, 8.02, 21.9, 7.39, 17.6, 0.004812, -0.07775},
    {"Kyocera Solar KC175GT", "Multi-c-Si", "c-Si", 48, 8.09, 29.2, 7.42, 23.6, 0.004854, -0.10366},
    {"Luxor Solar Solo Line 140M", "Mono-c-Si", "c-Si", 36, 8.97, 22.57, 8.01, 17.48, 0.003714,
     -0.07317},
    {"Tynsolar TYNS62409130", "Mono-c-Si", "c-Si", 36, 7.83, 21.6, 7.24, 17.96, 0.004207, -0.07698},
    {"Neo Solar Power D6P120A1F", "Multi-c-Si", "c-Si", 36, 7.49, 21.6, 6.93, 17.33, 0.001603,
     -0.07126},
    {"Jinko Solar JKM255M-96", "Mono-c-Si", "c-Si", 96, 5.66, 60.5, 5.1, 50, 0.004828, -0.23311},
    {"Nanosolar Nanosolar Utility Panel 200W", "CIGS", "CIGS", 84, 7.2, 47.1, 6, 34.2, -0.00072,
     -0.1884},
    {"TSMC Solar TS-150C1", "CIGS", "CIGS", 100, 3.45, 62.5, 3.12, 48.1, 0.000225, -0.17875},
    {"TSMC Solar TS-145C2", "CIGS", "CIGS", 133, 2.52, 80.45, 2.27, 63.87, 0.001761, -0.2864},
    {"SUNGEN International SG-HN100-GG", "1-a-Si", "a-Si", 106, 1.74, 92, 1.42, 70.5, 0.001096,
     -0.31823},
    {"KISCO S95E", "1-a-Si", "a-Si", 108, 1.68, 94, 1.4, 68, 0.001974, -0.36002},
    {"Nantong Qiangsheng Photovoltaic Technology QS85EGF", "2-a-Si", "a-Si", 69, 1.19, 114.2, 0.98,
     87.5, 0.000969, -0.43042},
};

// Sheets of the same list (sam-library-cec-modules-2021-12-01.csv) that no
// single diode with Rs >= 0 and Rsh >= 0 meets: their maximum power point
// needs a sharp diode (n = 0.58 to 0.83 with an open shunt, Rsh -> inf) while
// their beta_Voc needs n of about 1, which a diode as sharp as the point
// allows reaches only with a negative shunt resistance. Checked apart from
// this solver at 40 digits (the edge Rsh -> inf solved directly). The list's
// own fitted set for each of them carries a photocurrent 2.0 % above the
// datasheet's Isc: its fit did not meet the sheet either.
struct OutsideTheModel {
  Sheet sheet;
  const char* message;  // a trailing "*" as in ImpossibleSheetsNameTheFigure
};
const OutsideTheModel kOutsideTheModel[] = {
    {{"Gintung Energy GTEC-285G6M6B", "Multi-c-Si", "c-Si", 66, 9.03, 41.75, 8.61, 33.1, 0.00594264,
      -0.143077},
     "beta_Voc: -0.143077 V/K needs a negative shunt resistance (Rsh); with these Isc, Voc, Imp, "
     "Vmp and Ns beta_Voc lies between -0.0947*"},
    {{"Goldi Solar Private Limited GOLDI060F290PRC24B", "Mono-c-Si", "c-Si", 60, 9.36, 39.7, 9.04,
      32.1, 9.36E-05, -0.093692},
     "beta_Voc: -0.093692 V/K needs a negative shunt resistance (Rsh); with these Isc, Voc, Imp, "
     "Vmp and Ns beta_Voc lies between -0.0323*"},
    {{"Hanwha Q CELLS Q.PEAK DUO ML-G10 415", "Mono-c-Si", "c-Si", 66, 11.27, 45.4, 10.95, 37.9,
      0.0063112, -0.125758},
     "beta_Voc: -0.125758 V/K needs a negative shunt resistance (Rsh); with these Isc, Voc, Imp, "
     "Vmp and Ns beta_Voc lies between -0.0138*"},
    {{"LG Electronics Inc. LG375N2C-B3", "Mono-c-Si", "c-Si", 72, 9.99, 48.6, 9.62, 39, 0.001998,
      -0.13608},
     "beta_Voc: -0.13608 V/K needs a negative shunt resistance (Rsh); with these Isc, Voc, Imp, "
     "Vmp and Ns beta_Voc lies between -0.0543*"},
    {{"Seraphim Solar System Co._Ltd. SRP-265-5MA", "Mono-c-Si", "c-Si", 96, 5.68, 60.5, 5.45, 48.7,
      0.00264688, -0.191362},
     "beta_Voc: -0.191362 V/K needs a negative shunt resistance (Rsh); with these Isc, Voc, Imp, "
     "Vmp and Ns beta_Voc lies between -0.0988*"},
};

// The sheet of that name in kSheets.
const Sheet& Named(std::string_view module) {
  for (const Sheet& s : kSheets)
    if (s.module == module) return s;
  ADD_FAILURE() << "no sheet " << module;
  return kSheets[0];
}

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

// SolveDatasheet refuses the sheet, naming the figure first as Figure()
// does. A trailing "*" in `message` leaves out digits that depend on the
// platform's arithmetic (x87 or double-double).
void ExpectRefused(const Datasheet& sheet, std::string_view figure, std::string_view message) {
  try {
    SolveDatasheet(sheet);
    ADD_FAILURE() << "no error";
  } catch (const EDatasheetError& e) {
    EXPECT_EQ(e.Figure(), figure);
    EXPECT_TRUE(std::any_of(kDatasheetFields.begin(), kDatasheetFields.end(),
                            [&](const DatasheetField& f) { return f.name == e.Figure(); }));
    if (message.ends_with('*')) {
      EXPECT_TRUE(e.Message().starts_with(message.substr(0, message.size() - 1))) << e.Message();
    } else {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

TEST(Datasheet, ImpossibleSheetsNameTheFigure) {
  // Kyocera KC200GT, each case changing one figure or two; then the real
  // sheets outside the model.
  const Datasheet base = ToDatasheet(Named("Kyocera Solar KC200GT"));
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
         d.Imp = 3;
         d.Vmp = 16;
       }),
       "Imp",
       "Imp: the maximum power point (16 V, 3 A) lies on or below the straight line from Isc to "
       "Voc: a fill factor of 0.17770603719239267 that no single diode reaches"},
      {"Imp under half of Isc", with([](Datasheet& d) {
         d.Imp = 4;
         d.Vmp = 30;
       }),
       "Imp",
       "Imp: 4 A is at most half of Isc = 8.21 A: the tangent at the maximum power point would "
       "pass below Isc, which no single diode reaches"},
      {"Vmp under half of Voc", with([](Datasheet& d) {
         d.Imp = 8;
         d.Vmp = 16;
       }),
       "Vmp",
       "Vmp: 16 V is at most half of Voc = 32.9 V: the tangent at the maximum power point would "
       "pass below Voc, which no single diode reaches"},
      {"fill factor near 1", with([](Datasheet& d) {
         d.Imp = 8.2;
         d.Vmp = 32.85;
       }),
       "Imp",
       "Imp: the maximum power point (32.85 V, 8.2 A) needs a negative series resistance even for "
       "the sharpest diode"},
      {"low fill factor", with([](Datasheet& d) {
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
       "and Ns beta_Voc lies between -0.2173*"},
      // Closer to 0 than the difference of two open-circuit voltages
      // resolves: the final check of the solved set refuses it.
      {"beta_Voc beyond resolution", with([](Datasheet& d) { d.betaVoc = -1e-12; }), "beta_Voc",
       "beta_Voc: the solved parameters give *"},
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
    ExpectRefused(c.sheet, c.figure, c.message);
  }
  for (const OutsideTheModel& c : kOutsideTheModel) {
    SCOPED_TRACE(c.sheet.module);
    ExpectRefused(ToDatasheet(c.sheet), "beta_Voc", c.message);
  }
}

TEST(Datasheet, GammaPmpIsMatchedByAdjustingTheCoefficients) {
  for (const Sheet& sheet : {Named("Kyocera Solar KC200GT"), Named("Topsun TS-S393"),
                             Named("First Solar_ Inc. FS-6420")}) {
    SCOPED_TRACE(sheet.module);
    Datasheet d = ToDatasheet(sheet);
    const DatasheetSolution plain = SolveDatasheet(d);
    EXPECT_TRUE(std::isnan(plain.gammaPmp));
    EXPECT_EQ(plain.adjust, 0);
    const double pmax = ComputeModuleKeyPoints(plain.reference.cell, plain.layout).points->Pmax;
    const double gamma0 =
        ComputeKeyPointsAt(plain.reference, plain.layout, {1000, kReferenceTemperature + 1})
            .points->Pmax -
        pmax;
    // The model's own γ needs no adjustment; a 10 % steeper one does.
    d.gammaPmp = gamma0;
    EXPECT_NEAR(SolveDatasheet(d).adjust, 0, 1e-6);
    d.gammaPmp = 1.1 * gamma0;
    const DatasheetSolution s = SolveDatasheet(d);
    EXPECT_GT(s.adjust, 0);
    EXPECT_LE(Relative(s.gammaPmp, d.gammaPmp), 1e-6);
    const ExactResult k = ComputeModuleKeyPoints(s.reference.cell, s.layout);
    EXPECT_LE(Relative(k.points->Vmp, d.Vmp), 1e-9);
    EXPECT_LE(Relative(k.points->Imp, d.Imp), 1e-9);
    EXPECT_LE(Relative(s.betaVoc, d.betaVoc * (1 + s.adjust / 100)), 1e-6);
    EXPECT_EQ(s.reference.alphaJsc, d.alphaIsc * (1 - s.adjust / 100) / d.S);
  }
  Datasheet d = ToDatasheet(Named("Kyocera Solar KC200GT"));
  for (const auto& [gamma, message] :
       {std::pair{0.5,
                  "gamma_Pmp: must be negative (the maximum power falls as the cells "
                  "warm), not 0.5 W/K"},
        // Steeper than any adjustment that leaves a solution: the bisection
        // ends at the edge, and the message gives the γ reached there.
        std::pair{-100.0,
                  "gamma_Pmp: -100 W/K is met by no adjustment of alpha_Isc and "
                  "beta_Voc within ±99 % that leaves the datasheet a solution; the nearest "
                  "they reach is -1.7*"}}) {
    SCOPED_TRACE(gamma);
    d.gammaPmp = gamma;
    ExpectRefused(d, "gamma_Pmp", message);
  }
}

// The list also holds the CEC's own fit of each sheet, solved with an
// adjustment that matches its gamma_r (%/K of Imp·Vmp). Solving the same
// sheet with γ_Pmp = gamma_r·Imp·Vmp/100 lands near it (a 0.3 % lower,
// the others within the bounds below); not closer, as the list's calculator
// differs in its details (the model's k and q differ from CODATA's in the
// fourth digit; the set is published to six digits). I0 moves with
// exp(Voc/a) and so spreads most.
TEST(Datasheet, NearTheListsOwnFitWithItsGamma) {
  struct Fit {
    const char* module;
    double gammaR;                      // %/K
    double a, IL, I0, Rs, Rsh, adjust;  // V, A, A, ohm, ohm, %
  };
  const Fit fits[] = {
      {"Ablytek 6MN6A270", -0.4509, 1.58733, 9.34243, 2.51E-10, 0.374013, 1440.5, 12.6561},
      {"Advance Power API-P210", -0.4501, 1.52964, 7.60815, 4.66E-10, 0.247801, 231.181, 12.9624},
      {"Sharp NU-SA445", -0.395, 1.94325, 11.5459, 1.35E-10, 0.190101, 369.818, 10.9606},
      {"SunPower SPR-200-WHT-U", -0.3881, 1.89083, 5.40855, 5.48E-11, 0.397377, 250.841, 12.2039},
      {"Topsun TS-S393", -0.52911, 2.71296, 8.46221, 2.36E-09, 0.294569, 1128.38, 16.1166},
      {"Kyocera Solar KC200GT", -0.48, 1.4284, 8.226, 7.982E-10, 0.325, 171.7, 10.3},
  };
  for (const Fit& fit : fits) {
    SCOPED_TRACE(fit.module);
    Datasheet d = ToDatasheet(Named(fit.module));
    d.gammaPmp = fit.gammaR / 100 * d.Imp * d.Vmp;
    const DatasheetSolution s = SolveDatasheet(d);
    EXPECT_LE(Relative(s.nNsVth, fit.a), 0.01);
    EXPECT_LE(Relative(s.IL, fit.IL), 1e-3);
    EXPECT_LE(Relative(s.I0, fit.I0), 0.1);
    EXPECT_LE(Relative(s.Rs, fit.Rs), 0.02);
    EXPECT_LE(Relative(s.Rsh, fit.Rsh), 0.05);
    EXPECT_NEAR(s.adjust, fit.adjust, 1);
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

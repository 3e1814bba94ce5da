#include "orvane/datasheet.h"

#include <cmath>
#include <optional>
#include <string>

#include "orvane/exact_solution.h"
#include "orvane/number_text.h"

namespace orvane {
namespace {

// The model's thermal voltage at T_ref for n = 1, in the model's order of
// operations ((n·T)·k/q).
double ReferenceThermalVoltage() {
  return (1.0 * kReferenceTemperature) * kBoltzmann / kElementaryCharge;
}

[[noreturn]] void Fail(const char* figure, std::string message) {
  throw EDatasheetError(figure, std::string(figure) + ": " + std::move(message));
}

std::string Text(double x) {
  return ShortestText(x);
}

// The module's parameters for one a (= n·Ns·Vt) and one Rs: IL, I0 scaled by
// exp(Voc/a), and the shunt conductance, from Isc, Voc and the maximum power
// point; and the condition dP/dV = 0 at the maximum power point.
struct Linear {
  double I0scaled;  // I0·exp(Voc/a)
  double Gsh;       // 1/Rsh
  double dPdV;      // D·(Vmp − Imp·Rs) − Imp: zero where dP/dV = 0
};

Linear Solve3(const Datasheet& d, double a, double Rs) {
  const double x1 = (d.Isc * Rs - d.Voc) / a;
  const double A1 = -std::expm1(x1);
  const double B1 = d.Voc - d.Isc * Rs;
  const double B2 = d.Vmp - (d.Isc - d.Imp) * Rs;
  const double A2 = std::exp(x1) * std::expm1(B2 / a);
  const double det = A1 * B2 - A2 * B1;
  Linear s;
  s.I0scaled = (d.Isc * d.Vmp - (d.Isc - d.Imp) * d.Voc) / det;
  s.Gsh = (A1 * (d.Isc - d.Imp) - A2 * d.Isc) / det;
  const double e3 = std::exp((d.Vmp + d.Imp * Rs - d.Voc) / a);
  const double D = s.I0scaled / a * e3 + s.Gsh;  // −dI/dVd at the maximum power point
  s.dPdV = D * (d.Vmp - d.Imp * Rs) - d.Imp;
  return s;
}

// Bisection of a function that is < 0 at lo and > 0 at hi, to adjacent
// doubles (or 300 halvings).
template <typename Sign>
double Bisect(double lo, double hi, Sign&& positive) {
  for (int i = 0; i < 300; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi)) break;
    (positive(mid) ? hi : lo) = mid;
  }
  return lo + (hi - lo) / 2;
}

struct Candidate {
  double a = 0, Rs = 0, Gsh = 0, I0 = 0, IL = 0;
};

// The Rs in [0, (Voc − Vmp)/Imp) with dP/dV = 0 for this a, and the rest;
// nullopt when even Rs = 0 gives dP/dV > 0 (a would need Rs < 0).
std::optional<Candidate> ForIdeality(const Datasheet& d, double a) {
  if (Solve3(d, a, 0).dPdV > 0) return std::nullopt;
  const double RsMax = (d.Voc - d.Vmp) / d.Imp;
  const double Rs = Bisect(0, RsMax, [&](double rs) { return !(Solve3(d, a, rs).dPdV <= 0); });
  const Linear s = Solve3(d, a, Rs);
  Candidate c;
  c.a = a;
  c.Rs = Rs;
  c.Gsh = s.Gsh;
  c.I0 = s.I0scaled * std::exp(-d.Voc / a);
  c.IL = s.I0scaled * -std::expm1(-d.Voc / a) + s.Gsh * d.Voc;
  return c;
}

ReferenceCell CellOf(const Datasheet& d, const Candidate& c) {
  ReferenceCell ref;
  ref.cell.S = d.S;
  ref.cell.Jph = c.IL / d.S;
  ref.cell.Jo = c.I0 / d.S;
  ref.cell.Rs = c.Rs / d.Ns;
  ref.cell.Rsh = 1 / c.Gsh / d.Ns;
  ref.cell.n = c.a / (d.Ns * ReferenceThermalVoltage());
  ref.cell.T = kReferenceTemperature;
  ref.alphaJsc = d.alphaIsc / d.S;
  ref.EgRef = d.EgRef;
  ref.dEgdT = d.dEgdT;
  return ref;
}

// The module's β_Voc: Voc at T_ref + 1 K less Voc at T_ref, exact solution.
// Nullopt where the candidate is not a cell of the exact solution's domain
// (a shunt conductance <= 0).
std::optional<double> BetaOf(const Datasheet& d, const Candidate& c) {
  if (!(c.Gsh > 0) || !(c.I0 > 0)) return std::nullopt;
  const ReferenceCell ref = CellOf(d, c);
  try {
    const double at =
        ExactVoltage(TranslateCell(ref, {kReferenceIrradiance, kReferenceTemperature + 1}), 0);
    const double at0 = ExactVoltage(ref.cell, 0);
    return (at - at0) * d.Ns;
  } catch (const EDomainError&) {
    return std::nullopt;
  }
}

void CheckFigures(const Datasheet& d) {
  struct Positive {
    const char* name;
    double value;
    const char* unit;
  };
  for (const Positive& f : {Positive{"Isc", d.Isc, "A"}, Positive{"Voc", d.Voc, "V"},
                            Positive{"Imp", d.Imp, "A"}, Positive{"Vmp", d.Vmp, "V"},
                            Positive{"S", d.S, "cm^2"}, Positive{"Eg_ref", d.EgRef, "eV"}}) {
    if (!std::isfinite(f.value) || !(f.value > 0))
      Fail(f.name, "must be a finite number > 0 " + std::string(f.unit) + ", not " + Text(f.value));
  }
  if (!std::isfinite(d.alphaIsc))
    Fail("alpha_Isc", "must be a finite number, not " + Text(d.alphaIsc));
  if (!std::isfinite(d.betaVoc))
    Fail("beta_Voc", "must be a finite number, not " + Text(d.betaVoc));
  if (!std::isfinite(d.dEgdT)) Fail("dEgdT", "must be a finite number, not " + Text(d.dEgdT));
  if (std::string problem = ModuleCountProblem("Ns", d.Ns); !problem.empty())
    throw EDatasheetError("Ns", problem);
  if (!(d.Imp < d.Isc))
    Fail("Imp", Text(d.Imp) + " A must be less than Isc = " + Text(d.Isc) + " A");
  if (!(d.Vmp < d.Voc))
    Fail("Vmp", Text(d.Vmp) + " V must be less than Voc = " + Text(d.Voc) + " V");
  if (!(d.Imp / d.Isc + d.Vmp / d.Voc > 1))
    Fail("Imp", "the maximum power point (" + Text(d.Vmp) + " V, " + Text(d.Imp) +
                    " A) lies on or below the straight line from Isc to Voc: a fill factor of " +
                    Text(d.Imp * d.Vmp / (d.Isc * d.Voc)) + " that no single diode reaches");
  if (!(2 * d.Imp > d.Isc))
    Fail("Imp", Text(d.Imp) + " A is at most half of Isc = " + Text(d.Isc) +
                    " A: the tangent at the maximum power point would pass below Isc, which no "
                    "single diode reaches");
  if (!(2 * d.Vmp > d.Voc))
    Fail("Vmp", Text(d.Vmp) + " V is at most half of Voc = " + Text(d.Voc) +
                    " V: the tangent at the maximum power point would pass below Voc, which no "
                    "single diode reaches");
  if (!(d.betaVoc < 0))
    Fail("beta_Voc", "must be negative (the open-circuit voltage falls as the cells warm), not " +
                         Text(d.betaVoc) + " V/K");
  if (!(1 + d.dEgdT > 0)) Fail("dEgdT", "makes Eg(T_ref + 1 K) <= 0");
}

}  // namespace

namespace {

// The five conditions with α_Isc and β_Voc as given.
DatasheetSolution SolveFive(const Datasheet& d) {
  CheckFigures(d);

  // The ideality a spans from a diode far sharper than any cell (Voc/a =
  // 600, where exp(−Voc/a) still holds a double) up to where Rs reaches 0.
  const double aLow = d.Voc / 600;
  if (!ForIdeality(d, aLow))
    Fail("Imp", "the maximum power point (" + Text(d.Vmp) + " V, " + Text(d.Imp) +
                    " A) needs a negative series resistance even for the sharpest diode");
  double aHigh = d.Voc;
  if (ForIdeality(d, aHigh))
    Fail("Imp", "the fill factor " + Text(d.Imp * d.Vmp / (d.Isc * d.Voc)) +
                    " is lower than a single diode reaches with Rs >= 0 and n·Ns·k·T/q below Voc");
  aHigh = Bisect(aLow, aHigh, [&](double a) { return !ForIdeality(d, a); });
  // aHigh itself has Rs = 0 up to rounding; keep the last a that has a
  // solution.
  while (!ForIdeality(d, aHigh)) aHigh = std::nextafter(aHigh, 0.0);

  // Along a, β_Voc falls: a sharper diode's Voc moves less with T. Where the
  // shunt conductance turns negative no candidate is a cell; find that edge
  // first.
  const Candidate high = *ForIdeality(d, aHigh);
  double aValid = aHigh;
  if (!(high.Gsh > 0)) {
    if (!(ForIdeality(d, aLow)->Gsh > 0))
      Fail("Imp", "the maximum power point needs a negative shunt resistance for every ideality");
    aValid = Bisect(aLow, aHigh, [&](double a) { return !(ForIdeality(d, a)->Gsh > 0); });
    while (!(ForIdeality(d, aValid)->Gsh > 0)) aValid = std::nextafter(aValid, 0.0);
  }
  const auto betaAt = [&](double a) { return BetaOf(d, *ForIdeality(d, a)); };
  const std::optional<double> betaSteepest = betaAt(aValid);
  const std::optional<double> betaShallowest = betaAt(aLow);
  if (!betaSteepest || !betaShallowest)
    Fail("beta_Voc", "the exact solution declines the cells of this datasheet");
  const std::string range = "; with these Isc, Voc, Imp, Vmp and Ns beta_Voc lies between " +
                            Text(*betaSteepest) + " and " + Text(*betaShallowest) + " V/K";
  if (d.betaVoc < *betaSteepest)
    Fail("beta_Voc",
         Text(d.betaVoc) + " V/K needs a negative " +
             std::string(aValid < aHigh ? "shunt resistance (Rsh)" : "series resistance (Rs)") +
             range);
  if (d.betaVoc > *betaShallowest)
    Fail("beta_Voc", Text(d.betaVoc) + " V/K is shallower than any diode reaches" + range);
  const double a = Bisect(aLow, aValid, [&](double x) {
    const std::optional<double> beta = betaAt(x);
    return !beta || *beta < d.betaVoc;
  });
  const Candidate c = *ForIdeality(d, a);

  DatasheetSolution s;
  s.reference = CellOf(d, c);
  s.layout = {d.Ns, 1};
  s.IL = c.IL;
  s.I0 = c.I0;
  s.Rs = c.Rs;
  s.Rsh = 1 / c.Gsh;
  s.nNsVth = c.a;

  // The check: the exact key points of the solved module.
  const ExactResult k = ComputeModuleKeyPoints(s.reference.cell, s.layout);
  const std::optional<double> beta = BetaOf(d, c);
  if (!k.points || !beta)
    Fail("Isc", "the solved module is outside the exact solution's domain: " + k.reason);
  s.Isc = k.points->Isc;
  s.Voc = k.points->Voc;
  s.Imp = k.points->Imp;
  s.Vmp = k.points->Vmp;
  s.betaVoc = *beta;
  struct Check {
    const char* name;
    double got, want, tolerance;
  };
  for (const Check& check : {Check{"Isc", s.Isc, d.Isc, 1e-9}, Check{"Voc", s.Voc, d.Voc, 1e-9},
                             Check{"Imp", s.Imp, d.Imp, 1e-9}, Check{"Vmp", s.Vmp, d.Vmp, 1e-9},
                             Check{"beta_Voc", s.betaVoc, d.betaVoc, 1e-6}}) {
    if (!(std::abs(check.got - check.want) <= check.tolerance * std::abs(check.want)))
      Fail(check.name, "the solved parameters give " + Text(check.got) + " instead of " +
                           Text(check.want) + ", beyond the relative accuracy " +
                           Text(check.tolerance));
  }
  return s;
}

// Pmax of the solved module at T_ref + 1 K less Pmax at T_ref.
std::optional<double> GammaOf(const DatasheetSolution& s) {
  const ExactResult at = ComputeModuleKeyPoints(s.reference.cell, s.layout);
  const ExactResult hot =
      ComputeKeyPointsAt(s.reference, s.layout, {kReferenceIrradiance, kReferenceTemperature + 1});
  if (!at.points || !hot.points) return std::nullopt;
  return hot.points->Pmax - at.points->Pmax;
}

}  // namespace

DatasheetSolution SolveDatasheet(const Datasheet& d) {
  if (std::isnan(d.gammaPmp)) return SolveFive(d);
  CheckFigures(d);
  if (!std::isfinite(d.gammaPmp) || !(d.gammaPmp < 0))
    Fail("gamma_Pmp", "must be negative (the maximum power falls as the cells warm), not " +
                          Text(d.gammaPmp) + " W/K");
  // γ of the module solved with the coefficients adjusted by A percent;
  // +inf where the adjusted β_Voc is too shallow for a solution, −inf where
  // too steep: γ falls as A grows (a steeper β_Voc, a smaller α_Isc).
  const auto gammaAt = [&](double A, DatasheetSolution* out) -> double {
    Datasheet adjusted = d;
    adjusted.gammaPmp = std::numeric_limits<double>::quiet_NaN();
    adjusted.alphaIsc = d.alphaIsc * (1 - A / 100);
    adjusted.betaVoc = d.betaVoc * (1 + A / 100);
    try {
      DatasheetSolution s = SolveFive(adjusted);
      const std::optional<double> gamma = GammaOf(s);
      if (!gamma) return A < 0 ? HUGE_VAL : -HUGE_VAL;
      if (out != nullptr) {
        *out = s;
        out->adjust = A;
        out->gammaPmp = *gamma;
      }
      return *gamma;
    } catch (const EDatasheetError&) {
      return A < 0 ? HUGE_VAL : -HUGE_VAL;
    }
  };
  constexpr double kLimit = 99;
  const std::string unmet = Text(d.gammaPmp) +
                            " W/K is met by no adjustment of alpha_Isc and beta_Voc within ±99 % "
                            "that leaves the datasheet a solution";
  const double low = gammaAt(-kLimit, nullptr), high = gammaAt(kLimit, nullptr);
  if (!(d.gammaPmp <= low && d.gammaPmp >= high)) Fail("gamma_Pmp", unmet);
  const double A =
      Bisect(-kLimit, kLimit, [&](double a) { return gammaAt(a, nullptr) < d.gammaPmp; });
  DatasheetSolution s;
  const double gamma = gammaAt(A, &s);
  if (!std::isfinite(gamma)) Fail("gamma_Pmp", unmet);
  const bool met = std::abs(gamma - d.gammaPmp) <= 1e-6 * std::abs(d.gammaPmp);
  // The bisection ends at the edge of the adjustments that leave a solution
  // (an infinite γ next to A) when the wanted γ lies beyond all they reach.
  if (!met && (!std::isfinite(gammaAt(std::nextafter(A, kLimit), nullptr)) ||
               !std::isfinite(gammaAt(std::nextafter(A, -kLimit), nullptr))))
    Fail("gamma_Pmp", unmet + "; the nearest they reach is " + Text(gamma) + " W/K");
  if (!met)
    Fail("gamma_Pmp", "the adjusted solution gives " + Text(gamma) + " instead of " +
                          Text(d.gammaPmp) + " W/K, beyond the relative accuracy 1e-06");
  return s;
}

}  // namespace orvane

/*
 * Translates a cell from reference conditions to a given irradiance and temperature and computes
 * the module's key points there. TranslateCell first runs TranslationProblem and throws
 * EDomainError on any text it returns, then checks the values it computes. ComputeKeyPointsAt
 * turns that exception into a reason, so its callers see a result without points.
 */
#include "orvane/operating_conditions.h"

#include <cmath>
#include <string>

#include "orvane/exact_solution.h"
#include "orvane/number_text.h"

namespace orvane {
namespace {

std::string Problem(std::string_view what, std::string_view rule, double value) {
  return std::string(what) + " must be " + std::string(rule) + ", not " + ShortestText(value);
}

}  // namespace

// Returns the first problem found, or an empty string. It judges inputs only; a negative
// photocurrent or a Jo out of range shows up in TranslateCell.
std::string TranslationProblem(const ReferenceCell& ref, const OperatingConditions& at) {
  if (!std::isfinite(at.G) || !(at.G >= 0)) return Problem("G", "finite and >= 0 W/m^2", at.G);
  if (!std::isfinite(at.T) || !(at.T > 0)) return Problem("T", "finite and > 0 K", at.T);
  const CellParameters& c = ref.cell;
  struct Positive {
    const char* name;
    double value;
  };
  for (const Positive& q : {Positive{"S", c.S}, Positive{"Jo_ref", c.Jo},
                            Positive{"Rsh_ref", c.Rsh}, Positive{"n", c.n}}) {
    if (!std::isfinite(q.value) || !(q.value > 0))
      return Problem(q.name, "finite and > 0", q.value);
  }
  // Jph and Rs may be 0, unlike the values in the loop above.
  if (!std::isfinite(c.Jph) || !(c.Jph >= 0)) return Problem("Jph_ref", "finite and >= 0", c.Jph);
  if (!std::isfinite(c.Rs) || !(c.Rs >= 0)) return Problem("Rs", "finite and >= 0", c.Rs);
  if (!std::isfinite(ref.alphaJsc)) return Problem("alpha_Jsc", "finite", ref.alphaJsc);
  if (!std::isfinite(ref.EgRef) || !(ref.EgRef > 0))
    return Problem("Eg_ref", "finite and > 0 eV", ref.EgRef);
  if (!std::isfinite(ref.dEgdT)) return Problem("dEg/dT", "finite", ref.dEgdT);
  // With dEg/dT = -0.0003 /K the factor is 0.97 at 100 K above T_ref; it must stay positive at the
  // requested T.
  if (!(1 + ref.dEgdT * (at.T - kReferenceTemperature) > 0))
    return "Eg(T) must be > 0: Eg_ref·(1 + dEg/dT·(T − T_ref)) is not at T = " +
           ShortestText(at.T) + " K with dEg/dT = " + ShortestText(ref.dEgdT) + " /K";
  return {};
}

CellParameters TranslateCell(const ReferenceCell& ref, const OperatingConditions& at) {
  if (std::string problem = TranslationProblem(ref, at); !problem.empty())
    throw EDomainError(problem);
  constexpr double Tref = kReferenceTemperature;
  const double dT = at.T - Tref;
  // S, Rs and n carry over unchanged; T, Jph, Jo and Rsh are replaced below.
  CellParameters p = ref.cell;
  p.T = at.T;

  // With Jph = 0.04, alpha_Jsc = 2e-5 and dT = 25 this is 0.0405, and half the reference
  // irradiance then gives 0.02025. The sign is checked before the irradiance factor, which would
  // hide a negative value at G = 0.
  const double JphAtT = ref.cell.Jph + ref.alphaJsc * dT;
  if (!(JphAtT >= 0))
    throw EDomainError("Jph_ref + alpha_Jsc·(T − T_ref) must be >= 0, not " + ShortestText(JphAtT) +
                       " A/cm^2 at T = " + ShortestText(at.T) + " K");
  p.Jph = (at.G / kReferenceIrradiance) * JphAtT;

  // Eg_ref/(kT_ref) − Eg(T)/(kT) written over the common denominator, so
  // the two large terms never cancel.
  const double exponent =
      (ref.EgRef / kBoltzmannElectronVolt) * dT * (1 - ref.dEgdT * Tref) / (Tref * at.T);
  const double r = at.T / Tref;
  p.Jo = ref.cell.Jo * (r * r * r) * std::exp(exponent);
  if (!std::isfinite(p.Jo))
    throw EDomainError("Jo at T = " + ShortestText(at.T) + " K exceeds the range of a double");
  // The bound is the smallest normal double; below it Jo would lose precision or become 0.
  if (!(p.Jo >= 0x1p-1022))
    throw EDomainError("Jo at T = " + ShortestText(at.T) +
                       " K lies below the range of a double (the diode is off)");

  // Rsh grows as the light fades, doubling at half the irradiance. Darkness gets an infinite shunt
  // instead of a division by 0.
  p.Rsh = at.G == 0 ? HUGE_VAL : ref.cell.Rsh * (kReferenceIrradiance / at.G);
  return p;
}

// Efficiency in percent. Dividing by 10000 turns W/m^2 into W/cm^2 to match S: 1000 W/m^2 on one
// cell of 100 cm^2 is 10 W, so a Pmax of 2 W gives 20. G must not be 0.
double EfficiencyAt(double Pmax, double G, double S, const ModuleLayout& layout) {
  return Pmax * 100 / ((G / 10000) * S * layout.Ns * layout.Np);
}

ExactResult ComputeKeyPointsAt(const ReferenceCell& ref, const ModuleLayout& layout,
                               const OperatingConditions& at) {
  CellParameters p;
  try {
    p = TranslateCell(ref, at);
  } catch (const EDomainError& e) {
    return {std::nullopt, e.Message()};
  }
  // Comes after the translation, so invalid parameters are reported first even in the dark, and
  // before the efficiency, which divides by G.
  if (at.G == 0)
    return {std::nullopt,
            "G = 0 (dark): a dark cell has no open-circuit voltage or maximum power point"};
  ExactResult result = ComputeModuleKeyPoints(p, layout);
  if (result.points) result.points->u = EfficiencyAt(result.points->Pmax, at.G, p.S, layout);
  return result;
}

}  // namespace orvane

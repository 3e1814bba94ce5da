// Synthetic series of curves of one reference cell at several irradiances
// and temperatures, for the multi-curve fit's tests and validation.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "orvane/conditions_fit.h"
#include "orvane/exact_solution.h"
#include "orvane/operating_conditions.h"

namespace orvane::testing_support {

// A lab cell of 1 cm² with a temperature coefficient.
inline ReferenceCell ConditionsTrueCell() {
  ReferenceCell ref;
  ref.cell = {1.0, 1e-12, 0.035, 0.5, 2000, 1.3, kReferenceTemperature};
  ref.alphaJsc = 1.5e-5;
  return ref;
}

// `points` voltages from −0.1 V to 20 mV past the curve's Voc, the exact
// current plus Gaussian noise of `noise` × the short-circuit current.
// `statedT` is the temperature written beside the curve (the true one
// unless a test corrupts it).
inline ConditionsCurve MakeConditionsCurve(const ReferenceCell& ref, double G, double T,
                                           double noise, std::mt19937_64& random,
                                           std::size_t points = 50, double statedT = 0) {
  const CellParameters p = TranslateCell(ref, {G, T});
  const double Voc = ExactVoltage(p, 0);
  const double Isc = -ExactCurrent(p, 0);
  std::normal_distribution<double> gauss(0, noise * Isc);
  ConditionsCurve curve;
  curve.G = G;
  curve.T = statedT > 0 ? statedT : T;
  for (std::size_t i = 0; i < points; ++i) {
    const double V = -0.1 + (Voc + 0.12) * static_cast<double>(i) / static_cast<double>(points - 1);
    curve.points.push_back({V, ExactCurrent(p, V) + (noise > 0 ? gauss(random) : 0.0)});
  }
  return curve;
}

// A series of `count` curves at seeded irradiances 100–1100 W/m² and
// temperatures 10–70 °C.
inline std::vector<ConditionsCurve> MakeConditionsSeries(const ReferenceCell& ref,
                                                         std::size_t count, double noise,
                                                         std::mt19937_64& random) {
  std::uniform_real_distribution<double> G(100, 1100), T(283.15, 343.15);
  std::vector<ConditionsCurve> curves;
  for (std::size_t c = 0; c < count; ++c) {
    const double g = G(random), t = T(random);
    curves.push_back(MakeConditionsCurve(ref, g, t, noise, random));
  }
  return curves;
}

}  // namespace orvane::testing_support

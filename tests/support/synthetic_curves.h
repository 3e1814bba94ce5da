// Synthetic measured curves for the fit's validation: a cell drawn from the
// regimes the fit is validated over, its exact curve at evenly spaced
// voltages from −0.2 V to just past open circuit, and Gaussian noise on the
// current. Seeded: the same seed gives the same curves on every machine
// (the Gaussian is Box–Muller over the fully specified engine, not the
// library's unspecified normal distribution).
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "orvane/cell_model.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/fit.h"
#include "support/random.h"

namespace orvane::testing_support {

// The regimes: Rs 1e-3..1e3 Ω, Rsh 10..1e7 Ω, n 1..2, Jo 1e-15..1e-6 A/cm²,
// Jph 1e-3..0.05 A/cm², S 0.1..200 cm², T 250..350 K; the positive ones
// spread evenly over their orders of magnitude.
inline CellParameters DrawCell(SeededRandom& rng) {
  CellParameters p;
  p.Rs = rng.LogUniform(1e-3, 1e3);
  p.Rsh = rng.LogUniform(10, 1e7);
  p.n = 1 + rng.Unit();
  p.Jo = rng.LogUniform(1e-15, 1e-6);
  p.Jph = rng.LogUniform(1e-3, 0.05);
  p.S = rng.LogUniform(0.1, 200);
  p.T = 250 + 100 * rng.Unit();
  return p;
}

inline double Gaussian(SeededRandom& rng) {
  const double u1 = 1 - rng.Unit();  // (0, 1]
  const double u2 = rng.Unit();
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

struct SyntheticCurve {
  CellParameters cell;
  double Isc = 0;  // A, positive
  std::vector<MeasuredPoint> points;
};

// `count` points from −0.2 V to 5 % of the span past open circuit, with
// Gaussian noise of `noise` × Isc on each current (0 for a noise-free
// curve).
inline SyntheticCurve MakeCurve(const CellParameters& p, int count, double noise,
                                SeededRandom& rng) {
  SyntheticCurve c;
  c.cell = p;
  const ExactResult exact = ComputeExactKeyPoints(p);
  const double Voc = exact.points ? exact.points->Voc : 0.7;
  c.Isc = exact.points ? exact.points->Isc : p.Jph * p.S;
  const double lo = -0.2;
  const double hi = Voc + 0.05 * (Voc - lo);
  for (int k = 0; k < count; ++k) {
    const double V = lo + (hi - lo) * k / (count - 1);
    const double I = ExactCurrent(p, V) + noise * c.Isc * Gaussian(rng);
    c.points.push_back({V, I});
  }
  return c;
}

// A curve that stops short of open circuit: `count` points from −0.2 V to
// `fraction` of the cell's Voc, with noise as MakeCurve's.
inline SyntheticCurve MakeShortCurve(const CellParameters& p, int count, double fraction,
                                     double noise, SeededRandom& rng) {
  SyntheticCurve c;
  c.cell = p;
  const ExactResult exact = ComputeExactKeyPoints(p);
  const double Voc = exact.points ? exact.points->Voc : 0.7;
  c.Isc = exact.points ? exact.points->Isc : p.Jph * p.S;
  const double lo = -0.2, hi = fraction * Voc;
  for (int k = 0; k < count; ++k) {
    const double V = lo + (hi - lo) * k / (count - 1);
    c.points.push_back({V, ExactCurrent(p, V) + noise * c.Isc * Gaussian(rng)});
  }
  return c;
}

// The RMS of the true cell's residuals on a curve's points (A).
inline double TrueRms(const SyntheticCurve& c) {
  double ss = 0;
  for (const MeasuredPoint& q : c.points) {
    const double r = (q.I - ExactCurrent(c.cell, q.V)) / c.Isc;
    ss += r * r;
  }
  return c.Isc * std::sqrt(ss / static_cast<double>(c.points.size()));
}

// The voltages of a curve's points, for ExpectedStandardErrors.
inline std::vector<double> Voltages(const SyntheticCurve& c) {
  std::vector<double> v;
  for (const MeasuredPoint& q : c.points) v.push_back(q.V);
  return v;
}

}  // namespace orvane::testing_support

namespace orvane::testing_support {

// Whether the true value of parameter q lies within 3 standard errors of
// the fitted one, judged in the coordinate in which the model's current is
// nearest to linear in it, so that a symmetric interval means what it says:
// Jph, Rs and n as they are; 1/Rsh (the shunt current is V/Rsh, and a shunt
// the curve barely sees is bounded only from below); ln Jo (the diode enters
// through n·Vt·ln Jo, a shift of its voltage over decades of Jo). The
// standard errors carry over by the delta method, SE(1/Rsh) = SE(Rsh)/Rsh²
// and SE(ln Jo) = SE(Jo)/Jo.
inline bool WithinThreeStandardErrors(FitParameter q, double truth, double fit, double se) {
  switch (q) {
    case FitParameter::Jo:
      return std::abs(std::log(fit / truth)) <= 3 * se / fit;
    case FitParameter::Rsh:
      return std::abs(1 / fit - 1 / truth) <= 3 * se / (fit * fit);
    default:
      return std::abs(fit - truth) <= 3 * se;
  }
}

}  // namespace orvane::testing_support

namespace orvane::testing_support {

// The current of a two-diode cell: the single-diode cell p with a second
// diode of ideality 2 and saturation density Jo2 (A/cm²) in parallel,
// solved by bisection (the residual falls monotonically with I).
inline double TwoDiodeCurrent(const CellParameters& p, double Jo2, double V) {
  const double Vt = p.n * kBoltzmann * p.T / kElementaryCharge;
  const double Vt2 = 2 * kBoltzmann * p.T / kElementaryCharge;
  auto f = [&](double I) {
    const double Vd = V - I * p.Rs;
    return p.S * p.Jo * std::expm1(Vd / Vt) + p.S * Jo2 * std::expm1(Vd / Vt2) + Vd / p.Rsh -
           p.Jph * p.S - I;
  };
  double lo = -p.Jph * p.S - 1, hi = 1;
  while (f(lo) < 0) lo *= 2;
  while (f(hi) > 0) hi *= 2;
  for (int k = 0; k < 200 && hi - lo > 0; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    (f(mid) > 0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The curve of MakeCurve with model error: each current replaced by that of
// `model` at its voltage (the single-diode one of the cell, altered), plus
// Gaussian noise of `noise` × Isc.
template <typename Model>
SyntheticCurve MakeCurveWith(const CellParameters& p, int count, double noise, SeededRandom& rng,
                             Model model) {
  SyntheticCurve c = MakeCurve(p, count, 0, rng);
  for (std::size_t k = 0; k < c.points.size(); ++k)
    c.points[k].I = model(c.points[k].V, k) + noise * c.Isc * Gaussian(rng);
  return c;
}

// A two-diode cell's curve: the second diode's Jo2 set so that it carries
// `share` of the first diode's current at the curve's open-circuit voltage.
inline SyntheticCurve MakeTwoDiodeCurve(const CellParameters& p, int count, double share,
                                        double noise, SeededRandom& rng) {
  const ExactResult exact = ComputeExactKeyPoints(p);
  const double Voc = exact.points ? exact.points->Voc : 0.7;
  const double Vt = p.n * kBoltzmann * p.T / kElementaryCharge;
  const double Vt2 = 2 * kBoltzmann * p.T / kElementaryCharge;
  const double Jo2 = share * p.Jo * std::expm1(Voc / Vt) / std::expm1(Voc / Vt2);
  return MakeCurveWith(p, count, noise, rng,
                       [&](double V, std::size_t) { return TwoDiodeCurrent(p, Jo2, V); });
}

// A curve whose light drifts along the sweep: the photocurrent grows
// linearly from (1 − drift/2) to (1 + drift/2) times Jph from the first
// point to the last.
inline SyntheticCurve MakeDriftCurve(const CellParameters& p, int count, double drift, double noise,
                                     SeededRandom& rng) {
  return MakeCurveWith(p, count, noise, rng, [&](double V, std::size_t k) {
    CellParameters q = p;
    q.Jph *= 1 + drift * (static_cast<double>(k) / (count - 1) - 0.5);
    return ExactCurrent(q, V);
  });
}

}  // namespace orvane::testing_support

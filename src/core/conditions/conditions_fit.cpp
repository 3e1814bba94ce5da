/*
 * Fits one reference cell to several I-V curves measured at different irradiances and
 * temperatures. FitConditions checks the input, fits each curve on its own, takes those results
 * back to reference conditions and starts from their medians. LevenbergMarquardt then lowers the
 * squared residuals that Problem forms by translating a trial cell to each curve's conditions.
 * Curves that disagree are flagged and left out, and a changed verdict after the first fit causes
 * a second one. Problem's kept and points are shared by all these steps and must change together,
 * because points sizes the residual vector.
 */
#include "orvane/conditions_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvane/exact_solution.h"
#include "orvane/number_text.h"

namespace orvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The parameter vector: ln Jo, ln Jph, Rs, ln Rsh, n, then α_Jsc and Eg_ref
// when fitted.
struct Layout {
  // These flags also decide the indices: α_Jsc sits at 5 when fitted, and Eg_ref at 6 after it or
  // at 5 without it.
  bool alpha = false, eg = false;
  int size() const { return 5 + (alpha ? 1 : 0) + (eg ? 1 : 0); }
};

// Jo, Jph and Rsh are fitted as logarithms, so no step can make them negative. Rs and n are plain
// values, and Residuals has to check their range.
ReferenceCell CellOf(const Eigen::VectorXd& x, const Layout& l, const ConditionsKnown& known) {
  ReferenceCell ref;
  // The initialiser is positional, so its order must match the fields of CellParameters.
  ref.cell = {known.S,        std::exp(x[0]), std::exp(x[1]),       x[2],
              std::exp(x[3]), x[4],           kReferenceTemperature};
  ref.alphaJsc = l.alpha ? x[5] : known.alphaJsc;
  ref.EgRef = l.eg ? x[l.alpha ? 6 : 5] : known.EgRef;
  ref.dEgdT = known.dEgdT;
  return ref;
}

// The cell at (G, T) taken back to the reference conditions.
ReferenceCell BackToReference(const CellParameters& p, double G, double T,
                              const ConditionsKnown& known) {
  ReferenceCell ref;
  ref.cell = p;
  ref.cell.T = kReferenceTemperature;
  ref.alphaJsc = known.alphaJsc;
  ref.EgRef = known.EgRef;
  ref.dEgdT = known.dEgdT;
  constexpr double Tref = kReferenceTemperature;
  // Undoes TranslateCell: the irradiance ratio is removed first, then the temperature term. A
  // curve at half the reference irradiance has its Jph doubled and its Rsh halved. The known α_Jsc
  // and Eg_ref serve here even when they are to be fitted, since the result is only a start.
  ref.cell.Jph = p.Jph * (kReferenceIrradiance / G) - known.alphaJsc * (T - Tref);
  ref.cell.Rsh = p.Rsh * (G / kReferenceIrradiance);
  // The same exponent as in TranslateCell, so dividing by its exponential and by r³ inverts the Jo
  // scaling. At T = T_ref it is 0 and Jo is unchanged.
  const double exponent =
      (known.EgRef / kBoltzmannElectronVolt) * (T - Tref) * (1 - known.dEgdT * Tref) / (Tref * T);
  const double r = T / Tref;
  ref.cell.Jo = p.Jo / (r * r * r) / std::exp(exponent);
  return ref;
}

// Takes a copy because it sorts. The input must not be empty; an even count gives the mean of the
// two middle values, so {1, 2, 4, 9} gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Problem {
  std::span<const ConditionsCurve> curves;
  const ConditionsKnown& known;
  Layout layout;
  // Indexed by curve number, left-out curves included, so an entry stays valid when kept changes.
  std::vector<double> scale;  // each curve's current scale
  std::vector<bool> kept;
  const std::atomic<bool>* cancel;
  // The number of points in the kept curves only; Residuals allocates by it and fills one entry
  // per kept point.
  std::size_t points = 0;

  // The weighted residuals of the kept curves, or nullopt outside the
  // domain.
  std::optional<Eigen::VectorXd> Residuals(const Eigen::VectorXd& x) const {
    // The negated comparisons also reject NaN from a failed linear solve.
    if (!(x[2] >= 0) || !(x[4] > 0)) return std::nullopt;
    const ReferenceCell ref = CellOf(x, layout, known);
    Eigen::VectorXd r(static_cast<Eigen::Index>(points));
    Eigen::Index k = 0;
    std::vector<double> V, I;
    for (std::size_t c = 0; c < curves.size(); ++c) {
      if (!kept[c]) continue;
      const ConditionsCurve& curve = curves[c];
      V.resize(curve.points.size());
      I.resize(curve.points.size());
      for (std::size_t i = 0; i < V.size(); ++i) V[i] = curve.points[i].V;
      try {
        // A trial α_Jsc, Eg_ref or Jo may be impossible at one curve's conditions only. That one
        // curve then rules out the whole trial.
        ModuleExactCurrent(TranslateCell(ref, {curve.G, curve.T}), known.layout, V, I);
      } catch (const EDomainError&) {
        return std::nullopt;
      }
      // Dividing by the curve's largest |I| makes residuals relative, so bright curves do not
      // outweigh dim ones: a miss of 0.08 A on an 8 A curve counts as 0.01.
      for (std::size_t i = 0; i < V.size(); ++i) r[k++] = (I[i] - curve.points[i].I) / scale[c];
    }
    return r;
  }

  // Difference step for parameter j. For the logarithms an absolute 1e-6 is a relative change of
  // 1e-6 in the parameter itself. Rs and α_Jsc can be 0, where a purely relative step would
  // vanish, so theirs have a floor taken from the cell's own voltage and current scales.
  double Step(const Eigen::VectorXd& x, int j) const {
    const ReferenceCell ref = CellOf(x, layout, known);
    const double Vt = ref.cell.n * kReferenceTemperature * kBoltzmann / kElementaryCharge;
    switch (j) {
      case 2:
        return 1e-6 * std::max(std::abs(x[2]), 1e-2 * Vt / (ref.cell.Jph * ref.cell.S));
      case 4:
        return 1e-6 * x[4];
      default:
        break;
    }
    if (j <= 3) return 1e-6;
    if (layout.alpha && j == 5) return 1e-6 * std::max(std::abs(x[5]), 1e-4 * ref.cell.Jph);
    return 1e-6 * std::abs(x[j]);
  }

  // Central-difference Jacobian; nullopt where a step leaves the domain.
  std::optional<Eigen::MatrixXd> Jacobian(const Eigen::VectorXd& x) const {
    Eigen::MatrixXd J(static_cast<Eigen::Index>(points), layout.size());
    for (int j = 0; j < layout.size(); ++j) {
      double h = Step(x, j);
      Eigen::VectorXd up = x, down = x;
      up[j] += h;
      down[j] -= h;
      if (j == 2 && down[j] < 0) down[j] = x[j];  // one-sided at Rs = 0
      const auto ru = Residuals(up);
      const auto rd = Residuals(down);
      if (!ru || !rd) return std::nullopt;
      // Divides by the distance really moved: about 2h in general, but h when the lower side was
      // held at x.
      J.col(j) = (*ru - *rd) / (up[j] - down[j]);
    }
    return J;
  }
};

struct Minimum {
  Eigen::VectorXd x;
  double cost = kInf;
  int iterations = 0;
  bool converged = false;
  bool cancelled = false;
};

// Minimises the sum of squares from x. A start outside the domain returns the default Minimum,
// whose infinite cost tells the caller so. Otherwise x and cost are those of the last accepted
// step, even after a cancellation or a failed Jacobian.
Minimum LevenbergMarquardt(const Problem& problem, Eigen::VectorXd x) {
  Minimum m;
  auto r = problem.Residuals(x);
  if (!r) return m;
  double cost = r->squaredNorm();
  double lambda = 1e-3;
  for (int it = 0; it < 300; ++it) {
    if (problem.cancel != nullptr && problem.cancel->load()) {
      m.cancelled = true;
      break;
    }
    const auto J = problem.Jacobian(x);
    if (!J) break;
    const Eigen::MatrixXd A = J->transpose() * *J;
    const Eigen::VectorXd g = J->transpose() * *r;
    bool improved = false;
    for (int tries = 0; tries < 30 && !improved; ++tries) {
      Eigen::MatrixXd damped = A;
      // Damping in proportion to each diagonal entry suits parameters of very different size. The
      // floor keeps some damping on a parameter that has no effect on the residuals.
      damped.diagonal() += lambda * A.diagonal().cwiseMax(1e-30);
      const Eigen::VectorXd delta = damped.ldlt().solve(-g);
      Eigen::VectorXd trial = x + delta;
      // Rs is held at its bound instead of the trial being rejected, so a minimum at Rs = 0 can be
      // reached.
      if (trial[2] < 0) trial[2] = 0;
      const auto rt = problem.Residuals(trial);
      // Outside the domain the cost is infinite, so the trial fails the comparison below and the
      // damping grows, which shortens the next step.
      const double trialCost = rt ? rt->squaredNorm() : kInf;
      if (trialCost < cost) {
        const double gain = cost - trialCost;
        const bool small =
            (trial - x).cwiseAbs().maxCoeff() <= 1e-12 * (1 + x.cwiseAbs().maxCoeff());
        x = trial;
        r = rt;
        cost = trialCost;
        lambda = std::max(lambda / 3, 1e-12);
        improved = true;
        // Stops when the accepted step gained almost nothing or hardly moved any parameter.
        if (gain <= 1e-14 * cost || small) {
          m.converged = true;
        }
      } else {
        lambda *= 4;
      }
    }
    m.iterations = it + 1;
    if (!improved) {
      m.converged = true;  // no step lowers the cost: a minimum
      break;
    }
    if (m.converged) break;
  }
  m.x = x;
  m.cost = cost;
  return m;
}

}  // namespace

ConditionsFitResult FitConditions(std::span<const ConditionsCurve> curves,
                                  const ConditionsKnown& known, const std::atomic<bool>* cancel) {
  ConditionsFitResult result;
  // Every failure returns before the reference and statistics are filled in, so a failed result
  // carries only its reason.
  const auto fail = [&](std::string reason) {
    result.reason = std::move(reason);
    return result;
  };
  if (curves.empty()) return fail("no curve");
  if (!std::isfinite(known.S) || !(known.S > 0))
    return fail("S must be finite and > 0, not " + ShortestText(known.S));
  if (std::string problem = ModuleLayoutProblem(known.layout); !problem.empty())
    return fail(problem);
  const Layout layout{known.fitAlpha, known.fitEg};
  Problem problem{curves, known, layout, {}, std::vector<bool>(curves.size(), true), cancel};
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const ConditionsCurve& curve = curves[c];
    const std::string name = "curve " + std::to_string(c + 1);
    if (!std::isfinite(curve.G) || !(curve.G > 0))
      return fail(name + ": G must be finite and > 0 W/m^2, not " + ShortestText(curve.G));
    if (!std::isfinite(curve.T) || !(curve.T > 0))
      return fail(name + ": T must be finite and > 0 K, not " + ShortestText(curve.T));
    if (curve.points.size() < kMinFitPoints)
      return fail(name + ": " + std::to_string(curve.points.size()) + " points, fewer than " +
                  std::to_string(kMinFitPoints));
    double scale = 0;
    for (const MeasuredPoint& p : curve.points) {
      if (!std::isfinite(p.V) || !std::isfinite(p.I)) return fail(name + ": a value is not finite");
      scale = std::max(scale, std::abs(p.I));
    }
    // The scale is a divisor in Residuals, so it must not be 0.
    if (!(scale > 0)) return fail(name + ": every current is 0");
    problem.scale.push_back(scale);
    problem.points += curve.points.size();
  }
  // Leaves at least one degree of freedom for the standard errors while every curve is kept.
  if (problem.points <= static_cast<std::size_t>(layout.size()))
    return fail("fewer points than parameters + 1");

  // Start: the median of the curves' own fits, taken back to the reference.
  std::vector<double> lnJo, lnJph, Rs, lnRsh, n;
  for (const ConditionsCurve& curve : curves) {
    FitKnown one;
    one.S = known.S;
    one.T = curve.T;
    one.layout = known.layout;
    const FitResult f = FitCell(curve.points, one, cancel);
    // A curve that cannot be fitted alone gives no start value but still takes part in the common
    // fit.
    if (!f.ok()) continue;
    const ReferenceCell ref = BackToReference(f.cell, curve.G, curve.T, known);
    // The temperature term can push Jph to 0 or below, and Jo can underflow or overflow; none of
    // these has a usable logarithm.
    if (!(ref.cell.Jph > 0) || !(ref.cell.Jo > 0) || !std::isfinite(std::log(ref.cell.Jo)))
      continue;
    lnJo.push_back(std::log(ref.cell.Jo));
    lnJph.push_back(std::log(ref.cell.Jph));
    Rs.push_back(ref.cell.Rs);
    lnRsh.push_back(std::log(ref.cell.Rsh));
    n.push_back(ref.cell.n);
  }
  // Tested before the empty start, so that a cancellation is not reported as curves that could not
  // be fitted.
  if (cancel != nullptr && cancel->load()) return fail("cancelled");
  if (lnJo.empty()) return fail("no curve could be fitted on its own for a start");
  Eigen::VectorXd x(layout.size());
  x[0] = Median(lnJo);
  x[1] = Median(lnJph);
  x[2] = Median(Rs);
  x[3] = Median(lnRsh);
  x[4] = Median(n);
  if (layout.alpha) x[5] = known.alphaJsc;
  if (layout.eg) x[layout.alpha ? 6 : 5] = known.EgRef;

  // Each curve's weighted RMS at a parameter set.
  const auto curveWeightedRms = [&](const Eigen::VectorXd& at) {
    // Works on a copy, so judging all curves leaves the kept set of the running fit alone.
    Problem all = problem;
    all.kept.assign(curves.size(), true);
    std::vector<double> rms(curves.size(), kInf);
    all.points = 0;
    for (const ConditionsCurve& c : curves) all.points += c.points.size();
    const auto r = all.Residuals(at);
    // With every RMS infinite none exceeds the median, so flag marks no curve.
    if (!r) return rms;
    Eigen::Index k = 0;
    for (std::size_t c = 0; c < curves.size(); ++c) {
      const Eigen::Index size = static_cast<Eigen::Index>(curves[c].points.size());
      // The segments rely on Residuals writing the curves in index order.
      rms[c] = std::sqrt(r->segment(k, size).squaredNorm() / static_cast<double>(size));
      k += size;
    }
    return rms;
  };
  // The curves far above the median at a parameter set; none when they
  // would be half of them or more.
  const auto flag = [&](const Eigen::VectorXd& at) {
    const std::vector<double> rms = curveWeightedRms(at);
    const double median = Median(rms);
    std::vector<bool> flags(curves.size(), false);
    std::size_t count = 0;
    for (std::size_t c = 0; c < curves.size(); ++c) {
      // The absolute floor keeps rounding noise from flagging curves when the fit is almost
      // perfect and the median is near 0.
      flags[c] = rms[c] > kConditionsFlagFactor * median && rms[c] > 1e-9;
      count += flags[c] ? 1 : 0;
    }
    // One curve of three can be flagged, but two of four clears all flags. More than half the
    // curves therefore stay in the fit, and a single curve is never left out.
    if (count * 2 >= curves.size()) flags.assign(curves.size(), false);
    return flags;
  };
  // Leaves kept and points set for the last fit; the statistics and the Jacobian below depend on
  // that.
  const auto fitWithout = [&](const std::vector<bool>& flags, const Eigen::VectorXd& from) {
    problem.points = 0;
    for (std::size_t c = 0; c < curves.size(); ++c) {
      problem.kept[c] = !flags[c];
      if (problem.kept[c]) problem.points += curves[c].points.size();
    }
    return LevenbergMarquardt(problem, from);
  };

  // The curves that disagree at the start (the medians, which one curve
  // cannot move) are left out of a first fit; at its result every curve is
  // judged again, and the fit repeated when the verdict changed.
  std::vector<bool> flagged = flag(x);
  Minimum m = fitWithout(flagged, x);
  int iterations = m.iterations;
  if (m.cancelled) return fail("cancelled");
  if (!std::isfinite(m.cost))
    return fail("no parameter set near the start lies in the model's domain");
  const std::vector<bool> again = flag(m.x);
  if (again != flagged) {
    flagged = again;
    m = fitWithout(flagged, m.x);
    iterations += m.iterations;
    if (m.cancelled) return fail("cancelled");
  }
  if (!m.converged) return fail("no convergence within the iteration limit");

  // Standard errors of the weighted problem.
  result.reference = CellOf(m.x, layout, known);
  result.points = problem.points;
  result.iterations = iterations;
  result.flagged = flagged;
  // The variance divides by the degrees of freedom, the RMS by the number of points: 60 points and
  // 5 parameters give 55 and 60.
  const double dof = static_cast<double>(problem.points) - layout.size();
  const double s2 = m.cost / dof;
  result.weightedRms = std::sqrt(m.cost / static_cast<double>(problem.points));
  result.standardError.fill(0);
  if (const auto J = problem.Jacobian(m.x)) {
    const Eigen::MatrixXd A = J->transpose() * *J;
    Eigen::FullPivLU<Eigen::MatrixXd> lu(A);
    Eigen::VectorXd se = Eigen::VectorXd::Constant(layout.size(), kInf);
    // The covariance is the inverse of JᵀJ times the residual variance. If the data cannot
    // separate the parameters there is no inverse and the errors stay infinite.
    if (lu.isInvertible()) se = (lu.inverse().diagonal() * s2).cwiseSqrt();
    const CellParameters& p = result.reference.cell;
    // An error in ln Jo is a relative error in Jo, so 0.02 becomes 2 % of Jo; Jph and Rsh are
    // converted alike.
    result.standardError[0] = p.Jo * se[0];
    result.standardError[1] = p.Jph * se[1];
    result.standardError[2] = se[2];
    result.standardError[3] = p.Rsh * se[3];
    result.standardError[4] = se[4];
    if (layout.alpha) result.standardError[5] = se[5];
    // Eg_ref has the fixed slot 6 in the result, wherever it sits in x.
    if (layout.eg) result.standardError[6] = se[layout.alpha ? 6 : 5];
  } else {
    for (int j = 0; j < 5; ++j) result.standardError[static_cast<std::size_t>(j)] = kInf;
  }

  // Each curve's RMS in amperes at the result.
  const std::vector<double> weighted = curveWeightedRms(m.x);
  // Multiplying by the scale undoes the weighting. Flagged curves get their RMS too.
  for (std::size_t c = 0; c < curves.size(); ++c)
    result.curveRms.push_back(weighted[c] * problem.scale[c]);
  return result;
}

}  // namespace orvane

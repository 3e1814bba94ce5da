#include "orvane/fit.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>
#include <utility>

#include "fit/levenberg_marquardt.h"
#include "fit/search_current.h"
#include "orvane/exact_solution.h"
#include "text/c_locale.h"

namespace orvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Levenberg–Marquardt settings. The relative tolerances stop a start once a
// step changes the sum of squares by less than 1e-14 of itself or the log
// parameters by less than 1e-11 of their norm: far below any noise, and
// enough for noise-free curves to give the parameters to about 1e-9.
constexpr double kFtol = 1e-10;
constexpr double kXtol = 1e-11;
constexpr int kMaxEvaluationsPerStart = 200;
// A start that ran out of evaluations goes on with this many more: the
// larger allowance where no start reached a minimum at all.
constexpr int kMaxEvaluationsContinued = 600;
constexpr int kMaxEvaluationsLastStart = 2000;
// Starts refined by the minimiser: the best ones by their initial sum of
// squares out of the grid of starts below.
constexpr std::size_t kRefinedStarts = 2;
// A start has reached its minimum, whatever the minimiser's own tests say,
// when its last kStagnationWindow iterations lowered the sum of squares by
// less than this share of the residual variance s² = Σr²/(m − k): a change
// in chi-square of a hundredth, far inside one standard error of any
// parameter. So a start that creeps along a flat valley (a parameter the
// curve does not determine, heading for 0 or infinity) stops there, with a
// large standard error for that parameter. Or when the residuals are at the
// rounding level of the currents (2^-40 of the curve's current scale per
// point).
constexpr double kStagnation = 1e-2;
constexpr std::size_t kStagnationWindow = 20;
constexpr double kRoundingResidual = 0x1p-40;
// Residuals whose rms lies below this share of Isc are those of a
// noise-free curve: no structure in them, nor a shift between windows, is
// worth a warning.
constexpr double kRoundingLevel = 1e-9;
// Residual given to a trial step whose parameters leave the model's domain
// (or whose current exceeds a double): far above any real residual, so the
// minimiser rejects the step and shrinks its trust region.
constexpr double kRejectedResidual = 1e100;

// The thermal voltage n·k·T/q with the model's constants, as the exact
// solution forms it.
double ThermalVoltage(double n, double T) {
  return n * kBoltzmann * T / kElementaryCharge;
}

// The exact model currents of the last few cells evaluated on a problem's
// voltages: the fit evaluates its optimum for the residuals, the RMS, the
// noise estimate and the standard errors, and the minimiser's last
// evaluations too. A copy starts empty (its voltages may change); a move
// keeps the entries with the voltages they belong to.
class ExactCache {
 public:
  ExactCache() = default;
  ExactCache(const ExactCache&) {}
  ExactCache& operator=(const ExactCache&) {
    entries_ = {};
    return *this;
  }
  ExactCache(ExactCache&&) = default;
  ExactCache& operator=(ExactCache&&) = default;
  ~ExactCache() = default;

  // Whether the currents of p are held; then I and valid are theirs.
  bool Find(const CellParameters& p, Eigen::VectorXd& I, bool& valid) const {
    for (const Entry& e : entries_)
      if (e.used && Same(e.p, p)) {
        I = e.I;
        valid = e.valid;
        return true;
      }
    return false;
  }
  void Store(const CellParameters& p, const Eigen::VectorXd& I, bool valid) {
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    e.used = true;
    e.p = p;
    e.I = I;
    e.valid = valid;
  }

 private:
  static bool Same(const CellParameters& a, const CellParameters& b) {
    return a.S == b.S && a.Jo == b.Jo && a.Jph == b.Jph && a.Rs == b.Rs && a.Rsh == b.Rsh &&
           a.n == b.n && a.T == b.T;
  }
  struct Entry {
    bool used = false;
    CellParameters p;
    Eigen::VectorXd I;
    bool valid = false;
  };
  std::array<Entry, 4> entries_{};
  std::size_t next_ = 0;
};

struct Problem {
  Eigen::VectorXd V;              // the measured voltages, in input order
  Eigen::VectorXd I;              // the measured currents
  double scale = 1;               // residuals are divided by this current (A)
  CellParameters base;            // S, T and the held values
  std::vector<std::size_t> free;  // indices (FitParameter) of the fitted ones
  // Empty for equal weights, or each residual's factor: the ratio of a
  // reference deviation to the point's own (sigma), times the square root
  // of its robust weight.
  Eigen::VectorXd weight;
  const std::atomic<bool>* cancel = nullptr;

  bool Cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
  // The minimiser's coordinate for a fitted Jo (with n fitted too) is not
  // ln Jo but ln(Jo·e^(Vref/(n·Vt1))), the log of the diode's saturation
  // density scaled to the curve's own open-circuit voltage Vref (Vt1 = k·T/q).
  // Jo and n are nearly collinear in their own logs (a steeper diode with a
  // smaller Jo gives the same open-circuit voltage); in these coordinates
  // they are not, and the minimiser takes far fewer steps.
  bool anchored = false;
  double anchor = 0;  // Vref/Vt1
  // The coordinates of the other fitted parameters: their logs, or with
  // `natural` those of CurrentDerivatives (Jph, Rs, G = 1/Rsh and n as they
  // are), in which the edges Rs = 0 and G = 0 are ordinary points rather
  // than infinitely far away.
  bool natural = false;
  // The search's current (SearchCurrent) in place of the exact one.
  bool searchCurrent = false;
  mutable ExactCache exact;

  bool Free(FitParameter q) const {
    return std::find(free.begin(), free.end(), static_cast<std::size_t>(q)) != free.end();
  }

  // The cell at the minimiser's coordinates x.
  CellParameters Cell(const Eigen::VectorXd& x) const {
    CellParameters p = base;
    for (std::size_t j = 0; j < free.size(); ++j) {
      const double v = x[static_cast<Eigen::Index>(j)];
      const auto q = static_cast<FitParameter>(free[j]);
      p.*kFitParameterMembers[free[j]] = !natural || q == FitParameter::Jo ? std::exp(v)
                                         : q == FitParameter::Rsh          ? 1 / v
                                                                           : v;
    }
    if (anchored) {
      const auto jo = static_cast<Eigen::Index>(Position(FitParameter::Jo));
      p.Jo = std::exp(x[jo] - anchor / p.n);
    }
    return p;
  }

  // The minimiser's coordinates of cell p.
  Eigen::VectorXd Coordinates(const CellParameters& p) const {
    Eigen::VectorXd x(static_cast<Eigen::Index>(free.size()));
    for (std::size_t j = 0; j < free.size(); ++j) {
      const double v = p.*kFitParameterMembers[free[j]];
      const auto q = static_cast<FitParameter>(free[j]);
      x[static_cast<Eigen::Index>(j)] = !natural || q == FitParameter::Jo ? std::log(v)
                                        : q == FitParameter::Rsh          ? 1 / v
                                                                          : v;
    }
    if (anchored) x[static_cast<Eigen::Index>(Position(FitParameter::Jo))] += anchor / p.n;
    return x;
  }

  std::size_t Position(FitParameter q) const {
    return static_cast<std::size_t>(
        std::find(free.begin(), free.end(), static_cast<std::size_t>(q)) - free.begin());
  }
};

// The model current at every measured voltage; false where the parameters
// or a voltage lie outside the exact solution's domain.
bool ModelCurrents(const CellParameters& p, const Eigen::VectorXd& V, Eigen::VectorXd& I) {
  for (const double v : {p.S, p.Jo, p.Jph, p.Rs, p.Rsh, p.n, p.T})
    if (!std::isfinite(v)) return false;
  try {
    ExactCurrent(p, std::span<const double>(V.data(), static_cast<std::size_t>(V.size())),
                 std::span<double>(I.data(), static_cast<std::size_t>(I.size())));
    return true;
  } catch (const EDomainError&) {
    return false;
  }
}

// The search's model currents (SearchCurrent; the exact ones where it
// declines the cell): false as ModelCurrents. y holds each point's root
// from the last evaluation (NaN: none), E the diode's S·Jo·e^(Vd/Vt) (NaN
// where the exact current served).
bool SearchCurrents(const CellParameters& p, double scale, const Eigen::VectorXd& V,
                    Eigen::VectorXd& I, Eigen::VectorXd& y, Eigen::VectorXd& E) {
  fit::SearchCurrent c;
  if (!c.Prepare(p, scale)) {
    y.setConstant(std::numeric_limits<double>::quiet_NaN());
    E.setConstant(std::numeric_limits<double>::quiet_NaN());
    return ModelCurrents(p, V, I);
  }
  for (Eigen::Index i = 0; i < V.size(); ++i) {
    I[i] = c.At(V[i], y[i], E[i]);
    if (!std::isfinite(I[i])) {
      y.setConstant(std::numeric_limits<double>::quiet_NaN());
      return false;
    }
  }
  return true;
}

// The derivatives of the model current at one point (V, I) of its curve,
// by implicit differentiation of
//   F = S·Jo·(e^(Vd/Vt) − 1) + Vd/Rsh − Jph·S − I = 0,   Vd = V − I·Rs:
// dI/dθ = (∂F/∂θ) / (1 + Rs·g) with g = S·Jo·e^(Vd/Vt)/Vt + 1/Rsh.
// Taken with respect to the coordinates in which the current is nearest to
// linear and which stay regular where a parameter reaches the edge of its
// range (Rs → 0, Rsh → ∞): ln Jo, Jph, Rs, G = 1/Rsh and n. Where
// e^(Vd/Vt) would overflow, the diode current comes from the equation
// itself (the current is finite there).
// The search may give S·Jo·e^y itself (`exponential`, finite), which its
// current found on the way: then the diode's current is that less S·Jo,
// whose rounding near short circuit (e^y near 1) stays far below the
// column's scale.
std::array<double, kFitParameterCount> CurrentDerivatives(
    const CellParameters& p, double V, double I,
    double exponential = std::numeric_limits<double>::quiet_NaN()) {
  const double Vt = ThermalVoltage(p.n, p.T);
  const double Vd = V - I * p.Rs;
  const double y = Vd / Vt;
  const double JoS = p.S * p.Jo;
  const double diode = std::isfinite(exponential) ? exponential - JoS
                       : y < 700                  ? JoS * std::expm1(y)
                                 : I + p.Jph * p.S - Vd / p.Rsh;  // S·Jo·(e^y − 1)
  const double E = diode + JoS;                                   // S·Jo·e^y
  const double g = E / Vt + 1 / p.Rsh;
  const double den = 1 + p.Rs * g;
  std::array<double, kFitParameterCount> d{};
  d[static_cast<std::size_t>(FitParameter::Jo)] = diode / den;        // per unit of ln Jo
  d[static_cast<std::size_t>(FitParameter::Jph)] = -p.S / den;        // per A/cm²
  d[static_cast<std::size_t>(FitParameter::Rs)] = -I * g / den;       // per Ω
  d[static_cast<std::size_t>(FitParameter::Rsh)] = Vd / den;          // per S of 1/Rsh
  d[static_cast<std::size_t>(FitParameter::n)] = -E * y / p.n / den;  // per unit of n
  for (double& v : d)
    if (!std::isfinite(v)) v = 0;
  return d;
}

// The same per unit of ln θ for each parameter: the minimiser's coordinates
// before the anchoring of Jo (see Problem).
std::array<double, kFitParameterCount> CurrentLogDerivatives(const CellParameters& p, double V,
                                                             double I, double exponential) {
  auto d = CurrentDerivatives(p, V, I, exponential);
  d[static_cast<std::size_t>(FitParameter::Jph)] *= p.Jph;
  d[static_cast<std::size_t>(FitParameter::Rs)] *= p.Rs;
  d[static_cast<std::size_t>(FitParameter::Rsh)] *= -1 / p.Rsh;  // d ln Rsh = −dG/G
  d[static_cast<std::size_t>(FitParameter::n)] *= p.n;
  return d;
}

// The functor of Eigen's minimiser: scaled residuals (model − measured) and
// their Jacobian in the log parameters.
struct Residuals : Eigen::DenseFunctor<double> {
  const Problem& problem;
  Eigen::VectorXd model;
  Eigen::VectorXd roots;        // the search current's, per point (NaN: none)
  Eigen::VectorXd exponential;  // its S·Jo·e^(Vd/Vt) per point (NaN: none)
  Eigen::VectorXd lastX;
  Eigen::VectorXd scratch;  // SumOfSquares's residuals
  bool lastValid = false;

  explicit Residuals(const Problem& pr)
      : Eigen::DenseFunctor<double>(static_cast<int>(pr.free.size()),
                                    static_cast<int>(pr.V.size())),
        problem(pr),
        model(pr.V.size()),
        roots(Eigen::VectorXd::Constant(pr.V.size(), std::numeric_limits<double>::quiet_NaN())),
        exponential(roots) {}

  bool Evaluate(const Eigen::VectorXd& x) {
    if (lastX.size() == x.size() && lastX == x) return lastValid;
    lastX = x;
    const CellParameters p = problem.Cell(x);
    if (problem.searchCurrent) {
      lastValid = SearchCurrents(p, problem.scale, problem.V, model, roots, exponential);
    } else if (!problem.exact.Find(p, model, lastValid)) {
      lastValid = ModelCurrents(p, problem.V, model);
      problem.exact.Store(p, model, lastValid);
    }
    return lastValid;
  }

  // A negative return stops the minimiser (UserAsked): the fit was
  // cancelled.
  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) {
    if (problem.Cancelled()) return -1;
    if (Evaluate(x)) {
      fvec = (model - problem.I) / problem.scale;
      if (problem.weight.size() > 0) fvec.array() *= problem.weight.array();
    } else
      fvec.setConstant(kRejectedResidual);
    return 0;
  }

  // The Jacobian in the minimiser's coordinates.
  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& fjac) {
    if (problem.Cancelled()) return -1;
    if (!Evaluate(x)) {
      fjac.setZero();
      return 0;
    }
    const CellParameters p = problem.Cell(x);
    const std::size_t jo = static_cast<std::size_t>(FitParameter::Jo);
    const std::size_t n = static_cast<std::size_t>(FitParameter::n);
    for (Eigen::Index i = 0; i < problem.V.size(); ++i) {
      const double e = problem.searchCurrent ? exponential[i] : kNaN;
      auto d = problem.natural ? CurrentDerivatives(p, problem.V[i], model[i], e)
                               : CurrentLogDerivatives(p, problem.V[i], model[i], e);
      // ln Jo = x_Jo − Vref/(n·Vt1): moving n (or ln n) moves ln Jo by
      // Vref/(n²·Vt1) (or Vref/(n·Vt1)).
      if (problem.anchored) d[n] += d[jo] * problem.anchor / (problem.natural ? p.n * p.n : p.n);
      const double w = problem.weight.size() > 0 ? problem.weight[i] : 1.0;
      for (std::size_t j = 0; j < problem.free.size(); ++j)
        fjac(i, static_cast<Eigen::Index>(j)) = w * d[problem.free[j]] / problem.scale;
    }
    return 0;
  }
};

// +inf once the fit is cancelled.
double SumOfSquares(Residuals& f, const Eigen::VectorXd& x) {
  f.scratch.resize(f.values());
  return f(x, f.scratch) < 0 ? kInf : f.scratch.squaredNorm();
}

// The linearised standard errors of the parameters `free` of cell p, from
// the model currents I at the voltages V and the variance s2 of the noise
// on each current: the covariance s2·(JᵀJ)⁻¹ in the coordinates of
// CurrentDerivatives, which stay regular at Rs = 0 and 1/Rsh = 0, with the
// columns scaled to unit norm first (their units differ by many orders of
// magnitude); then each in its parameter's unit by the delta method. With
// `weight` (not empty), each row of J counts times its weight and s2 is the
// variance of the weighted residuals. Both in units of `scale` (A), s2 in
// its square.
// The Jacobian of the model current in the coordinates of the
// linearisation (ln Jo, Jph, Rs, 1/Rsh, n; free parameters only), each row
// times its point's weight, in units of `scale` (A): currents of 1e200 A or
// 1e-200 A neither overflow nor vanish in its squares.
Eigen::MatrixXd WeightedJacobian(const CellParameters& p, const Eigen::VectorXd& V,
                                 const Eigen::VectorXd& I, const std::vector<std::size_t>& free,
                                 const Eigen::VectorXd& weight, double scale) {
  const Eigen::Index m = V.size();
  const auto k = static_cast<Eigen::Index>(free.size());
  Eigen::MatrixXd J(m, k);
  for (Eigen::Index i = 0; i < m; ++i) {
    const auto d = CurrentDerivatives(p, V[i], I[i]);
    for (Eigen::Index j = 0; j < k; ++j) J(i, j) = d[free[static_cast<std::size_t>(j)]] / scale;
    if (weight.size() > 0) J.row(i) *= weight[i];
  }
  return J;
}

// Scales each column of J to unit length; the lengths.
Eigen::VectorXd NormaliseColumns(Eigen::MatrixXd& J) {
  Eigen::VectorXd norms(J.cols());
  for (Eigen::Index j = 0; j < J.cols(); ++j) {
    norms[j] = J.col(j).norm();
    if (norms[j] > 0) J.col(j) /= norms[j];
  }
  return norms;
}

// A standard error in the linearisation's coordinate of parameter q, taken
// back to the parameter's unit: SE(Jo) = Jo·SE(ln Jo), SE(Rsh) =
// Rsh²·SE(1/Rsh). Where that reaches a third of the value, the interval
// θ ± 3·SE would reach zero and claim a bound the curve does not give:
// 1/Rsh = 0 lies within 3 SE (the curve bounds Rsh from below only), or
// ln Jo is loose by more than a factor e either way at 3 SE, where the
// linear interval's upper end falls short. The parameter is then
// undetermined: +inf. NaN becomes +inf too.
double InParameterUnit(std::size_t q, double se, double value) {
  if (q == static_cast<std::size_t>(FitParameter::Jo) ||
      q == static_cast<std::size_t>(FitParameter::Rsh)) {
    const double relative = q == static_cast<std::size_t>(FitParameter::Jo) ? se : se * value;
    se = relative >= 1.0 / 3 ? kInf : relative * value;
  }
  return std::isnan(se) ? kInf : se;
}

// The linearisation at a cell, shared by the kinds of standard errors: the
// weighted Jacobian with its columns at unit length, their lengths, and for
// each column Σ_c V(j,c)²/σ_c² from its singular value decomposition
// (infinite along a direction the data do not see at all).
struct Linearisation {
  CellParameters p;
  std::vector<std::size_t> free;
  Eigen::MatrixXd J;
  Eigen::VectorXd norms;
  Eigen::VectorXd variance;
};
Linearisation Linearise(const CellParameters& p, const Eigen::VectorXd& V, const Eigen::VectorXd& I,
                        const std::vector<std::size_t>& free, const Eigen::VectorXd& weight = {},
                        double scale = 1) {
  Linearisation L{p, free, WeightedJacobian(p, V, I, free, weight, scale), {}, {}};
  const Eigen::Index m = V.size();
  const auto k = static_cast<Eigen::Index>(free.size());
  L.norms = NormaliseColumns(L.J);
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(L.J, Eigen::ComputeThinV);
  const Eigen::VectorXd& sigma = svd.singularValues();
  const double floor = static_cast<double>(m) * std::numeric_limits<double>::epsilon();
  L.variance.resize(k);
  for (Eigen::Index j = 0; j < k; ++j) {
    double var = L.norms[j] > 0 ? 0 : kInf;
    for (Eigen::Index c = 0; c < k && var < kInf; ++c) {
      const double v = svd.matrixV()(j, c);
      if (v == 0) continue;
      var = sigma[c] > floor ? var + v * v / (sigma[c] * sigma[c]) : kInf;
    }
    L.variance[j] = var;
  }
  return L;
}

// The errors for noise of variance s2: var_j = s2·Σ_c V(j,c)²/σ_c² / norm_j².
std::array<double, kFitParameterCount> StandardErrors(const Linearisation& L, double s2) {
  std::array<double, kFitParameterCount> errors{};
  for (Eigen::Index j = 0; j < L.variance.size(); ++j) {
    const std::size_t q = L.free[static_cast<std::size_t>(j)];
    errors[q] = InParameterUnit(q, std::sqrt(s2 * L.variance[j]) / L.norms[j],
                                L.p.*kFitParameterMembers[q]);
  }
  return errors;
}
std::array<double, kFitParameterCount> StandardErrors(const CellParameters& p,
                                                      const Eigen::VectorXd& V,
                                                      const Eigen::VectorXd& I,
                                                      const std::vector<std::size_t>& free,
                                                      double s2, const Eigen::VectorXd& weight = {},
                                                      double scale = 1) {
  return StandardErrors(Linearise(p, V, I, free, weight, scale), s2);
}

// Standard errors from the bias-reduced block sandwich (Bell and McCaffrey's
// cluster-robust "CR2" covariance, with blocks of consecutive points as the
// clusters): the fitted points in voltage order fall into g = min(10, m/k)
// blocks; block b, with score s_b = J_bᵀ·r_b and H_b = J_bᵀ·J_b, moves the
// optimum by Δ_b = H^(−1/2)·(1 − M_b)^(−1/2)·H^(−1/2)·s_b, M_b =
// H^(−1/2)·H_b·H^(−1/2) (J and r weighted, H = JᵀJ, pseudo-inverses with the
// white-noise errors' floor), and the covariance is Σ Δ_b·Δ_bᵀ. Between the
// plain block sandwich (exponent 0, too small where a block carries much of
// the curve's information) and the delete-a-block jackknife (exponent −1,
// far too large there), it is unbiased on white noise and follows
// residuals that bend smoothly along the sweep (model error), which
// short-range correlation estimates miss. Zero where fewer than two
// blocks are possible; infinite along a direction one block alone
// determines. The residuals r in units of `scale` (A).
std::array<double, kFitParameterCount> BlockSandwichErrors(const Linearisation& L,
                                                           const Eigen::VectorXd& V,
                                                           const Eigen::VectorXd& r) {
  constexpr Eigen::Index kBlocks = 10;
  const CellParameters& p = L.p;
  const std::vector<std::size_t>& free = L.free;
  const Eigen::MatrixXd& J = L.J;
  const Eigen::VectorXd& norms = L.norms;
  const Eigen::Index m = V.size();
  const auto k = static_cast<Eigen::Index>(free.size());
  std::array<double, kFitParameterCount> errors{};
  const Eigen::Index g = k > 0 ? std::min(kBlocks, m / k) : 0;
  if (g < 2) return errors;
  std::vector<Eigen::Index> order(static_cast<std::size_t>(m));
  std::iota(order.begin(), order.end(), Eigen::Index{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](Eigen::Index a, Eigen::Index b) { return V[a] < V[b]; });
  std::vector<Eigen::MatrixXd> Hb(static_cast<std::size_t>(g), Eigen::MatrixXd::Zero(k, k));
  std::vector<Eigen::VectorXd> sb(static_cast<std::size_t>(g), Eigen::VectorXd::Zero(k));
  Eigen::MatrixXd H = Eigen::MatrixXd::Zero(k, k);
  for (Eigen::Index n = 0; n < m; ++n) {
    const auto b = static_cast<std::size_t>(n * g / m);
    const Eigen::Index i = order[static_cast<std::size_t>(n)];
    Hb[b].noalias() += J.row(i).transpose() * J.row(i);
    sb[b].noalias() += J.row(i).transpose() * r[i];
  }
  for (const Eigen::MatrixXd& h : Hb) H += h;
  // H^(−1/2), zero along the directions below the floor.
  const double floor = static_cast<double>(m) * std::numeric_limits<double>::epsilon();
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigenH(H);
  Eigen::VectorXd rootInverse(k);
  for (Eigen::Index c = 0; c < k; ++c) {
    const double lambda = eigenH.eigenvalues()[c];
    rootInverse[c] = lambda > floor * floor ? 1 / std::sqrt(lambda) : 0;
  }
  const Eigen::MatrixXd Hroot =
      eigenH.eigenvectors() * rootInverse.asDiagonal() * eigenH.eigenvectors().transpose();
  Eigen::VectorXd variance = Eigen::VectorXd::Zero(k);
  for (std::size_t b = 0; b < static_cast<std::size_t>(g); ++b) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigenM(Hroot * Hb[b] * Hroot);
    Eigen::VectorXd u = eigenM.eigenvectors().transpose() * (Hroot * sb[b]);
    for (Eigen::Index c = 0; c < k; ++c) {
      const double lambda = std::clamp(eigenM.eigenvalues()[c], 0.0, 1.0);
      if (u[c] != 0) u[c] = lambda < 1 ? u[c] / std::sqrt(1 - lambda) : kInf;
    }
    const Eigen::VectorXd delta = Hroot * (eigenM.eigenvectors() * u);
    variance += delta.array().square().matrix();
  }
  for (Eigen::Index j = 0; j < k; ++j) {
    const std::size_t q = free[static_cast<std::size_t>(j)];
    errors[q] = norms[j] > 0 ? InParameterUnit(q, std::sqrt(variance[j]) / norms[j],
                                               p.*kFitParameterMembers[q])
                             : kInf;
  }
  return errors;
}

// Features of the measured curve that give a start.
struct Features {
  double Isc;  // −I at V = 0 (A), > 0 for an illuminated curve
  double Voc;  // V where the current crosses zero
  double Rsc;  // dV/dI on the flat part near short circuit (Ω), +inf when flat
  double Roc;  // dV/dI at open circuit (Ω), or at the last point without a crossing
  // The diode's current at the point where Roc is read: Isc at open
  // circuit; without a crossing, what the last point's current leaves of it
  // above the short-circuit line.
  double diode;
  // Where the curve stops short of open circuit: the last point (V, A).
  bool crossed;
  double lastV, lastI;
};

// Current at voltage v by linear interpolation in the points sorted by
// voltage (extrapolation from the nearest two beyond their range).
double Interpolate(const std::vector<MeasuredPoint>& s, double v) {
  std::size_t k = 1;
  while (k + 1 < s.size() && s[k].V < v) ++k;
  const MeasuredPoint& a = s[k - 1];
  const MeasuredPoint& b = s[k];
  if (b.V == a.V) return 0.5 * (a.I + b.I);
  return a.I + (b.I - a.I) * (v - a.V) / (b.V - a.V);
}

// Slope dI/dV of the least-squares line through s[first, last).
double Slope(const std::vector<MeasuredPoint>& s, std::size_t first, std::size_t last) {
  double mv = 0, mi = 0;
  const double count = static_cast<double>(last - first);
  for (std::size_t k = first; k < last; ++k) mv += s[k].V, mi += s[k].I;
  mv /= count;
  mi /= count;
  double svv = 0, svi = 0;
  for (std::size_t k = first; k < last; ++k) {
    svv += (s[k].V - mv) * (s[k].V - mv);
    svi += (s[k].V - mv) * (s[k].I - mi);
  }
  return svv > 0 ? svi / svv : 0;
}

Features CurveFeatures(std::vector<MeasuredPoint> s) {
  std::sort(s.begin(), s.end(), [](const MeasuredPoint& a, const MeasuredPoint& b) {
    return a.V < b.V || (a.V == b.V && a.I < b.I);
  });
  Features f{};
  f.Isc = -Interpolate(s, 0);
  double span = 0;
  for (const MeasuredPoint& q : s) span = std::max(span, std::abs(q.I));
  if (!(f.Isc > 0)) f.Isc = span;

  // Open circuit: the last upward crossing of zero; beyond the data, the
  // line through the last two points.
  std::size_t cross = 0;
  for (std::size_t k = 1; k < s.size(); ++k)
    if (s[k - 1].I < 0 && s[k].I >= 0) cross = k;
  f.crossed = cross != 0;
  if (cross == 0) cross = s.size() - 1;
  {
    const MeasuredPoint& a = s[cross - 1];
    const MeasuredPoint& b = s[cross];
    f.Roc = b.I != a.I ? (b.V - a.V) / (b.I - a.I) : 0;
    f.Voc = b.I != a.I ? a.V - a.I * f.Roc : b.V;
    if (!(f.Roc > 0)) f.Roc = 0;
  }
  f.lastV = s.back().V;
  f.lastI = s.back().I;
  f.diode = f.Isc;

  // Short circuit: the points whose current is still within a tenth of the
  // short-circuit current of its value at V = 0, from the lowest voltage.
  std::size_t flat = 0;
  while (flat < s.size() && s[flat].I <= -0.9 * f.Isc && s[flat].V < f.Voc) ++flat;
  flat = std::max<std::size_t>(flat, std::min<std::size_t>(3, s.size()));
  const double slope = Slope(s, 0, flat);
  f.Rsc = slope > 0 ? 1 / slope : kInf;

  // A curve that stops before open circuit: the line through its last two
  // points may be nearly flat and reach zero hundreds of volts away. The
  // diode's current at the last point is what it rises above the
  // short-circuit line (at least a thousandth of Isc); a diode of n = 1.5
  // carries Isc some n·Vt·ln(Isc/that) further on.
  if (!f.crossed) {
    const double line = -f.Isc + (slope > 0 ? slope * f.lastV : 0);
    f.diode = std::clamp(f.lastI - line, 1e-3 * f.Isc, f.Isc);
    f.Voc = f.lastV + ThermalVoltage(1.5, 300) * std::log(f.Isc / f.diode);
  }
  if (!(f.Voc > 0)) f.Voc = std::max(s.back().V, 1e-3);
  return f;
}

// One start of the grid: n; the share of the open-circuit slope not
// explained by the diode that goes to Rs; and for Rsh either the
// short-circuit slope (a shunt that carries the slope there) or a hundred
// times it (a slope set by a series resistance, which a curve of a cell
// limited by Rs also shows).
Eigen::VectorXd StartFor(const Problem& pr, const Features& f, double n, double rsShare,
                         bool seriesLimited) {
  const CellParameters& b = pr.base;
  const double Vt = ThermalVoltage(n, b.T);
  const double Isc = f.Isc;
  const double maxRsh = 1e3 * f.Voc / Isc;
  double Rsh = std::isfinite(f.Rsc) ? std::clamp(f.Rsc, 1e-3 * f.Voc / Isc, maxRsh) : maxRsh;
  if (seriesLimited) Rsh = 100 * std::max(Rsh, f.Roc);
  double Rs = f.Roc - Vt / f.diode;
  Rs = Rs > 0 ? rsShare * Rs : rsShare * 1e-2 * f.Voc / Isc;
  Rs = std::min(Rs, 0.5 * Rsh);
  if (!(Rs > 0)) Rs = 1e-6 * f.Voc / Isc;
  // Held values take the place of their estimates in what follows.
  auto held = [&](FitParameter q, double estimate) {
    return pr.Free(q) ? estimate : b.*kFitParameterMembers[static_cast<std::size_t>(q)];
  };
  Rs = held(FitParameter::Rs, Rs);
  Rsh = held(FitParameter::Rsh, Rsh);
  n = held(FitParameter::n, n);
  const double VtN = ThermalVoltage(n, b.T);
  const double JphS = Isc * (1 + Rs / Rsh);
  const double Jph = held(FitParameter::Jph, JphS / b.S);
  // Open circuit: S·Jo·(e^(Voc/Vt) − 1) = Jph·S − Voc/Rsh, in logs; short
  // of it, the same at the last point, Vd = V − I·Rs.
  const double Vd = f.crossed ? f.Voc : f.lastV - f.lastI * Rs;
  double diode = Jph * b.S - Vd / Rsh + (f.crossed ? 0 : f.lastI);
  if (!(diode > 0)) diode = 1e-3 * Jph * b.S;
  const double a = std::max(Vd / VtN, 1e-12);
  const double logExpm1 = a > 30 ? a + std::log1p(-std::exp(-a)) : std::log(std::expm1(a));
  const double logJo = std::log(diode / b.S) - logExpm1;

  CellParameters start = b;
  start.Jo = std::exp(logJo);
  start.Jph = Jph;
  start.Rs = Rs;
  start.Rsh = Rsh;
  start.n = n;
  Eigen::VectorXd x = pr.Coordinates(start);
  // Jo in its log, which may lie below the range of a double.
  if (pr.Free(FitParameter::Jo))
    x[static_cast<Eigen::Index>(pr.Position(FitParameter::Jo))] =
        logJo + (pr.anchored ? pr.anchor / n : 0);
  return x;
}

FitResult Failed(FitFailure failure, std::string reason) {
  FitResult r;
  r.failure = failure;
  r.reason = std::move(reason);
  return r;
}

FitResult CancelledFit() {
  return Failed(FitFailure::Cancelled, "cancelled before the fit was complete");
}

bool Usable(double v) {
  return std::isfinite(v) && v > 0;
}

// The input checks, in this order: S and T, the held values, the number of
// points, their finiteness, a point of the illuminated quadrant, and at
// least one parameter left to fit. Fills in pr's base (S, T and the held
// values) and free (the others) on the way. The failure, or nothing when
// the fit can go on.
std::optional<FitResult> CheckInputs(std::span<const MeasuredPoint> points, const FitKnown& known,
                                     Problem& pr, const char* given = "given") {
  if (!Usable(known.S))
    return Failed(FitFailure::InvalidKnown, "the area S must be finite and > 0");
  if (!Usable(known.T))
    return Failed(FitFailure::InvalidKnown, "the temperature T must be finite and > 0");
  pr.base.S = known.S;
  pr.base.T = known.T;
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    const auto& h = known.held[j];
    if (!h) {
      pr.free.push_back(j);
      continue;
    }
    const bool zeroRs = j == static_cast<std::size_t>(FitParameter::Rs) && *h == 0;
    if (!Usable(*h) && !zeroRs)
      return Failed(
          FitFailure::InvalidKnown,
          "the held value of " + std::string(kFitParameterNames[j]) +
              (j == static_cast<std::size_t>(FitParameter::Rs) ? " must be finite and >= 0"
                                                               : " must be finite and > 0"));
    pr.base.*kFitParameterMembers[j] = *h;
  }
  const std::size_t needed = std::max(kMinFitPoints, pr.free.size() + 1);
  if (points.size() < needed)
    return Failed(FitFailure::TooFewPoints, "too few points: " + std::to_string(points.size()) +
                                                " " + given + ", at least " +
                                                std::to_string(needed) + " needed");
  for (std::size_t i = 0; i < points.size(); ++i)
    if (!std::isfinite(points[i].V) || !std::isfinite(points[i].I))
      return Failed(FitFailure::NonFiniteData,
                    "point " + std::to_string(i + 1) + " is not a finite number");
  if (std::none_of(points.begin(), points.end(),
                   [](const MeasuredPoint& q) { return q.V > 0 && q.I < 0; }))
    return Failed(FitFailure::NoIlluminatedQuadrant,
                  "no point with V > 0 and I < 0: the curve is not that of an illuminated cell");
  if (pr.free.empty()) return Failed(FitFailure::InvalidKnown, "all five parameters are held");
  return std::nullopt;
}

// The measured points into pr, with the residuals' scale (the curve's
// short-circuit current) and Jo's anchor at its open-circuit voltage (used
// where Jo and n are both fitted). Returns the curve's features, from which
// the starts are built.
Features LoadCurve(std::span<const MeasuredPoint> points, Problem& pr) {
  const auto m = static_cast<Eigen::Index>(points.size());
  pr.V.resize(m);
  pr.I.resize(m);
  for (Eigen::Index i = 0; i < m; ++i) {
    pr.V[i] = points[static_cast<std::size_t>(i)].V;
    pr.I[i] = points[static_cast<std::size_t>(i)].I;
  }
  const Features features = CurveFeatures({points.begin(), points.end()});
  pr.scale = features.Isc;
  pr.anchored = pr.Free(FitParameter::Jo) && pr.Free(FitParameter::n);
  pr.anchor = features.Voc / ThermalVoltage(1, pr.base.T);
  return features;
}

// The starts by variable projection. With the measured current I put into
// the diode's voltage Vd = V − I·Rs, the model's equation
//   I = S·Jo·(e^(Vd/Vt) − 1) + G·Vd − S·Jph
// is linear in S·Jo, G = 1/Rsh and S·Jph for a given Rs and n: a least-
// squares problem of three columns, solved exactly. Its residual (the
// "implicit" one) vanishes at the true cell of a noise-free curve, whatever
// part of the knee the curve shows, so a search over Rs and n alone
// (ProjectionStarts) lands on the cell that the minimiser then only polishes
// on the true residuals. On a noisy curve the weights (ProjectLinear) make
// the implicit residuals count about as the explicit ones; the start is
// near the optimum, not at it.
struct LinearCell {
  double ss = kInf;   // the implicit residuals' sum of squares (units of pr.scale)
  double logJoS = 0;  // ln(S·Jo)
  double G = 0;       // 1/Rsh (S), 0 where the shunt dropped out
  double JphS = 0;    // S·Jph (A)
};

// The linear parameters for given Rs and n: the free ones of S·Jo, G and
// S·Jph by least squares on the implicit residuals (weighted as the fit's),
// the held ones as given. G < 0 drops the shunt (G = 0); S·Jo <= 0 or
// S·Jph <= 0 leave no cell (ss = +inf).
LinearCell ProjectLinear(const Problem& pr, const Eigen::VectorXd& slope, double Rs, double n,
                         Eigen::VectorXd* residuals = nullptr) {
  const CellParameters& b = pr.base;
  const Eigen::Index m = pr.V.size();
  const double Vt = ThermalVoltage(n, b.T);
  const bool freeJo = pr.Free(FitParameter::Jo), freeG = pr.Free(FitParameter::Rsh),
             freeJph = pr.Free(FitParameter::Jph);
  Eigen::VectorXd Vd(m), y(m), t(m);
  for (Eigen::Index i = 0; i < m; ++i) {
    Vd[i] = pr.V[i] - pr.I[i] * Rs;
    y[i] = Vd[i] / Vt;
    t[i] = pr.I[i] / pr.scale;
  }
  const double ymax = y.maxCoeff();
  LinearCell c;
  if (!std::isfinite(ymax)) return c;
  // The held ones taken off the measured current.
  if (!freeJo) {
    const double logJoS = std::log(b.S * b.Jo);
    for (Eigen::Index i = 0; i < m; ++i) t[i] -= (std::exp(logJoS + y[i]) - b.S * b.Jo) / pr.scale;
    c.logJoS = logJoS;
  }
  if (!freeG) {
    t -= Vd / (b.Rsh * pr.scale);
    c.G = 1 / b.Rsh;
  }
  if (!freeJph) {
    t.array() += b.Jph * b.S / pr.scale;
    c.JphS = b.Jph * b.S;
  }
  if (!t.allFinite()) return c;
  LinearCell best = c;
  // The diode's column relative to its largest value, which cannot overflow.
  Eigen::MatrixXd A(m, 3);
  A.col(0) = (y.array() - ymax).exp() - std::exp(-ymax);
  A.col(1) = Vd;
  A.col(2).setConstant(-1);
  // An implicit residual is the explicit one times 1 + Rs·g, g the diode's
  // and the shunt's conductance, which the curve's own slope dI/dV = g/(1 +
  // Rs·g) gives: weighted by 1 − Rs·dI/dV, the sum of squares follows the
  // fit's own, without the cliff where a larger Rs than the truth folds Vd.
  Eigen::VectorXd w = (1 - Rs * slope.array()).max(1e-3);
  if (pr.weight.size() > 0) w.array() *= pr.weight.array();
  t.array() *= w.array();
  for (Eigen::Index j = 0; j < 3; ++j) A.col(j).array() *= w.array();
  // Non-negative least squares by its active sets: the unconstrained
  // solution on each subset of the free columns, the best of those whose
  // coefficients are admissible (S·Jo > 0, G >= 0, S·Jph > 0) winning; a
  // column left out sits at its edge (0, or a trace of a diode or light).
  const bool free[3] = {freeJo, freeG, freeJph};
  for (int subset = 7; subset >= 0; --subset) {
    std::vector<Eigen::Index> cols;
    bool possible = true;
    for (Eigen::Index j = 0; j < 3; ++j)
      if (subset & (1 << j)) {
        possible = possible && free[j];
        cols.push_back(j);
      }
    if (!possible) continue;
    const auto k = static_cast<Eigen::Index>(cols.size());
    Eigen::MatrixXd B(m, k);
    Eigen::VectorXd norm(k);
    for (Eigen::Index j = 0; j < k; ++j) {
      B.col(j) = A.col(cols[static_cast<std::size_t>(j)]);
      norm[j] = B.col(j).norm();
      possible = possible && norm[j] > 0;
      if (possible) B.col(j) /= norm[j];
    }
    if (!possible) continue;
    const Eigen::VectorXd coef =
        k > 0 ? Eigen::VectorXd(B.colPivHouseholderQr().solve(t)) : Eigen::VectorXd();
    if (!coef.allFinite()) continue;
    // The edges of the columns left out.
    double logJoS = freeJo ? std::log(1e-12 * pr.scale) - ymax : c.logJoS;
    double G = freeG ? 0 : c.G;
    double JphS = freeJph ? 1e-12 * pr.scale : c.JphS;
    bool admissible = true;
    for (Eigen::Index j = 0; j < k; ++j) {
      const double v = coef[j] * pr.scale / norm[j];
      switch (cols[static_cast<std::size_t>(j)]) {
        case 0:
          admissible = admissible && v > 0;
          if (v > 0) logJoS = std::log(v) - ymax;
          break;
        case 1:
          admissible = admissible && v >= 0;
          G = std::max(v, 0.0);
          break;
        default:
          admissible = admissible && v > 0;
          if (v > 0) JphS = v;
      }
    }
    if (!admissible) continue;
    const Eigen::VectorXd r = t - B * coef;
    const double ss = r.squaredNorm();
    if (ss < best.ss) {
      best = {ss, logJoS, G, JphS};
      if (residuals) *residuals = r;
    }
    // The full set admissible: it is the optimum.
    if (subset == (freeJo ? 1 : 0) + (freeG ? 2 : 0) + (freeJph ? 4 : 0)) break;
  }
  return best;
}

// Nelder–Mead on f over d <= 2 coordinates from u with initial steps `step`,
// at most `evaluations` evaluations; moves u to the best vertex and returns
// its value.
template <class F>
double NelderMead(F&& f, Eigen::VectorXd& u, const Eigen::VectorXd& step, int evaluations) {
  const Eigen::Index d = u.size();
  std::vector<Eigen::VectorXd> x(static_cast<std::size_t>(d + 1), u);
  std::vector<double> v(static_cast<std::size_t>(d + 1));
  for (Eigen::Index j = 0; j < d; ++j) x[static_cast<std::size_t>(j + 1)][j] += step[j];
  for (std::size_t j = 0; j < x.size(); ++j) v[j] = f(x[j]);
  int used = static_cast<int>(x.size());
  std::vector<std::size_t> order(x.size());
  while (used < evaluations) {
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    const std::size_t best = order.front(), worst = order.back(), next = order[order.size() - 2];
    double size = 0;
    for (const Eigen::VectorXd& p : x) size = std::max(size, (p - x[best]).cwiseAbs().maxCoeff());
    if (size < 1e-10 || !(v[worst] > v[best] * (1 + 1e-14))) break;
    Eigen::VectorXd centre = Eigen::VectorXd::Zero(d);
    for (std::size_t j = 0; j < x.size(); ++j)
      if (j != worst) centre += x[j] / static_cast<double>(d);
    const Eigen::VectorXd reflected = centre + (centre - x[worst]);
    const double fr = f(reflected);
    ++used;
    if (fr < v[best]) {
      const Eigen::VectorXd expanded = centre + 2 * (centre - x[worst]);
      const double fe = f(expanded);
      ++used;
      if (fe < fr)
        x[worst] = expanded, v[worst] = fe;
      else
        x[worst] = reflected, v[worst] = fr;
    } else if (fr < v[next]) {
      x[worst] = reflected, v[worst] = fr;
    } else {
      const Eigen::VectorXd contracted = fr < v[worst]
                                             ? Eigen::VectorXd(centre + 0.5 * (reflected - centre))
                                             : Eigen::VectorXd(centre + 0.5 * (x[worst] - centre));
      const double fc = f(contracted);
      ++used;
      if (fc < std::min(fr, v[worst])) {
        x[worst] = contracted, v[worst] = fc;
      } else {
        for (std::size_t j = 0; j < x.size(); ++j) {
          if (j == best) continue;
          x[j] = x[best] + 0.5 * (x[j] - x[best]);
          v[j] = f(x[j]);
          ++used;
        }
      }
    }
  }
  const auto best = static_cast<std::size_t>(std::min_element(v.begin(), v.end()) - v.begin());
  u = x[best];
  return v[best];
}

// The projected residuals as a function of the searched coordinates, for
// Eigen's minimiser with numerical derivatives.
struct ProjectedResiduals : Eigen::DenseFunctor<double> {
  std::function<void(const Eigen::VectorXd&, Eigen::VectorXd&)> residuals;
  ProjectedResiduals(Eigen::Index inputs, Eigen::Index values,
                     std::function<void(const Eigen::VectorXd&, Eigen::VectorXd&)> r)
      : Eigen::DenseFunctor<double>(static_cast<int>(inputs), static_cast<int>(values)),
        residuals(std::move(r)) {}
  int operator()(const Eigen::VectorXd& u, Eigen::VectorXd& fvec) const {
    residuals(u, fvec);
    return 0;
  }
};

// Eigen's minimiser on projected residuals `g` from u (moved to where it
// stops), with central differences of step `h`, at most `evaluations`
// evaluations and the relative tolerance `tolerance` on both the sum of
// squares and the coordinates.
void MinimiseProjected(ProjectedResiduals& g, Eigen::VectorXd& u, double h, int evaluations,
                       double tolerance) {
  Eigen::NumericalDiff<ProjectedResiduals, Eigen::Central> diff(g, h);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<ProjectedResiduals, Eigen::Central>> lm(diff);
  lm.setMaxfev(evaluations);
  lm.setFtol(tolerance);
  lm.setXtol(tolerance);
  lm.minimize(u);
}

// The curve's slope dI/dV at each point, from its neighbours in voltage
// order (one-sided at the ends, 0 between points of one voltage).
Eigen::VectorXd LocalSlopes(const Problem& pr) {
  const Eigen::Index m = pr.V.size();
  std::vector<Eigen::Index> order(static_cast<std::size_t>(m));
  std::iota(order.begin(), order.end(), Eigen::Index{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](Eigen::Index a, Eigen::Index b) { return pr.V[a] < pr.V[b]; });
  Eigen::VectorXd slope = Eigen::VectorXd::Zero(m);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Eigen::Index a = order[k > 0 ? k - 1 : k];
    const Eigen::Index b = order[k + 1 < order.size() ? k + 1 : k];
    const double dV = pr.V[b] - pr.V[a];
    if (dV > 0) slope[order[k]] = (pr.I[b] - pr.I[a]) / dV;
  }
  return slope;
}

// The minimiser's coordinates of the cell that the projection gives for Rs
// and n (the free ones; Rs at least 1e-9 of the curve's V/Isc, rScale, and
// an Rsh of a million times that where the shunt dropped out).
Eigen::VectorXd ProjectedStart(const Problem& pr, double Rs, double n, const LinearCell& lin,
                               double rScale) {
  CellParameters p = pr.base;
  p.Rs = pr.Free(FitParameter::Rs) ? std::max(Rs, 1e-9 * rScale) : pr.base.Rs;
  p.n = n;
  p.Jph = lin.JphS / p.S;
  p.Rsh = pr.Free(FitParameter::Rsh) ? (lin.G > 0 ? 1 / lin.G : 1e6 * rScale) : pr.base.Rsh;
  const double logJo = lin.logJoS - std::log(p.S);
  p.Jo = std::exp(logJo);
  Eigen::VectorXd x = pr.Coordinates(p);
  // Jo in its log, which may lie below the range of a double.
  if (pr.Free(FitParameter::Jo))
    x[static_cast<Eigen::Index>(pr.Position(FitParameter::Jo))] =
        logJo + (pr.anchored ? pr.anchor / n : 0);
  return x;
}

// The starts by variable projection (above): a grid over ln Rs (with Rs = 0,
// and just below 1/(the steepest slope)) and ln n, each free one only, then
// Nelder–Mead and Gauss–Newton from up to kProjectionStarts local minima of
// the grid apart from each other, the best cell near that steepest slope,
// and the Rs and n of each of `seeds`; the cells at the minima found, in the
// minimiser's coordinates, until one meets the points to their rounding
// level. Rs's scale is the curve's V/Isc.
constexpr std::size_t kProjectionStarts = 3;
std::vector<Eigen::VectorXd> ProjectionStarts(const Problem& pr, const Features& f,
                                              const std::vector<CellParameters>& seeds) {
  const bool freeRs = pr.Free(FitParameter::Rs), freeN = pr.Free(FitParameter::n);
  const Eigen::VectorXd slope = LocalSlopes(pr);
  const double rScale = std::max({f.Voc, f.lastV, 1e-3}) / f.Isc;
  // Rs = 0 at index 0, then 3 per decade from 1e-6 to 10 of the scale.
  std::vector<double> rsGrid;
  std::vector<bool> cliff;  // the Rs values just below the steepest slope's
  if (freeRs) {
    std::vector<std::pair<double, bool>> values{{0, false}};
    for (int k = -18; k <= 3; ++k) values.emplace_back(rScale * std::pow(10.0, k / 3.0), false);
    // A series-limited curve's slope dI/dV approaches 1/Rs where the diode
    // conducts, and a larger Rs folds Vd back there: the optimum lies just
    // below 1/(the steepest slope), which the grid above passes over.
    const double rsMax = 1 / slope.maxCoeff();
    if (std::isfinite(rsMax) && rsMax > 0)
      for (int k = 1; k <= 12; ++k)
        values.emplace_back(rsMax * (1 - std::pow(10.0, -k / 2.0)), true);
    std::sort(values.begin(), values.end());
    for (const auto& [Rs, near] : values) rsGrid.push_back(Rs), cliff.push_back(near);
  } else {
    rsGrid.push_back(pr.base.Rs);
    cliff.push_back(false);
  }
  std::vector<double> nGrid;
  if (freeN)
    nGrid = {0.6, 0.8, 1.0, 1.25, 1.5, 1.8, 2.2, 2.7, 3.5, 5.0};
  else
    nGrid = {pr.base.n};
  struct Cell {
    double ss;
    std::size_t r, n;
  };
  std::vector<Cell> grid;
  for (std::size_t r = 0; r < rsGrid.size(); ++r)
    for (std::size_t k = 0; k < nGrid.size(); ++k)
      grid.push_back({ProjectLinear(pr, slope, rsGrid[r], nGrid[k]).ss, r, k});
  std::stable_sort(grid.begin(), grid.end(),
                   [](const Cell& a, const Cell& b) { return a.ss < b.ss; });
  // The grid's local minima (no neighbour lower), best first and apart from
  // each other, and the best cell just below the steepest slope's Rs.
  const std::size_t nr = rsGrid.size(), nn = nGrid.size();
  std::vector<double> at(nr * nn);
  for (const Cell& c : grid) at[c.r * nn + c.n] = c.ss;
  auto local = [&](const Cell& c) {
    for (std::size_t r = c.r > 0 ? c.r - 1 : 0; r <= std::min(c.r + 1, nr - 1); ++r)
      for (std::size_t k = c.n > 0 ? c.n - 1 : 0; k <= std::min(c.n + 1, nn - 1); ++k)
        if (at[r * nn + k] < c.ss) return false;
    return true;
  };
  auto apart = [&](const Cell& c, const std::vector<Cell>& chosen) {
    return std::all_of(chosen.begin(), chosen.end(), [&](const Cell& o) {
      return std::max(c.r, o.r) - std::min(c.r, o.r) > 1 ||
             std::max(c.n, o.n) - std::min(c.n, o.n) > 1;
    });
  };
  std::vector<Cell> chosen;
  for (const Cell& c : grid) {
    if (!(c.ss < kInf) || chosen.size() == kProjectionStarts) break;
    if (local(c) && apart(c, chosen)) chosen.push_back(c);
  }
  for (const Cell& c : grid)
    if (c.ss < kInf && cliff[c.r]) {
      if (apart(c, chosen)) chosen.push_back(c);
      break;
    }
  // From there, and from the Rs and n of the best starts of the curve's
  // features.
  std::vector<std::pair<double, double>> origins;
  for (const Cell& c : chosen) origins.emplace_back(rsGrid[c.r], nGrid[c.n]);
  for (const CellParameters& p : seeds)
    if (std::isfinite(p.Rs) && p.Rs >= 0 && p.n > 0.3 && p.n < 20)
      origins.emplace_back(freeRs ? p.Rs : pr.base.Rs, freeN ? p.n : pr.base.n);
  std::vector<Eigen::VectorXd> starts;
  for (const auto& [originRs, originN] : origins) {
    if (pr.Cancelled()) break;
    // The searched coordinates: ln Rs (Rs > 0) and ln n, each where free.
    const bool searchRs = freeRs && originRs > 0;
    Eigen::VectorXd u(static_cast<Eigen::Index>(searchRs) + static_cast<Eigen::Index>(freeN));
    Eigen::VectorXd step(u.size());
    Eigen::Index j = 0;
    if (searchRs) u[j] = std::log(originRs), step[j++] = std::log(10.0) / 3;
    if (freeN) u[j] = std::log(originN), step[j] = 0.1;
    const double fixedRs = searchRs ? 0 : originRs;
    auto at = [&](const Eigen::VectorXd& w) {
      Eigen::Index i = 0;
      const double Rs = searchRs ? std::exp(w[i++]) : fixedRs;
      const double n = freeN ? std::exp(w[i]) : pr.base.n;
      return std::pair{Rs, n};
    };
    auto objective = [&](const Eigen::VectorXd& w) {
      const auto [Rs, n] = at(w);
      return n > 0.3 && n < 20 ? ProjectLinear(pr, slope, Rs, n).ss : kInf;
    };
    if (u.size() > 0) {
      NelderMead(objective, u, step, 300);
      // Then Gauss–Newton on the projected residuals themselves, which
      // follows a narrow valley (a curve that shows little of the knee)
      // where the simplex stalls.
      ProjectedResiduals g(
          u.size(), pr.V.size(), [&](const Eigen::VectorXd& w, Eigen::VectorXd& r) {
            const auto [Rs, n] = at(w);
            if (!(n > 0.3 && n < 20) || !(ProjectLinear(pr, slope, Rs, n, &r).ss < kInf))
              r.setConstant(kRejectedResidual);
          });
      Eigen::VectorXd polished = u;
      MinimiseProjected(g, polished, 1e-10, 400, 1e-14);
      if (polished.allFinite() && objective(polished) < objective(u)) u = polished;
    }
    const auto [Rs, n] = at(u);
    const LinearCell lin = ProjectLinear(pr, slope, Rs, n);
    if (!(lin.ss < kInf)) continue;
    Eigen::VectorXd x = ProjectedStart(pr, Rs, n, lin, rScale);
    if (x.allFinite()) starts.push_back(std::move(x));
    // A cell that meets the points to their rounding level: no other search
    // can do better.
    if (lin.ss <= static_cast<double>(pr.V.size()) * kRoundingResidual * kRoundingResidual) break;
  }
  return starts;
}

// The projection's valley walked along n. Where a curve barely separates Rs
// and n (a series-limited cell whose curve is nearly a straight line, and
// which stops short of Voc), the projected sum of squares over (ln Rs, ln n)
// is a valley far narrower across than along, and curved: a change of n is
// taken up almost wholly by Rs and the linear parameters, and Nelder–Mead
// and Gauss–Newton in the two coordinates creep along it and stop short of
// the true cell. At a fixed n the projection over ln Rs alone has one
// narrow minimum, which Gauss–Newton finds from a near Rs; the profile
// P(n) = min over Rs is then smooth in n and falls to the rounding level
// at the true n. So: P on a grid of n (a factor 1.15 apart, from 0.5 to 10,
// with the n of `from`), each Rs continued from its neighbour's towards
// both ends, then a golden-section search on ln n around the grid's lowest
// point and Gauss–Newton on both coordinates from there (ValleyStart).
//
// The projected sum of squares at n, at its minimum over Rs (free) by
// Gauss–Newton on ln Rs from Rs, which moves there; at the given Rs where
// that finds nothing lower, or where Rs is held.
double ProfileOverRs(const Problem& pr, const Eigen::VectorXd& slope, double n, double& Rs) {
  if (!pr.Free(FitParameter::Rs)) return ProjectLinear(pr, slope, pr.base.Rs, n).ss;
  const double start = ProjectLinear(pr, slope, Rs, n).ss;
  ProjectedResiduals g(1, pr.V.size(), [&](const Eigen::VectorXd& w, Eigen::VectorXd& r) {
    if (!(ProjectLinear(pr, slope, std::exp(w[0]), n, &r).ss < kInf))
      r.setConstant(kRejectedResidual);
  });
  Eigen::VectorXd u(1);
  u[0] = std::log(Rs);
  MinimiseProjected(g, u, 1e-12, 120, 1e-15);
  const double ss = std::isfinite(u[0]) ? ProjectLinear(pr, slope, std::exp(u[0]), n).ss : kInf;
  if (!(ss < start)) return start;
  Rs = std::exp(u[0]);
  return ss;
}

// The walk along the valley from the Rs and n of `from`: the cell at its
// end, in the minimiser's coordinates (empty where none could be formed).
Eigen::VectorXd ValleyStart(const Problem& pr, const Features& f, const CellParameters& from) {
  const bool freeRs = pr.Free(FitParameter::Rs), freeN = pr.Free(FitParameter::n);
  const Eigen::VectorXd slope = LocalSlopes(pr);
  const double rScale = std::max({f.Voc, f.lastV, 1e-3}) / f.Isc;
  const double fromRs = freeRs ? std::max(from.Rs, 1e-9 * rScale) : pr.base.Rs;
  const double fromN = freeN ? std::clamp(from.n, 0.5, 10.0) : pr.base.n;
  std::vector<double> ns{fromN};
  if (freeN)
    for (double n = 0.5; n <= 10; n *= 1.15)
      if (std::abs(std::log(n / fromN)) > 0.05) ns.push_back(n);
  // Finer steps of 0.5 % within 5 % of the n the search stopped at: there
  // the profile can hold a second, deeper minimum a step of the coarse grid
  // passes over (its Rs on another branch: 0.002 Ω at n 1.074, the true
  // 0.89 Ω at n 1.065).
  if (freeN)
    for (int k = -10; k <= 10; ++k)
      if (k != 0) ns.push_back(fromN * (1 + 0.005 * k));
  std::sort(ns.begin(), ns.end());
  const auto first = static_cast<std::size_t>(std::find(ns.begin(), ns.end(), fromN) - ns.begin());
  std::vector<double> rs(ns.size(), fromRs), ss(ns.size(), kInf);
  ss[first] = ProfileOverRs(pr, slope, ns[first], rs[first]);
  for (std::size_t k = first + 1; k < ns.size() && !pr.Cancelled(); ++k)
    rs[k] = rs[k - 1], ss[k] = ProfileOverRs(pr, slope, ns[k], rs[k]);
  for (std::size_t k = first; k-- > 0 && !pr.Cancelled();)
    rs[k] = rs[k + 1], ss[k] = ProfileOverRs(pr, slope, ns[k], rs[k]);
  const auto best = static_cast<std::size_t>(std::min_element(ss.begin(), ss.end()) - ss.begin());
  if (!(ss[best] < kInf) || pr.Cancelled()) return {};
  double n = ns[best], Rs = rs[best], value = ss[best];
  if (ns.size() > 1) {
    // Golden section on ln n between the neighbours of the lowest point.
    double a = std::log(ns[best > 0 ? best - 1 : best]);
    double b = std::log(ns[best + 1 < ns.size() ? best + 1 : best]);
    constexpr double kGolden = 0.6180339887498949;
    auto at = [&](double ln, double& rsAt) {
      rsAt = Rs;
      return ProfileOverRs(pr, slope, std::exp(ln), rsAt);
    };
    double c = b - kGolden * (b - a), d = a + kGolden * (b - a), rsC = Rs, rsD = Rs;
    double fc = at(c, rsC), fd = at(d, rsD);
    for (int i = 0; i < 40 && b - a > 1e-9 && !pr.Cancelled(); ++i) {
      if (fc < fd) {
        b = d, d = c, fd = fc, rsD = rsC;
        c = b - kGolden * (b - a);
        fc = at(c, rsC);
      } else {
        a = c, c = d, fc = fd, rsC = rsD;
        d = a + kGolden * (b - a);
        fd = at(d, rsD);
      }
      if (std::min(fc, fd) < value) {
        const bool left = fc < fd;
        value = left ? fc : fd;
        n = std::exp(left ? c : d);
        Rs = left ? rsC : rsD;
      }
    }
  }
  // Gauss–Newton on both coordinates from there.
  if (freeRs && freeN) {
    ProjectedResiduals g(2, pr.V.size(), [&](const Eigen::VectorXd& w, Eigen::VectorXd& r) {
      const double nw = std::exp(w[1]);
      if (!(nw > 0.3 && nw < 20) || !(ProjectLinear(pr, slope, std::exp(w[0]), nw, &r).ss < kInf))
        r.setConstant(kRejectedResidual);
    });
    Eigen::VectorXd u(2);
    u << std::log(Rs), std::log(n);
    MinimiseProjected(g, u, 1e-12, 200, 1e-15);
    if (u.allFinite() && std::exp(u[1]) > 0.3 && std::exp(u[1]) < 20) {
      const double polished = ProjectLinear(pr, slope, std::exp(u[0]), std::exp(u[1])).ss;
      if (polished < value) Rs = std::exp(u[0]), n = std::exp(u[1]), value = polished;
    }
  }
  const LinearCell lin = ProjectLinear(pr, slope, Rs, n);
  if (!(lin.ss < kInf)) return {};
  return ProjectedStart(pr, Rs, n, lin, rScale);
}

// A start of the grid with its sum of squares and its reading of the
// short-circuit slope (the family it belongs to).
struct Start {
  double ss;
  int family;  // 0: the shunt's reading, 1: the series', 2: by variable projection
  Eigen::VectorXd x;
};

// The points `rows` of pr (indices into its voltages), in that order; the
// rest of the problem as it is.
Problem PointsOf(const Problem& pr, const std::vector<Eigen::Index>& rows) {
  const auto k = static_cast<Eigen::Index>(rows.size());
  Problem sub = pr;
  sub.V.resize(k);
  sub.I.resize(k);
  if (pr.weight.size() > 0) sub.weight.resize(k);
  for (Eigen::Index j = 0; j < k; ++j) {
    const Eigen::Index i = rows[static_cast<std::size_t>(j)];
    sub.V[j] = pr.V[i];
    sub.I[j] = pr.I[i];
    if (pr.weight.size() > 0) sub.weight[j] = pr.weight[i];
  }
  return sub;
}

// Every step-th point of pr (the first, then in input order).
Problem EveryNth(const Problem& pr, Eigen::Index step) {
  std::vector<Eigen::Index> rows;
  for (Eigen::Index i = 0; i < pr.V.size(); i += step) rows.push_back(i);
  return PointsOf(pr, rows);
}

// The starts: the grid over both readings of the short-circuit slope, n
// and Rs's share of the open-circuit slope (StartFor), ranked by their sum
// of squares on every third point (a ranking, for which a third of the
// curve's points tell the grid's cells apart as well; a third of the
// cost), +inf where the model cannot be evaluated; equal sums keep the
// grid's order. With `projection`, the starts by variable projection
// (ProjectionStarts) join them, ranked on every point.
std::vector<Start> RankedStarts(const Problem& pr, const Features& features, bool projection) {
  Residuals f(pr);
  const Problem thinned = EveryNth(pr, 3);
  Residuals onThinned(thinned);
  std::vector<Start> starts;
  for (const bool seriesLimited : {false, true})
    for (const double n : {1.0, 1.5, 2.0, 3.0})
      for (const double share : {0.9, 0.5, 0.1, 1e-3}) {
        Eigen::VectorXd x = StartFor(pr, features, n, share, seriesLimited);
        const double ss = SumOfSquares(onThinned, x);
        starts.push_back({std::isfinite(ss) ? ss : kInf, seriesLimited ? 1 : 0, std::move(x)});
      }
  // The best start of each family seeds the projection's search too.
  std::vector<CellParameters> seeds;
  if (!projection) {
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.ss < b.ss; });
    return starts;
  }
  for (const int family : {0, 1}) {
    const Start* best = nullptr;
    for (const Start& s : starts)
      if (s.family == family && s.ss < kInf && (best == nullptr || s.ss < best->ss)) best = &s;
    if (best != nullptr) seeds.push_back(pr.Cell(best->x));
  }
  for (Eigen::VectorXd& x : ProjectionStarts(pr, features, seeds)) {
    const double ss = SumOfSquares(f, x);
    starts.push_back({std::isfinite(ss) ? ss : kInf, 2, std::move(x)});
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const Start& a, const Start& b) { return a.ss < b.ss; });
  return starts;
}

// The refinement of one start by Levenberg–Marquardt, with at most
// maxEvaluations evaluations of the curve: moves x to where the minimiser
// stopped and sets ss to the sum of squares there; adds the minimiser's
// iterations to `iterations` and counts the start in `runs` once the
// minimiser took it up. False when the start ran out of evaluations still
// gaining, or ended outside the model's domain or cancelled. Without
// creepStops, only the minimiser's own tests end it (a minimum that left
// more than the noise, where creeping on may still reach the optimum).
bool Refine(const Problem& pr, Eigen::VectorXd& x, int maxEvaluations, double& ss, int& iterations,
            int& runs, bool creepStops = true) {
  const Eigen::Index m = pr.V.size();
  const auto k = static_cast<Eigen::Index>(pr.free.size());
  Residuals g(pr);
  fit::LevenbergMarquardt<Residuals> lm(g, m, k);
  lm.setFtol(kFtol);
  lm.setXtol(kXtol);
  lm.setGtol(0);
  lm.setMaxfev(maxEvaluations);
  std::vector<double> history;
  // Whether the last kStagnationWindow iterations gained next to nothing.
  auto stagnant = [&] {
    const double now = history.back();
    const double earlier = history[history.size() - kStagnationWindow];
    return earlier - now <= kStagnation * now / static_cast<double>(m - k) ||
           now <= static_cast<double>(m) * kRoundingResidual * kRoundingResidual;
  };
  auto status = lm.Init(x);
  if (status == fit::LmStatus::ImproperInput) return false;
  bool crept = false;
  do {
    status = lm.Step(x);
    history.push_back(lm.fnorm() * lm.fnorm());
    crept = creepStops && history.size() > kStagnationWindow && stagnant();
  } while (status == fit::LmStatus::Running && !crept);
  ++runs;
  iterations += static_cast<int>(lm.iterations());
  ss = SumOfSquares(g, x);
  if (status == fit::LmStatus::ImproperInput || !(ss < kInf)) return false;
  return crept || status != fit::LmStatus::TooManyEvaluations;
}

// Where a refinement ended: the minimiser's coordinates, the sum of
// squares there and the iterations that led there.
struct Minimum {
  Eigen::VectorXd x;
  double ss = kInf;
  int iterations = 0;
  bool converged = true;  // false: where the minimiser ran out of evaluations
};

// Whether two minima the refinement reached from different starts, at
// coordinates a and b with sums of squares ssA and ssB, are the same one:
// every coordinate within kSameMinimum; or the same sum of squares to 1e-9
// and every coordinate within kSameMinimum but Rs or Rsh where both lie at
// their edge, far below (Rs) or above (Rsh) the curve's own V/I scale, a
// flat direction in which each run stops wherever it crept to (a shunt of
// e^33 or e^36 Ω meets the points alike).
constexpr double kSameMinimum = 1e-3;
bool SameMinimum(const Problem& pr, const Eigen::VectorXd& a, double ssA, const Eigen::VectorXd& b,
                 double ssB) {
  if ((a - b).cwiseAbs().maxCoeff() <= kSameMinimum) return true;
  if (!(std::abs(ssA - ssB) <= 1e-9 * std::max(ssA, ssB))) return false;
  const double scale = pr.V.cwiseAbs().maxCoeff() / pr.scale;  // Ω
  const CellParameters ca = pr.Cell(a), cb = pr.Cell(b);
  for (Eigen::Index j = 0; j < a.size(); ++j) {
    if (std::abs(a[j] - b[j]) <= kSameMinimum) continue;
    const auto q = static_cast<FitParameter>(pr.free[static_cast<std::size_t>(j)]);
    const bool edge = (q == FitParameter::Rs && ca.Rs < 1e-7 * scale && cb.Rs < 1e-7 * scale) ||
                      (q == FitParameter::Rsh && ca.Rsh > 1e7 * scale && cb.Rsh > 1e7 * scale);
    if (!edge) return false;
  }
  return true;
}

// The choice of the best start: the kRefinedStarts (or perFamily) best of
// each family are refined, best first, and the smallest sum of squares
// among those that converged wins; one that meets the points to the
// rounding level of their currents ends the search. With kRefinedStarts
// (the ordinary search, not the exhaustive ones after a poor fit), so does
// a start that reaches a minimum an earlier one reached (SameMinimum): two
// starts agree on it, and the others, as far as the validation's curves
// show, only find it again. The best start that ran out of evaluations,
// where it lies below that minimum, goes on: a start still descending towards the true minimum must
// not lose to a worse one that stopped early (a noise-free series-limited curve whose better start
// needs more steps). Where no start reached a minimum at all, the best of them goes on with a
// larger allowance. An infinite ss where none converged.
Minimum BestStart(const Problem& pr, const std::vector<Start>& starts, int& runs,
                  std::size_t perFamily = kRefinedStarts) {
  Minimum best;
  Minimum unfinished;  // the best start that ran out of evaluations
  std::size_t refined[3] = {0, 0, 0};
  const bool untilAgreed = perFamily == kRefinedStarts;
  std::vector<std::pair<Eigen::VectorXd, double>> reached;  // the minima converged to
  for (const Start& start : starts) {
    const auto family = static_cast<std::size_t>(start.family);
    if (refined[family] == perFamily) continue;
    ++refined[family];
    Eigen::VectorXd x = start.x;
    double ss = kInf;
    int iterations = 0;
    const bool converged = Refine(pr, x, kMaxEvaluationsPerStart, ss, iterations, runs);
    bool agreed = false;
    if (converged && untilAgreed) {
      for (const auto& [other, otherSs] : reached)
        agreed = agreed || SameMinimum(pr, x, ss, other, otherSs);
      reached.emplace_back(x, ss);
    }
    if (converged && ss < best.ss)
      best = {std::move(x), ss, iterations};
    else if (!converged && ss < unfinished.ss)
      unfinished = {std::move(x), ss, iterations};
    // At the rounding level of the currents no start can do better.
    if (best.ss <= static_cast<double>(pr.V.size()) * kRoundingResidual * kRoundingResidual) break;
    if (agreed) break;
  }
  if (unfinished.ss < best.ss) {
    double ss = kInf;
    const int allowance = best.ss < kInf ? kMaxEvaluationsContinued : kMaxEvaluationsLastStart;
    const bool converged = Refine(pr, unfinished.x, allowance, ss, unfinished.iterations, runs);
    if (converged && ss < best.ss) best = {std::move(unfinished.x), ss, unfinished.iterations};
    // No start reached a minimum: the lowest point reached, marked as such,
    // which the fit takes only where it meets the points to their noise.
    else if (!(best.ss < kInf) && ss < kRejectedResidual)
      best = {std::move(unfinished.x), ss, unfinished.iterations, false};
  }
  return best;
}

// The final refinement, in the natural coordinates: the logs make the edges
// Rs = 0 and 1/Rsh = 0 infinitely far and flat, so a start can stop on its
// way there although the curve is better met inside. Taken where it
// converges without raising the sum of squares; pr then stays in the
// natural coordinates, in which best.x now lies, and best counts its
// iterations too. On the exact current, which pr has from then on: this is
// the fit's final polish (where it is not taken, the minimum found on the
// search's current is polished in its own coordinates, PolishExact).
void PolishExact(Problem& pr, Minimum& best);
void RefineNatural(Problem& pr, Minimum& best, int& runs) {
  const CellParameters logBest = pr.Cell(best.x);
  const bool searched = pr.searchCurrent;
  pr.natural = true;
  pr.searchCurrent = false;
  Eigen::VectorXd x = pr.Coordinates(logBest);
  double ss = kInf;
  int iterations = 0;
  if (Refine(pr, x, kMaxEvaluationsPerStart, ss, iterations, runs) && ss <= best.ss) {
    best.x = std::move(x);
    best.ss = ss;
    best.iterations += iterations;
  } else {
    pr.natural = false;
    pr.searchCurrent = searched;
    PolishExact(pr, best);
  }
}

// Where pr has the search's current: the minimum refined once more on the
// exact current, from which the fit's figures come; pr then has the exact
// current, and best.ss is its sum of squares there. The search's optimum
// lies within the search current's rounding of the exact one, so this
// takes an iteration or two.
void PolishExact(Problem& pr, Minimum& best) {
  if (!pr.searchCurrent) return;
  pr.searchCurrent = false;
  Eigen::VectorXd x = best.x;
  double ss = kInf;
  int iterations = 0, runs = 0;
  Refine(pr, x, kMaxEvaluationsPerStart, ss, iterations, runs);
  // The minimiser keeps a point only where it lowers the sum of squares.
  if (ss < kInf) {
    best.x = std::move(x);
    best.ss = ss;
    best.iterations += iterations;
  } else {
    Residuals f(pr);
    best.ss = SumOfSquares(f, best.x);
  }
}

// The points the starts are searched on: every point of a curve of up to
// kSearchPoints, otherwise that many spread evenly along the voltage (the
// first and the last included). The search's cost is then bounded whatever
// the length of the curve; only the winner is refined on every point.
constexpr Eigen::Index kSearchPoints = 256;
Problem SearchProblem(const Problem& pr) {
  const Eigen::Index m = pr.V.size();
  if (m <= kSearchPoints) return pr;
  std::vector<Eigen::Index> order(static_cast<std::size_t>(m));
  std::iota(order.begin(), order.end(), Eigen::Index{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](Eigen::Index a, Eigen::Index b) { return pr.V[a] < pr.V[b]; });
  std::vector<Eigen::Index> rows;
  for (Eigen::Index k = 0; k < kSearchPoints; ++k)
    rows.push_back(order[static_cast<std::size_t>(k * (m - 1) / (kSearchPoints - 1))]);
  return PointsOf(pr, rows);
}

// How well the fit at x meets the points: the RMS residual and the noise
// of the points read off the residuals' second differences along the
// voltage, √(mean (Δ²r)² / 6) (white noise of deviation σ gives
// differences of variance 6σ², a smooth misfit next to none), at least the
// rounding level kRoundingLevel; both in units of the curve's current
// scale (its Isc). Poor where the RMS exceeds kPoorFitFactor times that
// noise: the fit leaves more than the points' own scatter.
struct FitQuality {
  double rms = 0, noise = 0;
  bool poor = false;
};
FitQuality Quality(const Problem& pr, const Eigen::VectorXd& x) {
  Residuals f(pr);
  FitQuality q;
  if (!f.Evaluate(x)) return {kInf, kRoundingLevel, true};
  const Eigen::Index m = pr.V.size();
  const Eigen::VectorXd r = (pr.I - f.model) / pr.scale;
  q.rms = std::sqrt(r.squaredNorm() / static_cast<double>(m));
  std::vector<Eigen::Index> order(static_cast<std::size_t>(m));
  std::iota(order.begin(), order.end(), Eigen::Index{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](Eigen::Index a, Eigen::Index b) { return pr.V[a] < pr.V[b]; });
  // In units of the largest residual, so that no square overflows.
  const double largest = r.cwiseAbs().maxCoeff();
  double sum = 0;
  for (std::size_t k = 1; k + 1 < order.size() && largest > 0; ++k) {
    const double d = (r[order[k + 1]] - 2 * r[order[k]] + r[order[k - 1]]) / largest;
    sum += d * d;
  }
  const double noise =
      m > 2 && largest > 0 ? largest * std::sqrt(sum / (6.0 * static_cast<double>(m - 2))) : 0;
  q.noise = std::isfinite(noise) ? std::max(noise, kRoundingLevel) : kRoundingLevel;
  q.poor = !(q.rms <= kPoorFitFactor * q.noise);
  return q;
}

// One solution on the search points: the starts (the perFamily best of
// each family refined), then the winner in the natural coordinates
// (RefineNatural). Returns the problem in the coordinates the minimum's x
// is in; `converged` tells whether the last refinement reached its
// minimum. An infinite ss where no start reached one.
struct Solution {
  Problem pr;
  Minimum best;
  bool converged = false;
};
Solution Solve(const Problem& search, const std::vector<Start>& starts, std::size_t perFamily,
               int& runs) {
  Solution s{search, {}, false};
  s.best = BestStart(search, starts, runs, perFamily);
  if (!(s.best.ss < kRejectedResidual) || search.Cancelled()) return s;
  s.converged = s.best.converged;
  RefineNatural(s.pr, s.best, runs);
  // The natural coordinates are taken only where their refinement converged.
  if (s.pr.natural) s.converged = true;
  return s;
}

// The search from `starts` on the search points: the best ones refined,
// then the others where that minimum leaves more than the noise, an Rs
// ladder and a longer refinement where it still does. Sets `solution`;
// returns the cancelled fit where the user cancelled.
std::optional<FitResult> SearchStarts(const Problem& search, const Features& features,
                                      const std::vector<Start>& starts, int& runs,
                                      Solution& solution) {
  const Problem& pr = search;
  solution = Solve(search, starts, kRefinedStarts, runs);
  if (pr.Cancelled()) return CancelledFit();
  // A minimum that leaves more than the noise: the other starts too, in
  // case one of them finds a lower one.
  if (!(solution.best.ss < kRejectedResidual) || !solution.converged ||
      Quality(solution.pr, solution.best.x).poor) {
    Solution again = Solve(search, starts, starts.size(), runs);
    if (pr.Cancelled()) return CancelledFit();
    if (again.best.ss < solution.best.ss) solution = std::move(again);
  }
  // Still more than the noise, with Rs free: a curve that barely reaches
  // the diode's knee can hold the minimiser at Rs = 0, its edge, while the
  // optimum lies inside. The best cell with Rs from a ladder of fractions
  // of the diode's n·Vt/Isc.
  if (solution.best.ss < kRejectedResidual && pr.Free(FitParameter::Rs) &&
      Quality(solution.pr, solution.best.x).poor) {
    const CellParameters found = solution.pr.Cell(solution.best.x);
    std::vector<Start> ladder;
    for (const double share : {1e-3, 1e-2, 3e-2, 0.1, 0.3, 1.0}) {
      CellParameters p = found;
      p.Rs = share * ThermalVoltage(p.n, p.T) / features.Isc;
      ladder.push_back({0, 0, pr.Coordinates(p)});
    }
    Solution again = Solve(search, ladder, ladder.size(), runs);
    if (pr.Cancelled()) return CancelledFit();
    if (again.best.ss < solution.best.ss) solution = std::move(again);
  }
  if (!(solution.best.ss < kRejectedResidual)) return std::nullopt;
  // Still more than the noise: a minimum that the stagnation test ended
  // may be a slow valley towards the optimum (a curve that shows little of
  // the diode's knee); on along it, to the minimiser's own tests. Where it
  // still runs out of evaluations, the fit has not converged.
  if (Quality(solution.pr, solution.best.x).poor) {
    Problem longer = solution.pr;
    longer.searchCurrent = search.searchCurrent;
    Minimum reached{solution.best.x, kInf, 0};
    const bool converged = Refine(longer, reached.x, kMaxEvaluationsContinued, reached.ss,
                                  reached.iterations, runs, /*creepStops=*/false);
    if (pr.Cancelled()) return CancelledFit();
    if (reached.ss < kInf) PolishExact(longer, reached);
    if (reached.ss < solution.best.ss) {
      solution.best = {std::move(reached.x), reached.ss,
                       solution.best.iterations + reached.iterations};
      solution.converged = converged;
      solution.pr = std::move(longer);
    }
  }
  return std::nullopt;
}

// Whether the fit of the curve's own starts calls for those by variable
// projection: no minimum, no convergence, a poor fit, or an RMS between the
// rounding level and kProjectionBelow of Isc.
constexpr double kProjectionBelow = 1e-6;
bool NeedsProjection(const Solution& s) {
  if (!(s.best.ss < kRejectedResidual) || !s.converged) return true;
  const FitQuality q = Quality(s.pr, s.best.x);
  return q.poor || (q.rms > kRoundingLevel && q.rms < kProjectionBelow);
}

// A fit that the search left between the rounding residual kRoundingResidual
// (where the search itself stops, a fit no start can better) and
// kProjectionBelow of Isc: a noise-free curve not yet at its optimum, most
// often one that barely separates Rs and n. The start that the valley walk
// (ValleyStart) gives from the best cell, refined; taken where it lowers the
// sum of squares. Nothing for any other fit, so a measured curve does not
// pay for it. Returns the cancelled fit where the user cancelled.
//
// The lower bound is the search's rounding residual, not the warnings'
// kRoundingLevel: in such a valley a start from far off (the Rs ladder)
// follows a path that the last bits of the currents decide, and may stall
// on a degenerate cell (a shunt far below Rs, n about 0.57 for a true 1.2)
// at a few 1e-10 of Isc, below kRoundingLevel but a thousand times the
// rounding residual. Whether it does differs between x87 and double-double
// arithmetic (the arm64 build); walked on from there, both end at the
// valley's floor.
std::optional<FitResult> WalkValley(const Problem& search, const Features& features, int& runs,
                                    Solution& solution) {
  if (!(solution.best.ss < kRejectedResidual)) return std::nullopt;
  const FitQuality q = Quality(solution.pr, solution.best.x);
  if (!(q.rms > kRoundingResidual && q.rms < kProjectionBelow)) return std::nullopt;
  Eigen::VectorXd x = ValleyStart(search, features, solution.pr.Cell(solution.best.x));
  if (search.Cancelled()) return CancelledFit();
  if (x.size() == 0) return std::nullopt;
  Residuals f(search);
  const double ss = SumOfSquares(f, x);
  Solution again = Solve(search, {{std::isfinite(ss) ? ss : kInf, 2, std::move(x)}}, 1, runs);
  if (search.Cancelled()) return CancelledFit();
  if (again.best.ss < solution.best.ss) solution = std::move(again);
  return std::nullopt;
}

// Numbers in the warnings' English: "." whatever the process's locale.
std::string Text(const char* format, double v) {
  char buffer[64];
  const locale_t saved = uselocale(CLocale());
  std::snprintf(buffer, sizeof buffer, format, v);
  uselocale(saved);
  return buffer;
}

// A current with the prefix that puts it between 1 and 1000: "3.2 mA".
std::string CurrentText(double amperes) {
  const double a = std::abs(amperes);
  const char* unit = a >= 1 ? " A" : a >= 1e-3 ? " mA" : a >= 1e-6 ? " µA" : " nA";
  const double scale = a >= 1 ? 1 : a >= 1e-3 ? 1e3 : a >= 1e-6 ? 1e6 : 1e9;
  return Text("%.2g", amperes * scale) + unit;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  const double upper = *mid;
  if (v.size() % 2 == 1) return upper;
  return 0.5 * (*std::max_element(v.begin(), mid) + upper);
}

// 1.4826 × the median absolute deviation: the standard deviation of
// Gaussian values, robust against a minority of outliers.
double RobustDeviation(const std::vector<double>& v) {
  const double centre = Median(v);
  std::vector<double> deviation;
  deviation.reserve(v.size());
  for (double x : v) deviation.push_back(std::abs(x - centre));
  return 1.4826 * Median(std::move(deviation));
}

// The indices of the points of the window, in input order; all of them
// without one. The generating quadrant's Voc is read off all the points.
std::vector<std::size_t> WindowPoints(std::span<const MeasuredPoint> points,
                                      const FitOptions& options) {
  double lo = options.from.value_or(-kInf), hi = options.to.value_or(kInf);
  if (options.quadrant) {
    const Features all = CurveFeatures({points.begin(), points.end()});
    lo = std::max(lo, 0.0);
    hi = std::min(hi, all.Voc);
  }
  std::vector<std::size_t> window;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (points[i].V >= lo && points[i].V <= hi) window.push_back(i);
  return window;
}

// The checks of the choices; the failure, or nothing.
std::optional<FitResult> CheckOptions(std::span<const MeasuredPoint> points,
                                      const FitOptions& options) {
  const bool from = options.from.has_value(), to = options.to.has_value();
  if ((from && !std::isfinite(*options.from)) || (to && !std::isfinite(*options.to)))
    return Failed(FitFailure::InvalidOptions, "the voltage window must have finite ends");
  if (from && to && !(*options.from < *options.to))
    return Failed(FitFailure::InvalidOptions, "the voltage window is empty: FROM must be below TO");
  if (!options.sigma.empty() && options.sigma.size() != points.size())
    return Failed(FitFailure::InvalidOptions, "sigma has " + std::to_string(options.sigma.size()) +
                                                  " values for " + std::to_string(points.size()) +
                                                  " points");
  for (std::size_t i = 0; i < options.sigma.size(); ++i)
    if (!Usable(options.sigma[i]))
      return Failed(FitFailure::InvalidOptions,
                    "the sigma of point " + std::to_string(i + 1) + " must be finite and > 0");
  return std::nullopt;
}

// The sigma weights of the window's points: the largest sigma over each
// point's own, so that no residual grows by the weighting.
Eigen::VectorXd SigmaWeights(const std::vector<double>& sigma,
                             const std::vector<std::size_t>& window) {
  if (sigma.empty()) return {};
  double largest = 0;
  for (std::size_t i : window) largest = std::max(largest, sigma[i]);
  Eigen::VectorXd w(static_cast<Eigen::Index>(window.size()));
  for (std::size_t k = 0; k < window.size(); ++k)
    w[static_cast<Eigen::Index>(k)] = largest / sigma[window[k]];
  return w;
}

// Measured minus model current at the fitted points, times their weight.
Eigen::VectorXd WeightedResiduals(const Problem& pr, const Eigen::VectorXd& x) {
  Residuals f(pr);
  if (!f.Evaluate(x)) return Eigen::VectorXd::Zero(pr.V.size());
  Eigen::VectorXd r = pr.I - f.model;
  if (pr.weight.size() > 0) r.array() *= pr.weight.array();
  return r;
}

// The robust loss by iteratively reweighted least squares, from the
// least-squares optimum: each round takes the scale from the residuals,
// weighs the points and refines from where the last round ended; it stops
// when no weight changes by 1e-6 any more (at most 50 rounds), or at once
// where the residuals are at the rounding level (nothing to down-weight).
// Sets the scale c and each point's robust weight.
struct Robust {
  double scale = 0;
  std::vector<double> weight;  // per point of the window
  std::vector<bool> beyond;    // the point's residual lies beyond 3σ̂
};
Robust RobustRounds(Problem& pr, Minimum& best, FitLoss loss) {
  constexpr double kTuning = 1.345;
  const Eigen::VectorXd sigmaWeight = pr.weight;
  const auto m = static_cast<std::size_t>(pr.V.size());
  Robust robust;
  robust.weight.assign(m, 1.0);
  for (int round = 0; round < 50 && !pr.Cancelled(); ++round) {
    pr.weight = sigmaWeight;
    const Eigen::VectorXd r = WeightedResiduals(pr, best.x);
    const double deviation = RobustDeviation({r.data(), r.data() + r.size()});
    if (!(deviation > kRoundingResidual * pr.scale)) break;
    const double c = kTuning * deviation;
    std::vector<double> w(m);
    double change = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const double z = std::abs(r[static_cast<Eigen::Index>(i)]) / c;
      w[i] = loss == FitLoss::Huber ? (z > 1 ? 1 / z : 1.0) : 1 / std::sqrt(1 + z * z);
      change = std::max(change, std::abs(w[i] - robust.weight[i]));
    }
    robust.scale = c;
    robust.weight = std::move(w);
    robust.beyond.assign(m, false);
    for (std::size_t i = 0; i < m; ++i)
      robust.beyond[i] = std::abs(r[static_cast<Eigen::Index>(i)]) > 3 * deviation;
    pr.weight.resize(static_cast<Eigen::Index>(m));
    for (std::size_t i = 0; i < m; ++i)
      pr.weight[static_cast<Eigen::Index>(i)] =
          (sigmaWeight.size() > 0 ? sigmaWeight[static_cast<Eigen::Index>(i)] : 1.0) *
          std::sqrt(robust.weight[i]);
    if (round > 0 && change < 1e-6) break;
    Eigen::VectorXd x = best.x;
    double ss = kInf;
    int iterations = 0, runs = 0;
    if (Refine(pr, x, kMaxEvaluationsPerStart, ss, iterations, runs)) {
      best.x = std::move(x);
      best.ss = ss;
    }
    best.iterations += iterations;
  }
  return robust;
}

// The lag-1 autocorrelation of residuals r at voltages V, in voltage order.
double LagOneAutocorrelation(const Eigen::VectorXd& V, const Eigen::VectorXd& r) {
  std::vector<Eigen::Index> order(static_cast<std::size_t>(V.size()));
  std::iota(order.begin(), order.end(), Eigen::Index{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](Eigen::Index a, Eigen::Index b) { return V[a] < V[b]; });
  const double mean = r.mean();
  double num = 0, den = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const double e = r[order[k]] - mean;
    den += e * e;
    if (k > 0) num += e * (r[order[k - 1]] - mean);
  }
  return den > 0 && std::isfinite(num / den) ? num / den : 0;
}

// The covariance's factor for AR(1) residuals: (1 + ρ)/(1 − ρ), at most m
// (one effective point), with ρ the lag-1 estimate of m residuals
// corrected for its bias (Marriott and Pope: the estimate falls short of
// the true ρ by about (1 + 3ρ)/m) and clipped at 0.
double Inflation(double rho, std::size_t m) {
  const double r = std::max(rho + (1 + 3 * rho) / static_cast<double>(m), 0.0);
  const double f = r < 1 ? (1 + r) / (1 - r) : kInf;
  return std::min(f, static_cast<double>(m));
}

// The messages of the warnings that state a current (A), from their
// figures: a fit of rescaled currents (FitRescaled) writes them anew.
std::string CurrentFallMessage(const FitWarning& w) {
  return "current falls with voltage between " + Text("%.3g", w.from) + " and " +
         Text("%.3g", w.to) + " V by " + CurrentText(w.figure) +
         (w.limit > 0 ? ", " + Text("%.0f", w.figure / w.limit) + "× the noise" : std::string()) +
         ": irradiance drift or hysteresis?";
}
std::string PoorFitFigures(const FitWarning& w, double rms) {
  return "an RMS residual of " + CurrentText(rms) + ", " + Text("%.3g", w.figure) +
         "× the noise estimated from its second differences and " + Text("%.2g", 100 * w.ofIsc) +
         " % of Isc";
}
std::string PoorFitMessage(const FitWarning& w, double rms) {
  return "poor fit: " + PoorFitFigures(w, rms) +
         " (does the model suit the curve, its held values and its sign?)";
}

// The largest fall of the current as the voltage rises within the
// generating quadrant (0 <= V <= Voc), against the point-to-point noise
// read off the median absolute second difference of the current there.
void CurrentFallWarning(const Problem& pr, const Features& features, FitResult& result) {
  std::vector<std::pair<double, double>> q;
  for (Eigen::Index i = 0; i < pr.V.size(); ++i)
    if (pr.V[i] >= 0 && pr.V[i] <= features.Voc) q.emplace_back(pr.V[i], pr.I[i]);
  if (q.size() < 3) return;
  std::stable_sort(q.begin(), q.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> second;
  for (std::size_t k = 1; k + 1 < q.size(); ++k)
    second.push_back(std::abs(q[k + 1].second - 2 * q[k].second + q[k - 1].second));
  const double noise = 1.4826 * Median(std::move(second)) / std::sqrt(6.0);
  double fall = 0, from = 0, to = 0;
  std::size_t top = 0;
  for (std::size_t k = 1; k < q.size(); ++k) {
    if (q[k].second > q[top].second) top = k;
    if (q[top].second - q[k].second > fall) {
      fall = q[top].second - q[k].second;
      from = q[top].first;
      to = q[k].first;
    }
  }
  if (!(fall > 8 * noise && fall > kRoundingLevel * features.Isc)) return;
  FitWarning w;
  w.code = FitWarningCode::CurrentFalls;
  w.figure = fall;
  w.limit = noise;
  w.from = from;
  w.to = to;
  w.message = CurrentFallMessage(w);
  result.warnings.push_back(std::move(w));
}

// Where the fit took in points beyond Voc or in reverse bias: the fit
// repeated on the generating quadrant alone, from the optimum, and the
// parameters that moved by more than 3 of that fit's standard errors.
// False when cancelled.
bool WindowShiftWarning(const Problem& pr, const Minimum& best, const Features& features,
                        FitResult& result) {
  std::vector<Eigen::Index> keep;
  for (Eigen::Index i = 0; i < pr.V.size(); ++i)
    if (pr.V[i] >= 0 && pr.V[i] <= features.Voc) keep.push_back(i);
  const std::size_t needed = std::max(kMinFitPoints, pr.free.size() + 1);
  if (keep.size() == static_cast<std::size_t>(pr.V.size()) || keep.size() < needed) return true;
  const auto mq = static_cast<Eigen::Index>(keep.size());
  Problem quadrant = PointsOf(pr, keep);
  Eigen::VectorXd x = best.x;
  double ss = kInf;
  int iterations = 0, runs = 0;
  quadrant.searchCurrent = true;
  const bool converged = Refine(quadrant, x, kMaxEvaluationsPerStart, ss, iterations, runs);
  if (pr.Cancelled()) return false;
  if (!converged) return true;
  quadrant.searchCurrent = false;
  const CellParameters cell = quadrant.Cell(x);
  Residuals f(quadrant);
  if (!f.Evaluate(x)) return true;
  const Eigen::VectorXd r = WeightedResiduals(quadrant, x) / pr.scale;
  const auto k = static_cast<double>(pr.free.size());
  const auto se =
      StandardErrors(cell, quadrant.V, f.model, pr.free,
                     r.squaredNorm() / (static_cast<double>(mq) - k), quadrant.weight, pr.scale);
  std::vector<std::pair<double, std::size_t>> shifts;
  for (std::size_t j : pr.free) {
    if (!(se[j] > 0 && std::isfinite(se[j]))) continue;
    const double shift =
        std::abs(result.cell.*kFitParameterMembers[j] - cell.*kFitParameterMembers[j]) / se[j];
    if (shift > 3) shifts.emplace_back(shift, j);
  }
  if (shifts.empty()) return true;
  std::stable_sort(shifts.begin(), shifts.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  FitWarning w;
  w.code = FitWarningCode::WindowShift;
  w.figure = shifts.front().first;
  w.limit = 3;
  w.parameter = static_cast<FitParameter>(shifts.front().second);
  w.message = "points beyond Voc or in reverse bias shift ";
  for (std::size_t s = 0; s < shifts.size(); ++s) {
    if (s > 0) w.message += s + 1 == shifts.size() ? " and " : ", ";
    w.message += std::string(kFitParameterNames[shifts[s].second]) + " by " +
                 Text("%.2g", shifts[s].first) + " SE";
  }
  w.message += " against the generating quadrant alone";
  result.warnings.push_back(std::move(w));
  return true;
}

// The warnings that need no second fit: structure in the residuals, a
// falling current, n out of range, a large RMS residual.
void CurveWarnings(const Problem& pr, const Features& features, FitResult& result) {
  const double m = static_cast<double>(result.fittedPoints);
  const double rms = result.rmsResidual / features.Isc;
  const double whiteNoise = 3 / std::sqrt(m);
  if (std::abs(result.autocorrelation) > whiteNoise && rms > kRoundingLevel) {
    FitWarning w;
    w.code = FitWarningCode::ResidualStructure;
    w.figure = result.autocorrelation;
    w.limit = whiteNoise;
    w.message = "residuals with structure: lag-1 autocorrelation " +
                Text("%.2f", result.autocorrelation) + " (white noise: |r| < " +
                Text("%.2f", whiteNoise) + " at 3σ)";
    result.warnings.push_back(std::move(w));
  }
  CurrentFallWarning(pr, features, result);
  const double n = result.cell.n;
  if (result.fitted[static_cast<std::size_t>(FitParameter::n)] && (n < 0.8 || n > 3)) {
    FitWarning w;
    w.code = FitWarningCode::IdealityRange;
    w.figure = n;
    w.limit = n < 0.8 ? 0.8 : 3;
    w.message = "n = " + Text("%.3g", n) + " per cell is outside 0.8–3: is Ns right?";
    result.warnings.push_back(std::move(w));
  }
  if (rms > 0.01) {
    FitWarning w;
    w.code = FitWarningCode::LargeResidual;
    w.figure = rms;
    w.limit = 0.01;
    w.message = "RMS " + Text("%.2g", 100 * rms) + " % of Isc";
    result.warnings.push_back(std::move(w));
  }
}

// The result at the optimum: the fitted cell, the residuals (measured −
// model) at every point with the rms and largest size over the window's,
// the linearised standard errors in both kinds; `runs` starts tried.
FitResult Assemble(const Problem& pr, const Minimum& best, int runs,
                   std::span<const MeasuredPoint> points, const std::vector<std::size_t>& window) {
  FitResult result;
  for (std::size_t j : pr.free) result.fitted[j] = true;
  result.starts = runs;
  result.iterations = best.iterations;
  result.cell = pr.Cell(best.x);
  Residuals final(pr);
  final.Evaluate(best.x);
  const Eigen::Index m = pr.V.size();
  const auto k = static_cast<Eigen::Index>(pr.free.size());
  result.residuals.assign(points.size(), kInf);
  // The sums of squares in units of the curve's current scale, which
  // neither overflow nor underflow for any finite currents.
  double ss = 0, wss = 0;
  for (Eigen::Index i = 0; i < m; ++i) {
    const double r = pr.I[i] - final.model[i];
    result.residuals[window[static_cast<std::size_t>(i)]] = r;
    const double rs = r / pr.scale;
    ss += rs * rs;
    if (pr.weight.size() > 0) wss += (pr.weight[i] * rs) * (pr.weight[i] * rs);
    result.maxResidual = std::max(result.maxResidual, std::abs(r));
  }
  if (window.size() < points.size()) {
    std::vector<bool> in(points.size(), false);
    for (std::size_t i : window) in[i] = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (in[i]) continue;
      try {
        result.residuals[i] = points[i].I - ExactCurrent(result.cell, points[i].V);
      } catch (const EDomainError&) {
      }
    }
  }
  result.fittedPoints = window.size();
  result.rmsResidual = pr.scale * std::sqrt(ss / static_cast<double>(m));
  // The residual variance, at least the rounding level's: a noise-free
  // curve's residuals end wherever the search stopped below it (the
  // minimiser stops at 2^-40, the rounding level counts as the optimum), so
  // its errors say what a curve whose noise is the rounding level
  // determines, and a parameter it does not determine gets an infinite or
  // a large error rather than one of its last digits.
  const double s2 = std::max((pr.weight.size() > 0 ? wss : ss) / static_cast<double>(m - k),
                             kRoundingLevel * kRoundingLevel);
  // One Jacobian at the optimum for all three kinds of errors.
  const Linearisation linear =
      Linearise(result.cell, pr.V, final.model, pr.free, pr.weight, pr.scale);
  result.standardError = StandardErrors(linear, s2);
  const Eigen::VectorXd weighted = WeightedResiduals(pr, best.x) / pr.scale;
  result.autocorrelation = LagOneAutocorrelation(pr.V, weighted);
  const double inflation = Inflation(result.autocorrelation, window.size());
  result.errorInflation = std::sqrt(inflation);
  result.correlatedStandardError =
      inflation == 1 ? result.standardError : StandardErrors(linear, s2 * inflation);
  const auto block = BlockSandwichErrors(linear, pr.V, weighted);
  for (std::size_t j : pr.free)
    result.correlatedStandardError[j] = std::max(result.correlatedStandardError[j], block[j]);
  return result;
}

// Currents beyond 2^±64 A: the squares of currents and of the model's
// derivatives would overflow or vanish near 1e±154 A. The fit runs on the
// currents divided by a power of two near their largest size, so that
// they are of order 1, which is the same as a cell with Jo and Jph divided
// by it and Rs and Rsh multiplied (exactly, in binary), and the result is
// taken back.
FitResult FitRescaled(std::span<const MeasuredPoint> points, const FitKnown& known,
                      const FitOptions& options, const std::atomic<bool>* cancel, double c) {
  std::vector<MeasuredPoint> scaled(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) scaled[i] = {points[i].V, points[i].I / c};
  // Each parameter's factor from the scaled cell back to the given one.
  const std::array<double, kFitParameterCount> back = {c, c, 1 / c, 1 / c, 1};
  FitKnown scaledKnown = known;
  for (std::size_t j = 0; j < kFitParameterCount; ++j)
    if (scaledKnown.held[j]) *scaledKnown.held[j] /= back[j];
  FitOptions scaledOptions = options;
  for (double& sd : scaledOptions.sigma) sd /= c;
  FitResult result = FitCell(scaled, scaledKnown, scaledOptions, cancel);
  if (!result.ok()) return result;
  for (std::size_t j = 0; j < kFitParameterCount; ++j) {
    // The held values exactly as given.
    double& v = result.cell.*kFitParameterMembers[j];
    v = known.held[j] ? *known.held[j] : v * back[j];
    const bool zeroRs = j == static_cast<std::size_t>(FitParameter::Rs) && v == 0;
    if (!Usable(v) && !zeroRs)
      return Failed(FitFailure::NoConvergence,
                    "no convergence: the fitted " + std::string(kFitParameterNames[j]) +
                        " lies beyond the range of a double at currents of this size");
    result.standardError[j] *= back[j];
    result.correlatedStandardError[j] *= back[j];
  }
  for (double& r : result.residuals) r *= c;
  result.rmsResidual *= c;
  result.maxResidual *= c;
  result.noiseEstimate *= c;
  result.robustScale *= c;
  for (FitWarning& w : result.warnings)
    if (w.code == FitWarningCode::CurrentFalls) {
      w.figure *= c;
      w.limit *= c;
      w.message = CurrentFallMessage(w);
    } else if (w.code == FitWarningCode::PoorFit) {
      w.message = PoorFitMessage(w, result.rmsResidual);
    }
  return result;
}

// The power of two that brings currents of this size near 1 where they lie
// beyond 2^±64 A; 1 otherwise (and for no finite current at all).
double CurrentRescale(std::span<const MeasuredPoint> points) {
  double largest = 0;
  for (const MeasuredPoint& q : points)
    if (std::isfinite(q.I)) largest = std::max(largest, std::abs(q.I));
  if (!(largest > 0) || (largest >= 0x1p-64 && largest <= 0x1p64)) return 1;
  return std::exp2(std::round(std::log2(largest)));
}

// A module's fit: the cell's fit to the points (V/Ns, I/Np), with the
// residuals taken back to the module's currents.
FitResult FitModule(std::span<const MeasuredPoint> points, const FitKnown& known,
                    const FitOptions& options, const std::atomic<bool>* cancel) {
  if (std::string problem = ModuleLayoutProblem(known.layout); !problem.empty())
    return Failed(FitFailure::InvalidKnown, std::move(problem));
  std::vector<MeasuredPoint> cellPoints(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    cellPoints[i] = {points[i].V / known.layout.Ns, points[i].I / known.layout.Np};
  FitKnown cellKnown = known;
  cellKnown.layout = {};
  // The window in the cell's volts, the currents' deviations in the cell's
  // amperes.
  FitOptions cellOptions = options;
  if (cellOptions.from) *cellOptions.from /= known.layout.Ns;
  if (cellOptions.to) *cellOptions.to /= known.layout.Ns;
  for (double& s : cellOptions.sigma) s /= known.layout.Np;
  FitResult result = FitCell(cellPoints, cellKnown, cellOptions, cancel);
  if (!result.ok()) return result;
  const double Np = known.layout.Np;
  for (double& r : result.residuals) r *= Np;
  result.rmsResidual *= Np;
  result.maxResidual *= Np;
  result.noiseEstimate *= Np;
  return result;
}

}  // namespace

std::string_view FitWarningName(FitWarningCode code) noexcept {
  switch (code) {
    case FitWarningCode::ResidualStructure:
      return "residual_structure";
    case FitWarningCode::CurrentFalls:
      return "current_falls";
    case FitWarningCode::IdealityRange:
      return "ideality_range";
    case FitWarningCode::LargeResidual:
      return "large_residual";
    case FitWarningCode::WindowShift:
      return "window_shift";
    case FitWarningCode::SignFlipped:
      return "sign_flipped";
    case FitWarningCode::PoorFit:
      return "poor_fit";
  }
  return "warning";
}

FitResult FitCell(std::span<const MeasuredPoint> points, const FitKnown& known,
                  const std::atomic<bool>* cancel) {
  return FitCell(points, known, FitOptions{}, cancel);
}

FitResult FitCell(std::span<const MeasuredPoint> points, const FitKnown& known,
                  const FitOptions& options, const std::atomic<bool>* cancel) {
  if (!known.layout.IsSingleCell()) return FitModule(points, known, options, cancel);
  if (const double c = CurrentRescale(points); c != 1)
    return FitRescaled(points, known, options, cancel, c);
  Problem pr;
  pr.cancel = cancel;
  if (std::optional<FitResult> failure = CheckOptions(points, options)) return std::move(*failure);
  // The window: all points without one; with one, the points must be
  // finite before they can be placed in it, and it needs enough of them
  // to find the quadrant.
  const bool windowed = options.from || options.to || options.quadrant;
  std::vector<std::size_t> window(points.size());
  std::iota(window.begin(), window.end(), std::size_t{0});
  std::vector<MeasuredPoint> inWindow;
  std::span<const MeasuredPoint> fitted = points;
  if (windowed && points.size() >= kMinFitPoints) {
    if (std::optional<FitResult> failure = CheckInputs(points, known, pr))
      return std::move(*failure);
    pr = Problem{};
    pr.cancel = cancel;
    window = WindowPoints(points, options);
    for (std::size_t i : window) inWindow.push_back(points[i]);
    fitted = inWindow;
  }
  if (std::optional<FitResult> failure =
          CheckInputs(fitted, known, pr, windowed ? "in the voltage window" : "given"))
    return std::move(*failure);
  const Features features = LoadCurve(fitted, pr);
  pr.weight = SigmaWeights(options.sigma, window);
  int runs = 0;  // starts the minimiser took up
  Problem search = SearchProblem(pr);
  search.searchCurrent = true;
  // A curve that crosses zero: first the best starts of its features
  // alone. The starts by variable projection, and the longer searches after
  // them, only where those leave the fit short: no minimum, a poor one, or
  // one between the rounding level and a millionth of Isc (a noise-free
  // curve whose fit is not yet at the optimum). An ordinary measured curve
  // is spared their cost. A curve that stops short of Voc, whose features
  // read little of the diode, has every start from the outset.
  Solution solution;
  bool full = !features.crossed;
  if (!full) {
    solution = Solve(search, RankedStarts(search, features, false), kRefinedStarts, runs);
    if (pr.Cancelled()) return CancelledFit();
    full = NeedsProjection(solution);
  }
  if (full) {
    Solution again;
    if (std::optional<FitResult> stop =
            SearchStarts(search, features, RankedStarts(search, features, true), runs, again))
      return std::move(*stop);
    if (again.best.ss <= solution.best.ss ||
        (!solution.converged && again.converged && again.best.ss < kRejectedResidual))
      solution = std::move(again);
  }
  if (std::optional<FitResult> stop = WalkValley(search, features, runs, solution))
    return std::move(*stop);
  if (!(solution.best.ss < kRejectedResidual))
    return Failed(FitFailure::NoConvergence,
                  "no convergence: the minimiser reached no minimum from " + std::to_string(runs) +
                      " starts");
  // A long curve: the winner of the search refined on every point, on the
  // exact current (a second run on the search's current before it would
  // only add a Jacobian of every point per iteration).
  if (search.V.size() < pr.V.size()) {
    Problem all = std::move(pr);
    all.natural = solution.pr.natural;
    Eigen::VectorXd x = solution.best.x;
    double ss = kInf;
    int iterations = 0;
    solution.converged = Refine(all, x, kMaxEvaluationsPerStart, ss, iterations, runs);
    if (all.Cancelled()) return CancelledFit();
    if (ss < kRejectedResidual) {
      solution.best = {std::move(x), ss, solution.best.iterations + iterations};
    } else {
      Residuals f(all);
      solution.best.ss = SumOfSquares(f, solution.best.x);
    }
    solution.pr = std::move(all);
  }
  pr = std::move(solution.pr);
  Minimum best = std::move(solution.best);
  Robust robust;
  if (options.loss != FitLoss::Linear) {
    robust = RobustRounds(pr, best, options.loss);
    if (pr.Cancelled()) return CancelledFit();
  }
  FitResult result = Assemble(pr, best, runs, points, window);
  result.robustScale = robust.scale;
  for (std::size_t k = 0; k < robust.beyond.size(); ++k)
    if (robust.beyond[k]) result.downWeighted.push_back(window[k]);
  const FitQuality quality = Quality(pr, best.x);
  result.noiseEstimate = quality.noise * pr.scale;
  if (quality.poor) {
    FitWarning w;
    w.code = FitWarningCode::PoorFit;
    w.figure = quality.rms / quality.noise;
    w.limit = kPoorFitFactor;
    w.ofIsc = quality.rms;
    if (!solution.converged)
      return Failed(FitFailure::NoConvergence, "no convergence: the best of " +
                                                   std::to_string(runs) + " starts ended at " +
                                                   PoorFitFigures(w, result.rmsResidual));
    w.message = PoorFitMessage(w, result.rmsResidual);
    result.warnings.push_back(std::move(w));
  }
  CurveWarnings(pr, features, result);
  // Residuals at the rounding level move by their own rounding: no warning.
  if (result.rmsResidual > kRoundingLevel * features.Isc &&
      !WindowShiftWarning(pr, best, features, result))
    return CancelledFit();
  return result;
}

std::array<double, kFitParameterCount> ExpectedStandardErrors(
    const CellParameters& cell, std::span<const double> voltages, double noise,
    const std::array<bool, kFitParameterCount>& fitted) {
  std::vector<std::size_t> free;
  for (std::size_t j = 0; j < kFitParameterCount; ++j)
    if (fitted[j]) free.push_back(j);
  const auto m = static_cast<Eigen::Index>(voltages.size());
  Eigen::VectorXd V(m), I(m);
  for (Eigen::Index i = 0; i < m; ++i) V[i] = voltages[static_cast<std::size_t>(i)];
  std::array<double, kFitParameterCount> errors{};
  if (free.empty()) return errors;
  if (m == 0 || !ModelCurrents(cell, V, I)) {
    for (std::size_t j : free) errors[j] = kInf;
    return errors;
  }
  // In units of the noise itself, whatever its size.
  return noise > 0 && std::isfinite(noise) ? StandardErrors(cell, V, I, free, 1, {}, noise)
                                           : StandardErrors(cell, V, I, free, noise * noise);
}

}  // namespace orvane

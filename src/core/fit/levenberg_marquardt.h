// Levenberg–Marquardt for the fit's few parameters (k ≤ 5) and its tens to
// thousands of residuals: the trust-region algorithm of MINPACK's lmder
// (Moré 1978) — a column-pivoting Householder QR of the m×k Jacobian, the
// Levenberg–Marquardt parameter by Newton's method on the step's scaled
// length with Givens rotations on the k×k factor, the same step bounds,
// acceptance ratio and convergence tests (ftol, xtol, gtol) — with every
// buffer allocated once, when the minimiser is made, and plain norms (the
// fit's residuals are in units of its scale, far from overflow). Takes the
// place of Eigen's unsupported LevenbergMarquardt, whose generic dense
// implementation spent a third of a 100-point fit in its own bookkeeping;
// its paths agree with that one's up to rounding (fit_test and the seeded
// validation table, bench/fit_validation.cpp).
//
// Functor: int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) and
// int df(const Eigen::VectorXd& x, Eigen::MatrixXd& J) (m×k, column-major),
// a negative return stops the minimiser (UserAsked).
#pragma once

#include <Eigen/Core>
#include <Eigen/Jacobi>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::fit {

enum class LmStatus {
  NotStarted,
  Running,
  ImproperInput,
  RelativeReductionTooSmall,
  RelativeErrorTooSmall,
  RelativeErrorAndReductionTooSmall,
  CosinusTooSmall,
  TooManyEvaluations,
  FtolTooSmall,
  XtolTooSmall,
  GtolTooSmall,
  UserAsked,
};

template <typename Functor>
class LevenbergMarquardt {
 public:
  LevenbergMarquardt(Functor& f, Eigen::Index values, Eigen::Index inputs)
      : f_(f),
        m_(values),
        n_(inputs),
        fvec_(values),
        fnew_(values),
        qtf_full_(values),
        J_(values, inputs),
        R_(inputs, inputs),
        S_(inputs, inputs),
        tau_(inputs),
        perm_(inputs),
        diag_(inputs),
        acnorm_(inputs),
        qtf_(inputs),
        step_(inputs),
        trial_(inputs),
        w1_(inputs),
        w2_(inputs),
        w3_(inputs),
        sdiag_(inputs),
        wa_(inputs) {}

  void setFtol(double v) { ftol_ = v; }
  void setXtol(double v) { xtol_ = v; }
  void setGtol(double v) { gtol_ = v; }
  void setMaxfev(int v) { maxfev_ = v; }
  double fnorm() const { return fnorm_; }
  int iterations() const { return iter_; }

  LmStatus Init(Eigen::VectorXd& x) {
    nfev_ = 0;
    if (n_ <= 0 || m_ < n_ || x.size() != n_ || ftol_ < 0 || xtol_ < 0 || gtol_ < 0 || maxfev_ <= 0)
      return LmStatus::ImproperInput;
    nfev_ = 1;
    if (f_(x, fvec_) < 0) return LmStatus::UserAsked;
    fnorm_ = fvec_.norm();
    par_ = 0;
    iter_ = 1;
    return LmStatus::NotStarted;
  }

  LmStatus Step(Eigen::VectorXd& x) {
    const Eigen::Index n = n_;
    if (f_.df(x, J_) < 0) return LmStatus::UserAsked;
    for (Eigen::Index j = 0; j < n; ++j) acnorm_[j] = J_.col(j).norm();
    Factorise();
    if (iter_ == 1) {
      for (Eigen::Index j = 0; j < n; ++j) diag_[j] = acnorm_[j] == 0 ? 1 : acnorm_[j];
      xnorm_ = diag_.cwiseProduct(x).norm();
      delta_ = kFactor * xnorm_;
      if (delta_ == 0) delta_ = kFactor;
    }
    // Qᵀf, its first k components.
    qtf_full_ = fvec_;
    for (Eigen::Index j = 0; j < n; ++j) {
      if (tau_[j] == 0) continue;
      const Eigen::Index len = m_ - j - 1;
      double w = qtf_full_[j] + J_.col(j).tail(len).dot(qtf_full_.tail(len));
      w *= tau_[j];
      qtf_full_[j] -= w;
      qtf_full_.tail(len) -= w * J_.col(j).tail(len);
    }
    qtf_ = qtf_full_.head(n);
    // The scaled gradient's norm.
    double gnorm = 0;
    if (fnorm_ != 0)
      for (Eigen::Index j = 0; j < n; ++j) {
        const double a = acnorm_[perm_[j]];
        if (a != 0) {
          double s = 0;
          for (Eigen::Index i = 0; i <= j; ++i) s += R_(i, j) * (qtf_[i] / fnorm_);
          gnorm = std::max(gnorm, std::abs(s / a));
        }
      }
    if (gnorm <= gtol_) return LmStatus::CosinusTooSmall;
    diag_ = diag_.cwiseMax(acnorm_);

    const double eps = std::numeric_limits<double>::epsilon();
    double ratio = 0;
    do {
      Parameter();
      step_ = -step_;
      trial_ = x + step_;
      const double pnorm = diag_.cwiseProduct(step_).norm();
      if (iter_ == 1) delta_ = std::min(delta_, pnorm);
      if (f_(trial_, fnew_) < 0) return LmStatus::UserAsked;
      ++nfev_;
      const double fnorm1 = fnew_.norm();
      double actred = -1;
      if (0.1 * fnorm1 < fnorm_) actred = 1 - (fnorm1 / fnorm_) * (fnorm1 / fnorm_);
      // R·(Pᵀ·step)
      for (Eigen::Index i = 0; i < n; ++i) {
        double s = 0;
        for (Eigen::Index j = i; j < n; ++j) s += R_(i, j) * step_[perm_[j]];
        w3_[i] = s;
      }
      const double t1 = w3_.norm() / fnorm_;
      const double temp1 = t1 * t1;
      const double t2 = std::sqrt(par_) * pnorm / fnorm_;
      const double temp2 = t2 * t2;
      const double prered = temp1 + temp2 / 0.5;
      const double dirder = -(temp1 + temp2);
      ratio = prered != 0 ? actred / prered : 0;
      if (ratio <= 0.25) {
        double temp = 0;
        if (actred >= 0) temp = 0.5;
        if (actred < 0) temp = 0.5 * dirder / (dirder + 0.5 * actred);
        if (0.1 * fnorm1 >= fnorm_ || temp < 0.1) temp = 0.1;
        delta_ = temp * std::min(delta_, pnorm / 0.1);
        par_ /= temp;
      } else if (!(par_ != 0 && ratio < 0.75)) {
        delta_ = pnorm / 0.5;
        par_ = 0.5 * par_;
      }
      if (ratio >= 1e-4) {
        x = trial_;
        xnorm_ = diag_.cwiseProduct(x).norm();
        fvec_.swap(fnew_);
        fnorm_ = fnorm1;
        ++iter_;
      }
      const bool reduction = std::abs(actred) <= ftol_ && prered <= ftol_ && 0.5 * ratio <= 1;
      const bool error = delta_ <= xtol_ * xnorm_;
      if (reduction && error) return LmStatus::RelativeErrorAndReductionTooSmall;
      if (reduction) return LmStatus::RelativeReductionTooSmall;
      if (error) return LmStatus::RelativeErrorTooSmall;
      if (nfev_ >= maxfev_) return LmStatus::TooManyEvaluations;
      if (std::abs(actred) <= eps && prered <= eps && 0.5 * ratio <= 1)
        return LmStatus::FtolTooSmall;
      if (delta_ <= eps * xnorm_) return LmStatus::XtolTooSmall;
      if (gnorm <= eps) return LmStatus::GtolTooSmall;
    } while (ratio < 1e-4);
    return LmStatus::Running;
  }

 private:
  static constexpr double kFactor = 100;

  // J·P = Q·R by Householder reflections with column pivoting (the column
  // of largest remaining norm first): R in R_, the reflections' vectors
  // below J_'s diagonal, their factors in tau_, P in perm_ (position j holds
  // column perm_[j]); rank_ as counted by a threshold of ε·k times the
  // largest pivot.
  void Factorise() {
    const Eigen::Index n = n_;
    for (Eigen::Index j = 0; j < n; ++j) perm_[j] = j;
    double maxPivot = 0;
    for (Eigen::Index j = 0; j < n; ++j) {
      const Eigen::Index len = m_ - j;
      Eigen::Index best = j;
      double bestNorm = -1;
      for (Eigen::Index c = j; c < n; ++c) {
        const double s = J_.col(c).tail(len).squaredNorm();
        if (s > bestNorm) {
          bestNorm = s;
          best = c;
        }
      }
      if (best != j) {
        J_.col(j).swap(J_.col(best));
        std::swap(perm_[j], perm_[best]);
      }
      const double c0 = J_(j, j);
      const double tailSq = J_.col(j).tail(len - 1).squaredNorm();
      double beta;
      if (tailSq <= std::numeric_limits<double>::min()) {
        tau_[j] = 0;
        beta = c0;
        J_.col(j).tail(len - 1).setZero();
      } else {
        beta = std::sqrt(c0 * c0 + tailSq);
        if (c0 >= 0) beta = -beta;
        J_.col(j).tail(len - 1) /= (c0 - beta);
        tau_[j] = (beta - c0) / beta;
      }
      J_(j, j) = beta;
      maxPivot = std::max(maxPivot, std::abs(beta));
      if (tau_[j] != 0)
        for (Eigen::Index c = j + 1; c < n; ++c) {
          double w = J_(j, c) + J_.col(j).tail(len - 1).dot(J_.col(c).tail(len - 1));
          w *= tau_[j];
          J_(j, c) -= w;
          J_.col(c).tail(len - 1) -= w * J_.col(j).tail(len - 1);
        }
    }
    R_.setZero();
    rank_ = 0;
    const double threshold =
        maxPivot * std::numeric_limits<double>::epsilon() * static_cast<double>(n);
    for (Eigen::Index j = 0; j < n; ++j) {
      for (Eigen::Index i = 0; i <= j; ++i) R_(i, j) = J_(i, j);
      if (std::abs(J_(j, j)) > threshold) ++rank_;
    }
  }

  // The Levenberg–Marquardt parameter par_ for the step bound delta_ and
  // the step itself (step_, before its sign is turned): MINPACK's lmpar.
  void Parameter() {
    const Eigen::Index n = n_;
    const double dwarf = std::numeric_limits<double>::min();
    S_ = R_;
    // The Gauss–Newton direction (least squares where R is rank deficient).
    wa_ = qtf_;
    for (Eigen::Index j = rank_; j < n; ++j) wa_[j] = 0;
    for (Eigen::Index j = rank_ - 1; j >= 0; --j) {
      double s = wa_[j];
      for (Eigen::Index i = j + 1; i < rank_; ++i) s -= S_(j, i) * wa_[i];
      wa_[j] = s / S_(j, j);
    }
    for (Eigen::Index j = 0; j < n; ++j) step_[perm_[j]] = wa_[j];
    w2_ = diag_.cwiseProduct(step_);
    double dxnorm = w2_.norm();
    double fp = dxnorm - delta_;
    if (fp <= 0.1 * delta_) {
      par_ = 0;
      return;
    }
    double parl = 0;
    if (rank_ == n) {
      for (Eigen::Index j = 0; j < n; ++j) w1_[j] = diag_[perm_[j]] * (w2_[perm_[j]] / dxnorm);
      for (Eigen::Index j = 0; j < n; ++j) {  // Rᵀ·w = w1
        double s = w1_[j];
        for (Eigen::Index i = 0; i < j; ++i) s -= S_(i, j) * w1_[i];
        w1_[j] = s / S_(j, j);
      }
      const double temp = w1_.norm();
      parl = fp / delta_ / temp / temp;
    }
    for (Eigen::Index j = 0; j < n; ++j) {
      double s = 0;
      for (Eigen::Index i = 0; i <= j; ++i) s += S_(i, j) * qtf_[i];
      w1_[j] = s / diag_[perm_[j]];
    }
    const double gnorm = w1_.norm();
    double paru = gnorm / delta_;
    if (paru == 0) paru = dwarf / std::min(delta_, 0.1);
    par_ = std::max(par_, parl);
    par_ = std::min(par_, paru);
    if (par_ == 0) par_ = gnorm / dxnorm;
    for (int iter = 1;; ++iter) {
      if (par_ == 0) par_ = std::max(dwarf, 0.001 * paru);
      w1_ = std::sqrt(par_) * diag_;
      Solve();
      w2_ = diag_.cwiseProduct(step_);
      dxnorm = w2_.norm();
      const double previous = fp;
      fp = dxnorm - delta_;
      if (std::abs(fp) <= 0.1 * delta_ || (parl == 0 && fp <= previous && previous < 0) ||
          iter == 10)
        break;
      for (Eigen::Index j = 0; j < n; ++j) w1_[j] = diag_[perm_[j]] * (w2_[perm_[j]] / dxnorm);
      for (Eigen::Index j = 0; j < n; ++j) {
        w1_[j] /= sdiag_[j];
        const double t = w1_[j];
        for (Eigen::Index i = j + 1; i < n; ++i) w1_[i] -= S_(i, j) * t;
      }
      const double temp = w1_.norm();
      const double parc = fp / delta_ / temp / temp;
      if (fp > 0) parl = std::max(parl, par_);
      if (fp < 0) paru = std::min(paru, par_);
      par_ = std::max(parl, par_ + parc);
    }
  }

  // The least-squares solution step_ of [R; D]·Pᵀ·z ≈ [Qᵀf; 0] with D =
  // diag(w1_) (MINPACK's qrsolv): Givens rotations fold D into the lower
  // triangle of S_ and sdiag_; R (S_'s upper triangle) is kept.
  void Solve() {
    const Eigen::Index n = n_;
    for (Eigen::Index j = 0; j < n; ++j) {
      w3_[j] = S_(j, j);
      for (Eigen::Index i = j + 1; i < n; ++i) S_(i, j) = S_(j, i);
    }
    wa_ = qtf_;
    Eigen::JacobiRotation<double> givens;
    for (Eigen::Index j = 0; j < n; ++j) {
      const Eigen::Index l = perm_[j];
      if (w1_[l] == 0) break;
      for (Eigen::Index i = j; i < n; ++i) sdiag_[i] = 0;
      sdiag_[j] = w1_[l];
      double qtbpj = 0;
      for (Eigen::Index k = j; k < n; ++k) {
        givens.makeGivens(-S_(k, k), sdiag_[k]);
        const double c = givens.c(), s = givens.s();
        S_(k, k) = c * S_(k, k) + s * sdiag_[k];
        const double temp = c * wa_[k] + s * qtbpj;
        qtbpj = -s * wa_[k] + c * qtbpj;
        wa_[k] = temp;
        for (Eigen::Index i = k + 1; i < n; ++i) {
          const double t = c * S_(i, k) + s * sdiag_[i];
          sdiag_[i] = -s * S_(i, k) + c * sdiag_[i];
          S_(i, k) = t;
        }
      }
    }
    Eigen::Index nsing = 0;
    while (nsing < n && sdiag_[nsing] != 0) ++nsing;
    for (Eigen::Index j = nsing; j < n; ++j) wa_[j] = 0;
    // S_'s lower triangle (its diagonal the rotated one) transposed is upper.
    for (Eigen::Index j = nsing - 1; j >= 0; --j) {
      double s = wa_[j];
      for (Eigen::Index i = j + 1; i < nsing; ++i) s -= S_(i, j) * wa_[i];
      wa_[j] = s / S_(j, j);
    }
    for (Eigen::Index j = 0; j < n; ++j) {
      sdiag_[j] = S_(j, j);
      S_(j, j) = w3_[j];
    }
    for (Eigen::Index j = 0; j < n; ++j) step_[perm_[j]] = wa_[j];
  }

  Functor& f_;
  Eigen::Index m_, n_;
  Eigen::VectorXd fvec_, fnew_, qtf_full_;
  Eigen::MatrixXd J_, R_, S_;
  Eigen::VectorXd tau_;
  Eigen::Matrix<Eigen::Index, Eigen::Dynamic, 1> perm_;
  Eigen::VectorXd diag_, acnorm_, qtf_, step_, trial_, w1_, w2_, w3_, sdiag_, wa_;
  Eigen::Index rank_ = 0;
  double ftol_ = std::sqrt(std::numeric_limits<double>::epsilon());
  double xtol_ = std::sqrt(std::numeric_limits<double>::epsilon());
  double gtol_ = 0;
  int maxfev_ = 400;
  int nfev_ = 0;
  int iter_ = 0;
  double fnorm_ = 0, xnorm_ = 0, delta_ = 0, par_ = 0;
};

}  // namespace orvane::fit

// The fit's double-precision model current for its search (fit.cpp; see
// fit.h, Method). Internal to the core.
#pragma once

#include <algorithm>
#include <cmath>

#include "exact/exact_common.h"
#include "orvane/cell_model.h"

namespace orvane::fit {

// e^y − 1: std::expm1 for |y| < 1, beyond that e^y − 1 from std::exp,
// which costs a third as much; there the subtraction cancels at most a
// bit, and the result stays within about 1 ulp (std::expm1: 0.8 ulp).
inline double Expm1(double y) {
  return std::abs(y) < 1 ? std::expm1(y) : std::exp(y) - 1;
}

// The model current in double precision, for the search of the optimum
// (the starts and their refinement): the exact solution's method (the
// current relative to open circuit, I = A·expm1(y) + B·y with y the diode's
// voltage above open circuit in thermal voltages, Vt·y + Rs·I = V − Voc)
// carried out in double, in units of 2^scale A with scale the binary
// exponent of Jph·S, each point's root (Root) started from the one found
// there at the last evaluation. The current loses to the exact one mainly
// the rounding of V − Voc: at most 1e-14 of Isc plus 3e-14 of the current
// itself, under a hundredth of the rounding level of a noise-free curve's
// fit (fit.cpp's kRoundingResidual, 2^-40 of Isc);
// FitSearchCurrent.WithinRoundingOfTheExactCurrent measures it. The fit's final refinement and
// everything it reports use the exact current. Prepare declines (false) a cell whose scaled
// shunt or series resistance lies outside the range of a double's safe products, whose open
// circuit lies beyond e^700 with the shunt carrying half the photocurrent or beyond what the
// platform's exact solver has, or that is outside the model's domain; the exact current then
// serves.
class SearchCurrent {
 public:
  // currentScale (A): the current the errors count against, the curve's Isc.
  bool Prepare(const CellParameters& p, double currentScale) {
    for (const double v : {p.S, p.Jo, p.Jph, p.Rsh, p.n, p.T})
      if (!(std::isfinite(v) && v > 0)) return false;
    if (!(std::isfinite(p.Rs) && p.Rs >= 0)) return false;
    const int scale = std::ilogb(p.Jph) + std::ilogb(p.S);
    unit_ = std::ldexp(1.0, scale);
    tolerance_ = 12 * 0x1p-53 * currentScale / unit_;
    Vt_ = p.n * kBoltzmann * p.T / kElementaryCharge;
    const double IL = std::ldexp(p.Jph, -std::ilogb(p.Jph)) * std::ldexp(p.S, -std::ilogb(p.S));
    const double ratio = p.Jo / p.Jph;
    const double I0 = ratio * IL;
    B_ = std::ldexp(Vt_ / p.Rsh, -scale);
    Rs_ = std::ldexp(p.Rs, scale);
    if (!(std::isnormal(unit_) && std::isnormal(Vt_) && ratio < 0x1p300 && std::isfinite(B_) &&
          std::isfinite(Rs_) && Rs_ < 0x1p300 && Vt_ < 0x1p300))
      return false;
    double x = 0;
    if (std::isnormal(I0) && I0 > 0x1p-1000) {
      // Open circuit: I0·expm1(x) + B·x = IL, rising and convex; Newton from
      // the upper bound descends monotonically.
      x = std::log1p(IL / I0);
      if (B_ > 0) x = std::min(x, IL / B_);
      for (int k = 0; k < 100; ++k) {
        const double em1 = std::expm1(x);
        const double step = ((I0 * em1 - IL) + B_ * x) / (I0 * (em1 + 1) + B_);
        if (!std::isfinite(step)) {
          x = 0;  // beyond e^709: solved far below
          break;
        }
        x -= step;
        if (std::abs(step) <= 0x1p-30 * std::max(std::abs(x), 1.0)) break;
      }
    }
    if (x > 0 && x < 700) {
      A_ = (IL + I0) - B_ * x;
      if (!(A_ >= IL / 2)) A_ = I0 * std::exp(x);
    } else if (!FarOpenCircuit(p, IL, I0, x)) {
      return false;
    }
    voc_ = Vt_ * x;
    slope_ = Vt_ + Rs_ * B_;
    RsA_ = Rs_ * A_;
    return std::isfinite(voc_) && std::isfinite(slope_) && std::isfinite(RsA_);
  }

  // Open circuit beyond e^700, where I0·e^x overflows or I0 lies below
  // 2^-1000 of the photocurrent (a Jo near the bottom of a double's range,
  // or a very steep diode: cells a search passes through on its way, and the
  // corner a curve that never shows its diode's knee ends in, n near 0.06
  // and Jo near 1e-322): solved in logs, x = ln(IL + I0 − B·x) − ln I0, by
  // Newton from above on f(x) = x + ln I0 − ln(IL + I0 − B·x) (rising and
  // convex), for a diode that carries at least half the photocurrent there
  // (A = IL + I0 − B·x >= IL/2; a cell held by its shunt is declined). Near
  // open circuit the rounding of V − Voc, Voc = Vt·x, then moves the current
  // by about x·2^-52 of A (x is below 1,500 for any double Jo and Jph;
  // FitSearchCurrent.WithinRoundingOfTheExactCurrent).
  bool FarOpenCircuit(const CellParameters& p, double IL, double I0, double& x) {
    // Only where the exact current has the cell too: the double-double of
    // arm64 and WebAssembly stops at a Jo of 2^-1000 of Jph, and a search
    // that went on beyond would end where no exact figure can be given.
    if constexpr (!exact::kLongDoubleIsX87) {
      if (!exact::FitsArithmetic(p, exact::MakeCell<DoubleDouble>(p))) return false;
    }
    const double lnI0 = (std::log(p.Jo) - std::log(p.Jph)) + std::log(IL);
    const double sum = std::isnormal(I0) ? IL + I0 : IL;
    if (!std::isfinite(lnI0)) return false;
    x = std::log(sum) - lnI0;
    for (int k = 0; k < 100; ++k) {
      const double rest = sum - B_ * x;
      if (!(rest >= sum / 2)) return false;
      const double step = (x + lnI0 - std::log(rest)) / (1 + B_ / rest);
      if (!std::isfinite(step)) return false;
      x -= step;
      if (std::abs(step) <= 0x1p-30 * std::abs(x)) break;
    }
    if (!(x >= 700 && x <= 2000)) return false;
    A_ = sum - B_ * x;
    return A_ >= IL / 2;
  }

  // The current at V (A), infinite where it exceeds a double; y: a start
  // for the root (NaN for none), then the root; E: the diode's S·Jo·e^(Vd/Vt)
  // there (A), which its derivatives need (A·e^y: A = I0·e^xoc).
  double At(double V, double& y, double& E) const {
    const double w = V - voc_;
    double em1 = 0;
    if (Rs_ == 0) {
      y = w / Vt_;
      em1 = Expm1(y);
    } else {
      y = Root(w, y, em1);
    }
    E = (A_ * (em1 + 1)) * unit_;
    return (A_ * em1 + B_ * y) * unit_;
  }

 private:
  // The root of g(y) = slope·y + RsA·expm1(y) − w (rising, convex), by
  // Halley's method (the second and third derivatives are RsA·e^y, free)
  // within the bracket of the exact solution's, a Newton step where Halley's
  // is not yet safe, and bisection where a step leaves the bracket; em1:
  // expm1 at the root. Near the root Halley's error after a step s is at
  // most |C|·s³, |C| = |r/6 − r²/4| <= 1/12 with r = RsA·e^y/g' in [0, 1):
  // it stops after a step s of at most 2^-18 whose error s³/12 moves the
  // current, by dI/dy = A·e^y + B, by at most 2^-53 of currentScale (near
  // open circuit the current is A·y, and A, the photocurrent, may be
  // thousands of times a series-limited curve's Isc). The last step goes
  // into expm1 by e^(y−s) − 1 = em1 + e^y·expm1(−s), expm1(−s) to its s³
  // term.
  double Root(double w, double start, double& em1Root) const {
    em1Root = 0;
    if (w == 0) return 0;
    double lo = 0, hi = 0;
    if (w > 0) {
      hi = w / slope_;
      if (hi > 1) hi = std::min(hi, std::log1p(w / RsA_));
    } else {
      lo = w / slope_;
      hi = std::min(0.0, (w + RsA_) / slope_);
    }
    double y = start >= lo && start <= hi ? start : hi;
    for (int k = 0; k < 200; ++k) {
      const double em1 = Expm1(y);
      const double g = (slope_ * y - w) + RsA_ * em1;
      if (g > 0) {
        hi = y;
      } else if (g < 0) {
        lo = y;
      } else {
        em1Root = em1;
        return y;
      }
      const double curvature = RsA_ * (em1 + 1);
      const double gradient = slope_ + curvature;
      const double newton = g / gradient;
      const double halley = 1 - 0.5 * newton * curvature / gradient;
      const double step = halley >= 0.5 ? newton / halley : newton;
      double next = y - step;
      if (std::abs(step) <= 0x1p-18 &&
          step * step * std::abs(step) * (A_ * (em1 + 1) + B_) <= tolerance_) {
        next = std::clamp(next, lo, hi);
        const double s = y - next;
        em1Root = em1 + (em1 + 1) * (s * (s * (0.5 - s / 6) - 1));
        return next;
      }
      if (!(next > lo && next < hi)) next = lo + 0.5 * (hi - lo);
      if (next == y) break;
      y = next;
    }
    em1Root = Expm1(y);
    return y;
  }

  double unit_ = 1;       // 2^scale A
  double tolerance_ = 0;  // 12·2^-53 of currentScale, in units of 2^scale A
  double Vt_ = 0, A_ = 0, B_ = 0, Rs_ = 0, voc_ = 0, slope_ = 0, RsA_ = 0;
};

}  // namespace orvane::fit

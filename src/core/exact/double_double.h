// Double-double arithmetic: an unevaluated sum hi + lo of two doubles with
// |lo| <= ulp(hi)/2, about 106 significant bits in the exponent range of a
// double. Used for the exact key points where long double has no more
// precision than a double's 53 bits or is emulated in software.
//
// Contract (for finite values whose magnitudes and intermediate products stay
// within about 2^-960 .. 2^1000, so that neither part underflows or
// overflows; a low part that becomes subnormal loses relative precision):
//   - +, -, *: relative error below 2^-104; /: below 2^-103; Sqrt below 2^-103.
//   - Exp: relative error below 2^-95 for results in that range (x from
//     about -660 to 693; the error grows with |x| through the 106-bit ln 2);
//     +infinity above 709.78 and 0 below -745.2.
//   - Expm1: relative error below 2^-98, also for tiny x.
//   - Log1p: relative error below 2^-97 for x >= 0 (up to 2^1000).
// Measured against MPFR in tests/double_double_test.cpp.
//   - ToDouble rounds hi + lo to the nearest double (hi of a normalised pair).
// The error-free transformations need exact fused multiply-add (std::fma);
// nothing depends on the compiler contracting or reordering operations.
#pragma once

#include <array>
#include <bit>
#include <cmath>

namespace orvane {

// std::ldexp(v, n), the same double: where 2^n is a normal double, the one
// product v·2^n, rounded once to nearest as ldexp rounds (only a result
// below the normal range is rounded at all); elsewhere ldexp itself. Inline,
// as the exact solver scales every cell's values by powers of two.
inline double ScaleByPow2(double v, int n) {
  if (n < -1022 || n > 1023) return std::ldexp(v, n);
  return v * std::bit_cast<double>(static_cast<unsigned long long>(n + 1023) << 52);
}

// Error-free sums (round to nearest, no contraction): s + e = a + b
// exactly, s = fl(a + b).
inline void TwoSum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}
// The same for |a| >= |b| (or a = 0).
inline void QuickTwoSum(double a, double b, double& s, double& e) {
  s = a + b;
  e = b - (s - a);
}

class DoubleDouble {
 public:
  constexpr DoubleDouble() = default;
  constexpr DoubleDouble(double v) : hi_(v) {}  // NOLINT: implicit, as for a float type

  double Hi() const { return hi_; }
  double Lo() const { return lo_; }
  double ToDouble() const { return hi_; }

  DoubleDouble operator-() const { return Pair(-hi_, -lo_); }

  friend DoubleDouble operator+(DoubleDouble a, DoubleDouble b) {
    double s = 0, e = 0;
    TwoSum(a.hi_, b.hi_, s, e);
    double t = 0, f = 0;
    TwoSum(a.lo_, b.lo_, t, f);
    e += t;
    QuickTwoSum(s, e, s, e);
    e += f;
    return Normalised(s, e);
  }
  friend DoubleDouble operator-(DoubleDouble a, DoubleDouble b) { return a + (-b); }

  friend DoubleDouble operator*(DoubleDouble a, DoubleDouble b) {
    double p = 0, e = 0;
    TwoProduct(a.hi_, b.hi_, p, e);
    e += a.hi_ * b.lo_ + a.lo_ * b.hi_;
    return Normalised(p, e);
  }

  friend DoubleDouble operator/(DoubleDouble a, DoubleDouble b) {
    // Long division: three quotient digits, each from the remainder.
    const double q1 = a.hi_ / b.hi_;
    DoubleDouble r = a - b * q1;
    const double q2 = r.hi_ / b.hi_;
    r = r - b * q2;
    const double q3 = r.hi_ / b.hi_;
    return Normalised(q1, q2) + q3;
  }

  DoubleDouble& operator+=(DoubleDouble b) { return *this = *this + b; }
  DoubleDouble& operator-=(DoubleDouble b) { return *this = *this - b; }
  DoubleDouble& operator*=(DoubleDouble b) { return *this = *this * b; }

  friend bool operator==(DoubleDouble a, DoubleDouble b) {
    return a.hi_ == b.hi_ && a.lo_ == b.lo_;
  }
  friend bool operator<(DoubleDouble a, DoubleDouble b) {
    return a.hi_ < b.hi_ || (a.hi_ == b.hi_ && a.lo_ < b.lo_);
  }
  friend bool operator>(DoubleDouble a, DoubleDouble b) { return b < a; }
  friend bool operator<=(DoubleDouble a, DoubleDouble b) { return !(b < a); }
  friend bool operator>=(DoubleDouble a, DoubleDouble b) { return !(a < b); }

  // x · 2^n, exact while the parts stay normal.
  friend DoubleDouble Ldexp(DoubleDouble x, int n) {
    return Pair(ScaleByPow2(x.hi_, n), ScaleByPow2(x.lo_, n));
  }

  friend DoubleDouble Fabs(DoubleDouble x) { return x.hi_ < 0 ? -x : x; }
  friend DoubleDouble Fmin(DoubleDouble a, DoubleDouble b) { return b < a ? b : a; }
  friend DoubleDouble Fmax(DoubleDouble a, DoubleDouble b) { return a < b ? b : a; }

  friend DoubleDouble Sqrt(DoubleDouble x) {
    if (x.hi_ <= 0) return DoubleDouble(std::sqrt(x.hi_));
    // One Newton step from the double square root doubles its precision.
    const double s = std::sqrt(x.hi_);
    double sq = 0, e = 0;
    TwoProduct(s, s, sq, e);
    const DoubleDouble residual = x - Pair(sq, e);
    return Normalised(s, residual.hi_ / (2 * s));
  }

  friend DoubleDouble Expm1(DoubleDouble x) {
    if (std::fabs(x.hi_) < kHalfLn2) return Expm1Reduced(x);
    return Exp(x) - 1.0;
  }

  friend DoubleDouble Exp(DoubleDouble x) {
    if (x.hi_ > 709.78) return DoubleDouble(HUGE_VAL);
    if (x.hi_ < -745.2) return DoubleDouble(0.0);
    // x = k·ln 2 + r with |r| <= ln 2 / 2 (about), exp(x) = 2^k·(1 + expm1(r)).
    const double k = std::nearbyint(x.hi_ / kLn2.hi_);
    const DoubleDouble r = x - kLn2 * k;
    const DoubleDouble e = 1.0 + Expm1Reduced(r);
    // Two steps of scaling keep 2^k normal for the results near the ends.
    const int half = static_cast<int>(k) / 2;
    return Ldexp(Ldexp(e, half), static_cast<int>(k) - half);
  }

  friend DoubleDouble Log1p(DoubleDouble x) {
    // One Newton step on expm1(y) = x from the double result; relative
    // precision is kept for tiny x because the residual is formed directly.
    const double y0 = std::log1p(x.hi_ + x.lo_);
    if (y0 == 0) return x;
    const DoubleDouble e = Expm1(DoubleDouble(y0));
    return DoubleDouble(y0) + (x - e) / (e + 1.0);
  }

 private:
  static DoubleDouble Pair(double hi, double lo) {
    DoubleDouble d;
    d.hi_ = hi;
    d.lo_ = lo;
    return d;
  }
  static DoubleDouble Normalised(double hi, double lo) {
    double s = 0, e = 0;
    QuickTwoSum(hi, lo, s, e);
    return Pair(s, e);
  }
  static void TwoSum(double a, double b, double& s, double& e) { orvane::TwoSum(a, b, s, e); }
  static void QuickTwoSum(double a, double b, double& s, double& e) {
    orvane::QuickTwoSum(a, b, s, e);
  }
  // p + e = a·b exactly, p = fl(a·b).
  static void TwoProduct(double a, double b, double& p, double& e) {
    p = a * b;
    e = std::fma(a, b, -p);
  }

  // expm1(r) for |r| <= about ln 2 / 2: the Taylor series at r / 2^10, then
  // ten doublings expm1(2t) = expm1(t)·(expm1(t) + 2), which keep the
  // relative accuracy of small results.
  static DoubleDouble Expm1Reduced(DoubleDouble r) {
    constexpr int kHalvings = 10;
    const DoubleDouble t = Ldexp(r, -kHalvings);
    // |t| < 3.4e-4: terms up to t^10/10! reach below 2^-115 of t. Horner
    // form t·(1 + t·(1/2! + t·(1/3! + …))) with 1/n! to double-double
    // precision.
    const auto& inverse = InverseFactorials();
    DoubleDouble sum = inverse[10];
    for (int n = 9; n >= 1; --n) sum = inverse[n] + t * sum;
    sum = sum * t;
    for (int i = 0; i < kHalvings; ++i) sum = sum * (sum + 2.0);
    return sum;
  }

  // 1/n! for n = 0 .. 10.
  static const std::array<DoubleDouble, 11>& InverseFactorials() {
    static const std::array<DoubleDouble, 11> table = [] {
      std::array<DoubleDouble, 11> t{};
      double factorial = 1;  // exact up to 10! = 3628800
      for (int n = 0; n <= 10; ++n) {
        if (n > 0) factorial *= n;
        t[n] = DoubleDouble(1.0) / DoubleDouble(factorial);
      }
      return t;
    }();
    return table;
  }

  static constexpr double kHalfLn2 = 0.34657359027997264;
  static const DoubleDouble kLn2;

  double hi_ = 0;
  double lo_ = 0;
};

// ln 2 = 0x1.62e42fefa39efp-1 + 0x1.abc9e3b39803fp-56 (to 106 bits).
inline const DoubleDouble DoubleDouble::kLn2 =
    DoubleDouble::Pair(0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56);

}  // namespace orvane

#include "exact/exact_fast_current.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "exact/double_double.h"

namespace orvane::exact {
namespace {

// The unit roundoff of a double.
constexpr double kU = 0x1p-53;

// --- Error-free transformations (round to nearest, no contraction: the
// project builds with -ffp-contract=off). -----------------------------------

// TwoSum and QuickTwoSum: double_double.h.
// p + e = a·b exactly, p = fl(a·b), for |a|, |b| < 2^995 and a product whose
// error term stays normal (|a·b| > 2^-969); see PrepareFastCurve. With a
// fused multiply-add (kFma: the processor has one, see CertifiedCurrent) or
// by Dekker's splitting; both give the same exact pair.
#define ORVANE_INLINE inline __attribute__((always_inline))
template <bool kFma>
ORVANE_INLINE void TwoProduct(double a, double b, double& p, double& e) {
  p = a * b;
  if constexpr (kFma) {
    e = __builtin_fma(a, b, -p);
  } else {
    // Each factor split into two 26-bit halves.
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a, cb = kSplitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  }
}

double FromBits(std::uint64_t bits) {
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
std::uint64_t Bits(double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// 2^m for a normal result (−1022 <= m <= 1023).
double Pow2(int m) {
  return FromBits(static_cast<std::uint64_t>(m + 1023) << 52);
}

// Half the distance from d (finite, normal, > 0) to the nearer of its two
// neighbouring doubles: every real closer to d than this rounds to d.
double HalfGap(double d) {
  const std::uint64_t bits = Bits(d);
  const double below = d - FromBits(bits - 1);  // exact (Sterbenz)
  const double above = FromBits(bits + 1) - d;  // exact, or +inf past the largest
  return (below < above ? below : above) / 2;
}

// 2^(j/64) for j = 0 .. 63 as hi + lo, the sum within 2^-106 of the real
// value (hi the nearest double, lo the nearest double to the rest).
constexpr Pair kExp2Table[64] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

// ln 2 / 64 = L1 + L2 + L3 within 2^-142: L1 and L2 of 36 significant bits,
// so that k·L1 and k·L2 are exact for |k| < 2^17.
constexpr double kL1 = 0x1.62e42fefa0000p-7;
constexpr double kL2 = 0x1.cf79abc9e0000p-46;
constexpr double kL3 = 0x1.d9cc01f97b57ap-85;
constexpr double kInvL = 0x1.71547652b82fep+6;  // 64 / ln 2

// The Newton iteration in doubles on F(y) = a·y + b·expm1(y) − w (a > 0,
// b >= 0): the root to about a unit in the last place, or NaN when it does
// not settle. F rises and is convex; the bracket is that of the extended
// solver (each term has the sign of y and of w), its ends rounded, which is
// harmless: the result is only a starting point that the certificate checks.
double BracketedRoot(double a, double b, double w) {
  if (w == 0) return 0;
  double lo = 0, hi = 0;
  if (w > 0) {
    hi = w / a;
    if (b > 0) hi = std::fmin(hi, std::log1p(w / b));
  } else {
    lo = w / a;
    if (w > -b) lo = std::fmax(lo, std::log1p(w / b));
    hi = std::fmin(0.0, (w + b) / a);
  }
  // From the upper end Newton descends monotonically on a convex function.
  double x = hi;
  for (int i = 0; i < 200; ++i) {
    const double em1 = std::expm1(x);
    const double f = (a * x - w) + b * em1;
    if (f > 0) {
      hi = x;
    } else if (f < 0) {
      lo = x;
    } else {
      return x;
    }
    const double step = f / (a + b * (em1 + 1));
    double next = x - step;
    if (std::fabs(step) <= 0x1p-44 * std::fabs(x)) return next;
    if (!(next > lo && next < hi)) {
      next = (lo > 0 && hi > 16 * lo)   ? std::sqrt(lo) * std::sqrt(hi)
             : (hi < 0 && lo < 16 * hi) ? -std::sqrt(-lo) * std::sqrt(-hi)
                                        : lo + (hi - lo) / 2;
      if (next == lo || next == hi) return x;
    }
    x = next;
  }
  return std::nan("");
}

// The root from a start near it (an extrapolation from the previous point):
// plain Newton steps, until a step is below 2^-20·min(1, |y|); the point
// after it is then within about step² of the root, which the certificate's
// second-order term needs (its 1.25·g·d² below 2^-70 of the current, as
// |I|/g >= |y|/(1 + |y|)). Eight steps without that, or an overflow, and
// the bracketed iteration takes over.
double Root(double a, double b, double w, FastStart& start) {
  const double dw = w - start.w;
  const double guess = start.y + dw * (start.dydw + 0.5 * dw * start.d2ydw2);
  if (std::isfinite(guess)) {
    double x = guess;
    for (int i = 0; i < 8; ++i) {
      const double em1 = std::expm1(x);
      const double inverse = 1 / (a + b * (em1 + 1));
      const double step = ((a * x - w) + b * em1) * inverse;
      x -= step;
      if (!std::isfinite(x)) break;
      if (std::fabs(step) <= 0x1p-20 * (std::fabs(x) < 1 ? std::fabs(x) : 1.0)) {
        // dy/dW = 1/F' and d²y/dW² = −F''/F'³ there.
        start = {x, w, inverse, -b * (em1 + 1) * inverse * inverse * inverse};
        return x;
      }
    }
  }
  const double x = BracketedRoot(a, b, w);
  const double e = std::exp(x), inverse = 1 / (a + b * e);
  start = {x, w, inverse, -b * e * inverse * inverse * inverse};
  return x;
}
}  // namespace

// expm1(y) = 2^m·T·e^r − 1 with k = m·64 + j the nearest integer to
// y·64/ln 2, T = 2^(j/64) from the table and r = y − k·ln2/64, |r| <= 0.00542.
//
// Reduction: k·L1 and k·L2 are exact (|k| < 2^16 for |y| <= 700), y − k·L1
// is exact (a multiple of the smaller operand's ulp, below the larger one's
// binade), its sum with −k·L2 is split exactly by TwoSum, and only k·L3
// (below 2^-68) is rounded: r = rh + rl within 2^-115, r exact for k = 0.
//
// expm1(r) = rh + rh²/2 + (rh·rl + rl) + Q, Q = rh³·P(rh), P the Taylor
// terms 1/3! .. 1/8!. Truncation after r^8/8!: below
// |r|^9/9! < 2^-78·|r|. Q < 2^-17.6·|r| carries at most 5.1 roundings
// (2^-50.7 of itself, so 2^-68.3·|r|); rh²/2 is exact in TwoProduct and
// TwoSum; the tail's four additions err by 2^-69·|r|: p = ph + pl within
// 2^-67.3·|r| + 2^-114 (renormalised, exactly).
//
// |k| <= 32 (|y| < 0.352): the result (T − 1) + T·p, with T − 1 formed
// exactly (T = 2^(k/64), Sterbenz) and one product and sum in pairs: where
// k ≠ 0, |result| >= 0.0054 >= |r|, so the absolute error 1.42·2^-67.3·|r|
// plus the pairs' roundings (below 2^-100) is below 2^-66 of it; where
// k = 0 the result is p, within 2^-67.2 of it.
// |k| > 32: e^y = 2^m·(T + T·p) within 2^-73, and expm1(y) = e^y − 1, whose
// size is at least 1/3.4 of e^y for |y| >= 0.352: within 2^-71 of it.
// kExpm1Error = 2^-63 keeps a factor of 8 over these; the MPFR test in
// tests/exact_solution_test.cpp (ExactFastCurrent.PreciseExpm1MeetsItsBound)
// measures the real errors: at most 2^-68.6 on its sample.
template <bool kFma>
ORVANE_INLINE Expm1Value PreciseExpm1In(double y) noexcept {
  // The nearest integer to y·64/ln 2 (|y·64/ln 2| < 2^51: the addition of
  // 1.5·2^52 rounds it to an integer in round to nearest).
  const double kd = (y * kInvL + 0x1.8p52) - 0x1.8p52;
  const int k = static_cast<int>(kd);
  double rh = 0, rl = 0;
  TwoSum(y - kd * kL1, -(kd * kL2), rh, rl);
  rl -= kd * kL3;
  TwoSum(rh, rl, rh, rl);

  double sqh = 0, sql = 0;
  TwoProduct<kFma>(rh, rh, sqh, sql);
  // Estrin's form (shorter chains than Horner's, the same rounding: P is
  // 1/6 up to terms below 2^-14 of it).
  const double P = (0x1.5555555555555p-3 + rh * 0x1.5555555555555p-5) +
                   sqh * ((0x1.1111111111111p-7 + rh * 0x1.6c16c16c16c17p-10) +
                          sqh * (0x1.a01a01a01a01ap-13 + rh * 0x1.a01a01a01a01ap-16));
  const double Q = (sqh * rh) * P;
  double ph = 0, pl = 0;
  QuickTwoSum(rh, 0.5 * sqh, ph, pl);
  pl += rl + (Q + (0.5 * sql + rh * rl));
  QuickTwoSum(ph, pl, ph, pl);
  QuickTwoSum(ph, pl, ph, pl);

  // T·p as a pair (not normalised).
  const Pair& t = kExp2Table[k & 63];
  double th = t.hi, tl = t.lo;
  const int m = (k - (k & 63)) / 64;  // floor(k / 64)
  Expm1Value out;
  if (k >= -32 && k <= 32) {
    if (k < 0) {
      th *= 0.5;
      tl *= 0.5;
    }
    double a = 0, b = 0;
    TwoProduct<kFma>(th, ph, a, b);
    b += th * pl + tl * ph;
    double s = 0, e = 0;
    if (k == 0) {
      QuickTwoSum(a, b, s, e);
    } else {
      double tm1h = 0, tm1l = 0;
      QuickTwoSum(th - 1, tl, tm1h, tm1l);  // T − 1: th − 1 exact, |th − 1| > 0.01
      TwoSum(tm1h, a, s, e);
      e += tm1l + b;
      QuickTwoSum(s, e, s, e);
    }
    out.value = {s, e};
    out.exp = 1 + s;
    return out;
  }
  double a = 0, b = 0;
  TwoProduct<kFma>(th, ph, a, b);
  b += th * pl + tl * ph;
  double zh = 0, zl = 0;
  TwoSum(th, a, zh, zl);  // T + T·p, |T·p| < 0.008·T
  zl += tl + b;
  const double scale = Pow2(m);
  zh *= scale;
  zl *= scale;
  double s = 0, e = 0;
  TwoSum(zh, -1.0, s, e);
  e += zl;
  QuickTwoSum(s, e, s, e);
  out.value = {s, e};
  out.exp = zh + zl;
  return out;
}

Expm1Value PreciseExpm1(double y) noexcept {
  return PreciseExpm1In<false>(y);
}

void PrepareFastCurve(FastCurve& f, int scale, Pair voc, Pair Vt, Pair A, Pair B, double Rs,
                      double residualBound, bool offsetIsA) noexcept {
  f.enabled = false;
  // Every parameter within 2^±300, and roots |y| >= 2^-300 (or 0): then
  // every product of the certificate is above 2^-910, where TwoProduct is
  // exact; products that overflow give infinities or NaN, which decline the
  // point. The unit 2^scale is a normal double.
  const auto moderate = [](double v) {
    // The binary exponent from the bits: a finite v > 0 of these binades is normal.
    const int e = static_cast<int>((Bits(v) >> 52) & 0x7ff) - 1023;
    return std::isfinite(v) && v > 0 && e >= -300 && e <= 300;
  };
  if (!moderate(Vt.hi) || !moderate(A.hi) || !moderate(B.hi) || !moderate(voc.hi)) return;
  if (Rs != 0 && !moderate(Rs)) return;
  if (scale < -1000 || scale > 1000) return;
  f.unit = Pow2(scale);
  f.voc = voc;
  f.Vt = Vt;
  f.A = A;
  f.B = B;
  f.Rs = Rs;
#if defined(__x86_64__)
  f.fma = __builtin_cpu_supports("fma");
#endif
  f.residual = residualBound;
  f.residualWithExp = offsetIsA;
  f.slope = Vt.hi + Rs * B.hi;
  f.RsA = Rs * A.hi;
  f.enabled = true;
}

// The certificate. Let y* be the root of the model (relative to open
// circuit) and I* = A·expm1(y*) + B·y* the true current, y0 the double from
// the Newton iteration, and
//   F(y) = Vt·y + Rs·I(y) − W,   F'(y) = Vt + Rs·g(y),   g = A·e^y + B,
// W = V − Voc. The value returned is
//   Î = I(y0) − g·F(y0)/F'(y0)   (one Newton step on the current),
// with I(y0) and F(y0) evaluated in pairs. Its error against I* is bounded
// by the sum of:
//   E1  the error e1 of I(y0): kExpm1Error on A·expm1(y0), 2^-100 on the
//       pairs. It enters F as Rs·e1, so Î carries e1·Vt/F' <= e1 of it.
//   E2  (g/F')·(the error of F apart from Rs·e1): 2^-98 of its terms' sizes
//       (pair products and sums) and the error of W (2^-100 of V and Voc,
//       plus that of Voc itself below).
//   E3  32 roundings of the correction in doubles (g, F', the quotient).
//   E4  the Newton step's second order: with d the exact step (|d| below
//       2^-24), y* − y0 = d·(1 ± 2^-18) and F''/F' <= 1, I''/g <= 1, so
//       |I* − I(y0) − g·d| <= 1.1·g·d² (bound 1.25·g·d² with d bounded
//       from the computed step and the error of F).
//   E5  the preparation: Vt, B and A within δ = 2^-84 relatively, open
//       circuit within 2^-84·(Voc + Vt) (the double-double arithmetic and
//       the refinement leave about 2^-100 and 2^-92: a factor of 256 to
//       spare). A relative change δ of the coefficients moves F by at most
//       2δ·(Vt·|y| + Rs·|I|) = 2δ·|W|, the root by that over F', the current
//       by at most 2δ·(g·|y| + |I|) <= 2δ·(2 + |y|)·|I| (as y·e^y <=
//       (1 + |y|)·expm1(y)), and directly by δ·|I|: (5 + 2|y|)·δ·|I|.
//       Besides, the model's own coefficient of e^y is A' = I0·e^xoc, and
//       its constant term IL + I0 − B·xoc; the prepared A stands for both.
//       They differ by the residual ρ of open circuit at the refined xoc:
//       where A is IL + I0 − B·xoc, the current moves by up to ρ·e^y;
//       where A is I0·e^xoc (a shunt-dominated cell) by up to ρ. The
//       refinement leaves ρ below about 2^-91·(IL + I0); the bound taken
//       is f.residual = 2^-83·(IL + I0) (PrepareCurve).
//   E6  the rounding of lo + correction.
// The sum, with a margin of 2^-30 for its own roundings, is E. Î = D + r
// exactly (D its nearest double); when |r| + E is below half the gap from D
// to either neighbour, I* rounds to D: D is the correctly rounded current.
template <bool kFma>
ORVANE_INLINE bool Certified(const FastCurve& f, double V, FastStart& start, double& I) noexcept {
  // W = V − Voc as a pair, within 2^-104·(|W| + Voc).
  double wh = 0, wl = 0;
  TwoSum(V, -f.voc.hi, wh, wl);
  wl -= f.voc.lo;
  QuickTwoSum(wh, wl, wh, wl);

  // The next point's start is set here, from the iteration alone, so that
  // its Newton steps need not wait for this point's certificate.
  const double y0 = f.Rs == 0 ? wh / f.Vt.hi : Root(f.slope, f.RsA, wh, start);
  if (!(std::fabs(y0) <= 700)) return false;  // also NaN: no root settled
  // Tiny roots would take the products' error terms below the normal range.
  if (y0 != 0 && std::fabs(y0) < 0x1p-300) return false;

  // I(y0) = A·expm1(y0) + B·y0; both terms have the sign of y0.
  const Expm1Value x = PreciseExpm1In<kFma>(y0);
  double p1 = 0, e1 = 0;
  TwoProduct<kFma>(f.A.hi, x.value.hi, p1, e1);
  e1 += f.A.hi * x.value.lo + f.A.lo * x.value.hi;
  double p2 = 0, e2 = 0;
  TwoProduct<kFma>(f.B.hi, y0, p2, e2);
  e2 += f.B.lo * y0;
  double ih = 0, il = 0;
  TwoSum(p1, p2, ih, il);
  il += e1 + e2;
  QuickTwoSum(ih, il, ih, il);
  const double errI0 = kExpm1Error * std::fabs(p1) + 0x1p-100 * std::fabs(ih);

  // F(y0) = Vt·y0 + Rs·I(y0) − W; the first two have the sign of y0.
  double q1 = 0, f1 = 0;
  TwoProduct<kFma>(f.Vt.hi, y0, q1, f1);
  f1 += f.Vt.lo * y0;
  double q2 = 0, f2 = 0;
  TwoProduct<kFma>(f.Rs, ih, q2, f2);
  f2 += f.Rs * il;
  double s1 = 0, t1 = 0;
  TwoSum(q1, q2, s1, t1);
  double s2 = 0, t2 = 0;
  TwoSum(s1, -wh, s2, t2);
  const double F = s2 + (t2 + (t1 + ((f1 + f2) - wl)));
  const double errWvoc = 0x1p-100 * (std::fabs(wh) + f.voc.hi) + 0x1p-84 * (f.voc.hi + f.Vt.hi);
  const double errF = 0x1p-98 * (std::fabs(q1) + std::fabs(q2) + std::fabs(wh)) + errWvoc;

  const double g = f.A.hi * x.exp + f.B.hi;
  const double dF = f.Vt.hi + f.Rs * g;
  // An overflow anywhere (also inside a product's splitting, which then
  // gives NaN) declines the point.
  if (!(std::isfinite(F) && std::isfinite(dF) && std::isfinite(il))) return false;
  const double inverse = 1 / dF;
  const double step = F * inverse;
  const double c = -g * step;
  const double stepBound =
      std::fabs(step) * (1 + 0x1p-40) + (f.Rs * errI0 + errF) * inverse * (1 + 0x1p-39);
  if (!(stepBound <= 0x1p-24)) return false;

  const double t = il + c;
  double D = 0, r = 0;
  TwoSum(ih, t, D, r);
  const double E1 = errI0;
  const double E2 = g * inverse * errF;
  const double E3 = 32 * kU * std::fabs(c);
  const double E4 = 1.25 * g * stepBound * stepBound;
  const double E5 = (5 + 2 * std::fabs(y0)) * 0x1p-84 * std::fabs(ih) +
                    f.residual * (f.residualWithExp ? std::fmax(1.0, x.exp) : 1.0);
  const double E6 = kU * std::fabs(t);
  const double E = (E1 + E2 + E3 + E4 + E5 + E6) * (1 + 0x1p-30);
  const double size = std::fabs(D);
  if (!(size >= 0x1p-1000 && size <= 0x1p1000)) return false;  // also NaN
  if (!(std::fabs(r) + E < HalfGap(size))) return false;

  // 2^scale is exact where the current in amperes is a normal double.
  const double amps = D * f.unit;
  if (!(std::fabs(amps) >= 0x1p-1022 && std::fabs(amps) <= 0x1.fffffffffffffp+1023)) return false;
  I = amps;
  return true;
}

#if defined(__x86_64__)
// The same compiled for processors with fused multiply-add (x86-64 since
// about 2013); chosen at run time, as the baseline target has none.
__attribute__((target("fma"))) static bool CertifiedFma(const FastCurve& f, double V,
                                                        FastStart& start, double& I) noexcept {
  return Certified<true>(f, V, start, I);
}
#endif

bool CertifiedCurrent(const FastCurve& f, double V, FastStart& start, double& I) noexcept {
#if defined(__x86_64__)
  if (f.fma) return CertifiedFma(f, V, start, I);
  return Certified<false>(f, V, start, I);
#elif defined(__FP_FAST_FMA)
  return Certified<true>(f, V, start, I);
#else
  return Certified<false>(f, V, start, I);
#endif
}

}  // namespace orvane::exact

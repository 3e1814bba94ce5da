// The double-double arithmetic against MPFR at 256 bits: each operation and
// function of the exact key points within the relative error its header
// promises, on seeded random operands over the ranges the solver uses.
#include "exact/double_double.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace orvane {
namespace {

using DD = DoubleDouble;

class Mpfr {
 public:
  Mpfr() { mpfr_init2(v_, 256); }
  explicit Mpfr(DD x) : Mpfr() {
    mpfr_set_d(v_, x.Hi(), MPFR_RNDN);
    mpfr_add_d(v_, v_, x.Lo(), MPFR_RNDN);  // exact at 256 bits
  }
  ~Mpfr() { mpfr_clear(v_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

// log2 of |got − want| / |want|; −1000 for an exact result.
double RelativeErrorLog2(DD got, Mpfr& want) {
  Mpfr g(got);
  Mpfr diff;
  mpfr_sub(diff.get(), g.get(), want.get(), MPFR_RNDN);
  if (mpfr_zero_p(diff.get())) return -1000;
  mpfr_div(diff.get(), diff.get(), want.get(), MPFR_RNDN);
  mpfr_abs(diff.get(), diff.get(), MPFR_RNDN);
  return std::log2(mpfr_get_d(diff.get(), MPFR_RNDN));
}

// A double-double with a random low part.
DD Random(std::mt19937_64& rng, double lo, double hi) {
  std::uniform_real_distribution<double> d(lo, hi);
  const double h = d(rng);
  return DD(h) + DD(h * 0x1p-60 * std::uniform_real_distribution<double>(-1, 1)(rng));
}

struct Case {
  const char* name;
  double bound;  // log2 of the promised relative error
  std::function<DD(DD, DD)> dd;
  std::function<void(mpfr_ptr, mpfr_ptr, mpfr_ptr)> exact;  // out, a, b
  double lo, hi;                                            // operand range
};

TEST(DoubleDouble, WithinItsContractAgainstMpfr) {
  const Case cases[] = {
      {"add", -104, [](DD a, DD b) { return a + b; },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr b) { mpfr_add(r, a, b, MPFR_RNDN); }, 0.5, 1e6},
      {"subtract", -104, [](DD a, DD b) { return a - (b * 0.5); },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr b) {
         mpfr_div_2ui(b, b, 1, MPFR_RNDN);
         mpfr_sub(r, a, b, MPFR_RNDN);
       },
       0.5, 1},
      {"multiply", -104, [](DD a, DD b) { return a * b; },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr b) { mpfr_mul(r, a, b, MPFR_RNDN); }, -1e3, 1e3},
      {"divide", -103, [](DD a, DD b) { return a / b; },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr b) { mpfr_div(r, a, b, MPFR_RNDN); }, 1e-3, 1e3},
      {"sqrt", -103, [](DD a, DD) { return Sqrt(a); },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr) { mpfr_sqrt(r, a, MPFR_RNDN); }, 1e-6, 1e6},
      {"exp", -95, [](DD a, DD) { return Exp(a); },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr) { mpfr_exp(r, a, MPFR_RNDN); }, -660, 700},
      {"expm1 near zero", -98, [](DD a, DD) { return Expm1(a * 1e-9); },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr) {
         mpfr_mul_d(a, a, 1e-9, MPFR_RNDN);
         mpfr_expm1(r, a, MPFR_RNDN);
       },
       -1, 1},
      {"expm1", -98, [](DD a, DD) { return Expm1(a); },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr) { mpfr_expm1(r, a, MPFR_RNDN); }, -40, 40},
      {"log1p", -97, [](DD a, DD) { return Log1p(a); },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr) { mpfr_log1p(r, a, MPFR_RNDN); }, 1e-12, 1e12},
      {"log1p of a huge ratio", -97, [](DD a, DD) { return Log1p(Ldexp(a, 990)); },
       [](mpfr_ptr r, mpfr_ptr a, mpfr_ptr) {
         mpfr_mul_2ui(a, a, 990, MPFR_RNDN);
         mpfr_log1p(r, a, MPFR_RNDN);
       },
       1, 2},
  };
  std::mt19937_64 rng(14);
  for (const Case& c : cases) {
    double worst = -1000;
    for (int i = 0; i < 20000; ++i) {
      const DD a = Random(rng, c.lo, c.hi);
      const DD b = Random(rng, c.lo, c.hi);
      Mpfr ma(a), mb(b), want;
      c.exact(want.get(), ma.get(), mb.get());
      const double e = RelativeErrorLog2(c.dd(a, b), want);
      if (e > worst) worst = e;
    }
    std::printf("%s: largest relative error 2^%.1f\n", c.name, worst);
    EXPECT_LE(worst, c.bound) << c.name;
  }
}

TEST(DoubleDouble, EndsOfTheExponentialAndRounding) {
  EXPECT_EQ(Exp(DD(710.0)).Hi(), HUGE_VAL);
  EXPECT_EQ(Exp(DD(-746.0)).Hi(), 0.0);
  EXPECT_EQ(Expm1(DD(0.0)).Hi(), 0.0);
  EXPECT_EQ(Log1p(DD(0.0)).Hi(), 0.0);
  // hi + lo rounds to hi for a normalised pair; 1 + 2^-53 + 2^-80 is above
  // the halfway point between 1 and the next double.
  const DD nearTie = (DD(1.0) + 0x1p-53) + 0x1p-80;
  EXPECT_EQ(nearTie.ToDouble(), 1 + 0x1p-52);
  EXPECT_EQ((DD(1.0) + 0x1p-53).ToDouble(), 1.0);
}

}  // namespace
}  // namespace orvane

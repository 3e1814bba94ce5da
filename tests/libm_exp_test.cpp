// The C library's exp against the high-precision references of
// tools/exp_reference.py. The fast solver's proofs (fast_solver.h) hold for
// any exp within 2 ulp of the true value; this is where that assumption
// is checked on each platform the suite runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

constexpr double kAssumedUlps = 2;

double UlpAbove(double d) {
  return std::nextafter(d, std::numeric_limits<double>::infinity()) - d;
}

TEST(LibmExp, WithinTheSolversAssumptionOverItsRange) {
  std::ifstream in(ORVANE_TEST_DATA_DIR "/exp_reference.csv");
  ASSERT_TRUE(in) << "tests/data/exp_reference.csv";
  std::string line;
  std::getline(in, line);  // header
  int count = 0;
  double worst = 0;
  double worstAt = 0;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string x, nearest, offset;
    std::getline(fields, x, ',');
    std::getline(fields, nearest, ',');
    std::getline(fields, offset, ',');
    // Read through volatile so that no call is evaluated at compile time.
    volatile double vx = std::strtod(x.c_str(), nullptr);
    const double d = std::strtod(nearest.c_str(), nullptr);
    const double got = std::exp(vx);
    // got − d is exact for any result within a few thousand ulps of d.
    const double ulps = (got - d) / UlpAbove(d) - std::strtod(offset.c_str(), nullptr);
    EXPECT_LE(std::fabs(ulps), kAssumedUlps) << "exp(" << x << ") = " << std::hexfloat << got;
    if (std::fabs(ulps) > worst) {
      worst = std::fabs(ulps);
      worstAt = vx;
    }
    ++count;
  }
  EXPECT_GT(count, 2000);
  std::printf("exp: %d references, largest error %.3f ulp at x = %a\n", count, worst, worstAt);
  RecordProperty("worst_ulps", std::to_string(worst));
}

}  // namespace

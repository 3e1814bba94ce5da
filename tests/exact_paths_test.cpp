// Where the two arithmetics of the exact key points differ: the narrower
// range of double-double.
#include <gtest/gtest.h>

#include <string>

#include "exact/exact_keypoints_impl.h"

namespace orvane {
namespace {

TEST(ExactKeyPointPaths, DoubleDoubleDeclinesWhatItsRangeCannotHold) {
  struct Case {
    const char* why;
    CellParameters p;
  };
  const Case cases[] = {
      {"Jo/Jph below 2^-1000", {0.5, 1e-305, 0.01, 10, 50000, 1, 300}},
      {"Vt/(Rsh·Jph·S) above 2^300", {0.5, 1e-13, 0.01, 10, 1e-95, 1, 300}},
      {"Rs·Jph·S above 2^300", {0.5, 1e-13, 0.01, 1e95, 50000, 1, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ExactResult dd = exact::Compute<DoubleDouble>(c.p);
    EXPECT_FALSE(dd.points);
    EXPECT_EQ(dd.reason, exact::kBeyondDoubleDouble);
    // The x87 range holds these cells.
    if (exact::kLongDoubleIsX87) {
      EXPECT_TRUE(exact::Compute<long double>(c.p).points);
    }
  }
  // The cold cell of the references, 1e-298 between Jo·S and Jph·S, is inside.
  EXPECT_TRUE(exact::Compute<DoubleDouble>({0.5, 1e-300, 0.01, 10, 50000, 1, 4.2}).points);
}

}  // namespace
}  // namespace orvane

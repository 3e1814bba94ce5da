#include "orvane/chart_series.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

TEST(ChartSeries, KeepsAscendingXAndReturnsPosition) {
  ChartSeries s;
  EXPECT_EQ(s.AddXY(0.1, 1), 0u);
  EXPECT_EQ(s.AddXY(0.3, 3), 1u);
  EXPECT_EQ(s.AddXY(0.2, 2), 1u);
  // An equal X goes after every stored point with that X.
  EXPECT_EQ(s.AddXY(0.2, 4), 2u);
  EXPECT_EQ(s.AddXY(0.3, 5), 4u);
  // Smaller than everything: the scan runs off the front.
  EXPECT_EQ(s.AddXY(-1, 6), 0u);
  EXPECT_EQ(s.XValues(), (std::vector<double>{-1, 0.1, 0.2, 0.2, 0.3, 0.3}));
  // Y travels with its X.
  EXPECT_EQ(s.YValues(), (std::vector<double>{6, 1, 2, 4, 3, 5}));
}

TEST(ChartSeries, ClearRemovesEverything) {
  ChartSeries s;
  s.AddXY(1, 1);
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_TRUE(s.YValues().empty());
  EXPECT_EQ(s.AddXY(-5, 0), 0u);  // appended to an empty series, whatever its X
}

}  // namespace
}  // namespace orvane

#include "chart_series.h"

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
  EXPECT_EQ(s.AddXY(0.2, 4, "b", 7), 2u);
  EXPECT_EQ(s.AddXY(0.3, 5), 4u);
  // Smaller than everything: the scan runs off the front.
  EXPECT_EQ(s.AddXY(-1, 6), 0u);
  EXPECT_EQ(s.XValues(), (std::vector<double>{-1, 0.1, 0.2, 0.2, 0.3, 0.3}));
  // Y, label and colour travel with their X.
  EXPECT_EQ(s.YValues(), (std::vector<double>{6, 1, 2, 4, 3, 5}));
  EXPECT_EQ(s.Labels()[3], "b");
  EXPECT_EQ(s.Colours()[3], 7u);
  EXPECT_EQ(s.Colours()[0], kSeriesColour);
}

TEST(ChartSeries, ClearRemovesEverything) {
  ChartSeries s;
  s.AddXY(1, 1, "a");
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_TRUE(s.YValues().empty() && s.Labels().empty() && s.Colours().empty());
  EXPECT_EQ(s.AddXY(-5, 0), 0u);  // appended to an empty series, whatever its X
}

}  // namespace
}  // namespace orvane

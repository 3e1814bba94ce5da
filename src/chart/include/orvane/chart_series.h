// The points of one chart series: parallel lists of X and Y, kept in
// ascending X order.
#pragma once

#include <cstddef>
#include <vector>

namespace orvane {

class ChartSeries {
 public:
  // Places the point by its X and returns the position it went to:
  //   - appended when the series is empty or X >= the last stored X;
  //   - otherwise the scan goes back from the last point while the stored X
  //     is greater than X, and the point goes just after where it stops (at
  //     the front when every stored X is greater).
  // A point whose X equals stored X values therefore comes after all of them.
  std::size_t AddXY(double x, double y);
  // Removes every point.
  void Clear();

  std::size_t Count() const noexcept { return x_.size(); }
  const std::vector<double>& XValues() const noexcept { return x_; }
  const std::vector<double>& YValues() const noexcept { return y_; }

 private:
  std::vector<double> x_, y_;
};

}  // namespace orvane

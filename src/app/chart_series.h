// The points of one chart series: parallel lists of X, Y, label and colour,
// kept in ascending X order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// Colour value that means "no colour of its own: take the series colour".
inline constexpr std::uint32_t kSeriesColour = 0x80000000u;

class ChartSeries {
 public:
  // Places the point by its X and returns the position it went to:
  //   - appended when the series is empty or X >= the last stored X;
  //   - otherwise the scan goes back from the last point while the stored X
  //     is greater than X, and the point goes just after where it stops (at
  //     the front when every stored X is greater).
  // A point whose X equals stored X values therefore comes after all of them.
  std::size_t AddXY(double x, double y, std::string label = {},
                    std::uint32_t colour = kSeriesColour);
  // Removes every point with its label and colour.
  void Clear();

  std::size_t Count() const noexcept { return x_.size(); }
  const std::vector<double>& XValues() const noexcept { return x_; }
  const std::vector<double>& YValues() const noexcept { return y_; }
  const std::vector<std::string>& Labels() const noexcept { return labels_; }
  const std::vector<std::uint32_t>& Colours() const noexcept { return colours_; }

 private:
  std::vector<double> x_, y_;
  std::vector<std::string> labels_;
  std::vector<std::uint32_t> colours_;
};

}  // namespace orvane

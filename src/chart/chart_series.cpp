#include "orvane/chart_series.h"

namespace orvane {

std::size_t ChartSeries::AddXY(double x, double y) {
  std::size_t at = x_.size();
  if (!x_.empty() && x < x_.back()) {
    // Scan back while the stored X is greater; the new point goes after the
    // first one that is not (or to the front).
    while (at > 0 && x_[at - 1] > x) --at;
  }
  const auto offset = static_cast<std::ptrdiff_t>(at);
  x_.insert(x_.begin() + offset, x);
  y_.insert(y_.begin() + offset, y);
  return at;
}

void ChartSeries::Clear() {
  x_.clear();
  y_.clear();
}

}  // namespace orvane

#include "chart_series.h"

#include <iterator>
#include <utility>

namespace orvane {

std::size_t ChartSeries::AddXY(double x, double y, std::string label, std::uint32_t colour) {
  std::size_t at = x_.size();
  if (!x_.empty() && x < x_.back()) {
    // Scan back while the stored X is greater; the new point goes after the
    // first one that is not (or to the front).
    while (at > 0 && x_[at - 1] > x) --at;
  }
  const auto offset = static_cast<std::ptrdiff_t>(at);
  x_.insert(x_.begin() + offset, x);
  y_.insert(y_.begin() + offset, y);
  labels_.insert(labels_.begin() + offset, std::move(label));
  colours_.insert(colours_.begin() + offset, colour);
  return at;
}

void ChartSeries::Clear() {
  x_.clear();
  y_.clear();
  labels_.clear();
  colours_.clear();
}

}  // namespace orvane

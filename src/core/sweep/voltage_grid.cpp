/*
 * Provides the fixed grid of the sweep and evenly spaced lists for other ranges. The fixed grid is
 * built once, on first use, and the returned span stays valid because the array is static.
 */
#include "orvane/voltage_grid.h"

#include <array>
#include <cmath>

#include "orvane/sweep.h"

namespace orvane {

std::span<const double, kSweepVoltageCount> SweepVoltages() noexcept {
  static const std::array<double, kSweepVoltageCount> grid = [] {
    std::array<double, kSweepVoltageCount> v{};
    std::size_t i = 0;
    // Repeated addition carries its rounding along, so these values can differ from first +
    // i·step.
    for (double V = kFirstVoltage; V < kVoltageLimit; V += kVoltageStep) v.at(i++) = V;
    return v;
  }();
  return grid;
}

std::vector<double> EvenlySpacedVoltages(double from, double to, std::size_t count) {
  std::vector<double> voltages(count);
  if (count == 1) voltages[0] = from;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    voltages[i] = from + (to - from) * static_cast<double>(i) / static_cast<double>(count - 1);
    if (!std::isfinite(voltages[i])) {
      // Near the ends of the doubles, to − from or its multiple overflows:
      // half the width, added twice, does not.
      const double half = to / 2 - from / 2;
      const double share = half * (static_cast<double>(i) / static_cast<double>(count - 1));
      voltages[i] = (from + share) + share;
    }
  }
  // The end is stored exactly, not computed. From 0 to 1 with count 5, the loop fills 0, 0.25, 0.5
  // and 0.75.
  if (count > 1) voltages[count - 1] = to;
  return voltages;
}

}  // namespace orvane

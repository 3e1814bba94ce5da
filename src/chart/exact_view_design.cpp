/*
 * Picks label steps and axis ranges for the exact view. NiceStep finds the step, NiceRange widens
 * a range to multiples of it, and DesignExactView applies both to the voltage span and to
 * multiples of Isc and Pmax.
 */
#include "orvane/exact_view_design.h"

#include <algorithm>
#include <cmath>

#include "orvane/chart_mapping.h"

namespace orvane {

double NiceStep(double lo, double hi) {
  // Climbs from the smallest step: for -0.2 to 0.8, 0.1 gives ten parts, so 0.2 is returned.
  double step = 1e-12;
  // (A range widened to eight whole steps may come out a rounding above.)
  while ((hi - lo) / step > 8 * (1 + 1e-9)) step = NextLabelStep(step);
  return step;
}

std::pair<double, double> NiceRange(double lo, double hi) {
  if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) return {lo - 1, hi + 1};
  const double step = NiceStep(lo, hi);
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step};
}

namespace {

AxisRange AxisOf(double minimum, double maximum) {
  return {minimum, maximum, NiceStep(minimum, maximum)};
}

// Widened to whole steps, labelled at the same steps, so that both ends
// carry labels.
AxisRange NiceAxis(double lo, double hi) {
  const auto [minimum, maximum] = NiceRange(lo, hi);
  if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) return AxisOf(minimum, maximum);
  // The step comes from the range before widening: 0.9 to 8.1 has step 1 and becomes 0 to 9, for
  // which NiceStep would give 2 and leave 9 unlabelled.
  return {minimum, maximum, NiceStep(lo, hi)};
}

}  // namespace

ExactViewDesign DesignExactView(double sweepStart, double Voc, double Isc, double Pmax,
                                std::span<const double> measuredVoltages) {
  double xmin = sweepStart, xlast = Voc + 0.05 * (Voc - xmin);
  for (const double V : measuredVoltages) {
    xmin = std::min(xmin, V);
    xlast = std::max(xlast, V);
  }
  const auto [xfrom, xmax] = NiceRange(xmin, xlast);
  // Without lower measured points the axis starts exactly at sweepStart, not at a whole step.
  if (xmin < sweepStart) xmin = xfrom;
  ExactViewDesign design;
  design.from = xmin;
  design.to = xmax;
  design.voltage = AxisOf(xmin, xmax);
  design.current = NiceAxis(-1.15 * Isc, 0.6 * Isc);
  design.power = NiceAxis(-0.3 * Pmax, 1.15 * Pmax);
  return design;
}

}  // namespace orvane

// The design of the exact solution's view, one for the window and the web
// page: which voltages its curves span, how many points they have, and the
// ranges and label steps of its current and power charts. Free of Qt and of
// the core: the caller passes the cell's key points. Tested by
// tests/chart/exact_view_design_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

namespace orvane {

// The exact curves' points: enough that the knee at Voc is smooth at any
// window size.
inline constexpr std::size_t kExactViewPoints = 1000;

// The 1-2-5 step (NextLabelStep) that splits [lo, hi] into at most eight
// parts. A chart's own default step starts at 1 for any range of at least 1,
// which labels a voltage axis from −0.2 to 0.8 V at 0 only.
double NiceStep(double lo, double hi);

// [lo, hi] widened to whole multiples of NiceStep(lo, hi), so that the axis
// ends fall on labels; {lo − 1, hi + 1} unless lo < hi, both finite.
std::pair<double, double> NiceRange(double lo, double hi);

// The columns of the exact view's CSV, in order, as the window writes them
// and the web page's download (through the module's exactCsvColumns): the
// voltage, the exact current and delivered power, the sweep's current, the
// measured current, the fitted cell's current and measured − fitted.
inline constexpr std::array<std::string_view, 7> kExactCsvColumns = {
    "V", "I_exact", "P_exact", "I_legacy", "I_measured", "I_fit", "residual"};

struct AxisRange {
  double minimum, maximum, increment;
};

struct ExactViewDesign {
  // The curves' voltages: kExactViewPoints evenly spaced from `from` to `to`.
  double from, to;
  AxisRange voltage;  // the bottom axis of both charts
  AxisRange current;  // the I-V chart's left axis, I as in the model (< 0)
  AxisRange power;    // the power chart's left axis, delivered power −V·I
};

// From `sweepStart` (where the sweep's grid starts, −0.2 V) to 5 % of that
// span past Voc, widened to take in every measured voltage; the voltage axis
// at NiceRange of that span, the curve from the span's start (or the axis's
// start where measured points lie below the sweep's start) to the axis's
// end. Currents from −1.15·Isc to 0.6·Isc and power from −0.3·Pmax to
// 1.15·Pmax, each at its NiceRange. Voc, Isc and Pmax as the exact key
// points give them (Isc and Pmax positive).
ExactViewDesign DesignExactView(double sweepStart, double Voc, double Isc, double Pmax,
                                std::span<const double> measuredVoltages = {});

}  // namespace orvane

// Cells the tests start from, and one way to vary them.
#pragma once

#include <initializer_list>
#include <utility>

#include "orvane/cell_model.h"

namespace orvane::testing_support {

// The cell a fresh window shows (its default input texts, converted).
inline constexpr CellParameters kDefaultCell{0.5, 1e-13, 0.01, 10, 50000, 1, 300};

// A full-size silicon cell: 100 cm², 3.5 A; the literal scan would need about
// 10^10 residual evaluations for one sweep.
inline constexpr CellParameters kFullSizeCell{100, 1e-12, 0.035, 0.005, 1000, 1.2, 298};

using Change = std::pair<double CellParameters::*, double>;

// `base` with the given members replaced, in order.
constexpr CellParameters With(std::initializer_list<Change> changes,
                              CellParameters base = kDefaultCell) {
  for (const auto& [member, value] : changes) base.*member = value;
  return base;
}

}  // namespace orvane::testing_support

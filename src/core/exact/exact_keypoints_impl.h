// The exact key points computed in a chosen arithmetic: x87 long double,
// where that is the platform's long double, or double-double everywhere else.
// Both are built on every platform so that each can be tested against the
// other and against the references.
#pragma once

#include "exact/double_double.h"
#include "exact/exact_common.h"
#include "orvane/exact_keypoints.h"

namespace orvane::exact {

// ComputeExactKeyPoints in the arithmetic R (long double or DoubleDouble).
template <class R>
ExactResult Compute(const CellParameters& p) noexcept;

extern template ExactResult Compute<long double>(const CellParameters& p) noexcept;
extern template ExactResult Compute<DoubleDouble>(const CellParameters& p) noexcept;

}  // namespace orvane::exact

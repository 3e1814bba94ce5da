// The exact key points computed in a chosen arithmetic: x87 long double,
// where that is the platform's long double, or double-double everywhere else.
// Both are built on every platform so that each can be tested against the
// other and against the references.
#pragma once

#include <limits>

#include "double_double.h"
#include "orvane/exact_keypoints.h"

namespace orvane::exact {

inline constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                         std::numeric_limits<long double>::max_exponent == 16384;

// Why a double-double computation declines parameters that the x87 range
// would hold: Vt, Vt/(Rsh·Jph·S) and Rs·Jph·S beyond 2^±300, or Jo/Jph
// outside 2^-1000 .. 2^300.
inline constexpr const char* kBeyondDoubleDouble =
    "these parameters lie beyond the range of the double-double arithmetic of this platform";

// ComputeExactKeyPoints in the arithmetic R (long double or DoubleDouble).
template <class R>
ExactResult Compute(const CellParameters& p) noexcept;

extern template ExactResult Compute<long double>(const CellParameters& p) noexcept;
extern template ExactResult Compute<DoubleDouble>(const CellParameters& p) noexcept;

}  // namespace orvane::exact

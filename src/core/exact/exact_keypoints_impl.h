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

// Compute's work after the open-circuit root: the key points of p (inside
// the domain and the arithmetic) from its cell c = MakeCell<R>(p) and the
// root xoc = SolveOpenCircuit(c), for a caller that has solved it already
// (the exact curve's preparation solves the same root). The same doubles as
// Compute(p).
template <class R>
ExactResult ComputeFromOpenCircuit(const CellParameters& p, const Cell<R>& c, R xoc) noexcept;

extern template ExactResult Compute<long double>(const CellParameters& p) noexcept;
extern template ExactResult Compute<DoubleDouble>(const CellParameters& p) noexcept;
extern template ExactResult ComputeFromOpenCircuit<long double>(const CellParameters&,
                                                                const Cell<long double>&,
                                                                long double) noexcept;
extern template ExactResult ComputeFromOpenCircuit<DoubleDouble>(const CellParameters&,
                                                                 const Cell<DoubleDouble>&,
                                                                 DoubleDouble) noexcept;

}  // namespace orvane::exact

// Double arithmetic that reports the three trapping conditions as exceptions.
//
// The calculation treats invalid operation, division by zero and overflow as
// faults that stop it at the operation that causes them, while underflow,
// denormal operands and inexact results pass silently. These helpers detect
// the three faults by classifying each operation's operands and result
// instead of reading the floating-point status flags: GCC at -O2 moves and
// drops floating-point operations across fetestexcept, so the flags cannot
// be tied to one operation. The classification matches IEEE 754:
//   - division of a finite non-zero number by zero          -> EZeroDivide
//   - a NaN result from operands that are not NaN            -> EInvalidOp
//   - an infinite result from finite operands (no zero div.) -> EOverflow
// Each helper throws before its result can be stored anywhere, so a faulting
// step writes nothing.
#pragma once

#include <cmath>

#include "orvane/exceptions.h"

namespace orvane::fp {

[[noreturn]] void ThrowZeroDivide();
[[noreturn]] void ThrowInvalidOp();
[[noreturn]] void ThrowOverflow();

// Classifies a non-finite result of a + b, a − b or a · b.
inline void CheckNonFinite(double a, double b, double r) {
  if (std::isnan(r)) {
    if (!std::isnan(a) && !std::isnan(b)) ThrowInvalidOp();
  } else if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) {
    ThrowOverflow();
  }
}

inline double Add(double a, double b) {
  const double r = a + b;
  if (!std::isfinite(r)) [[unlikely]]
    CheckNonFinite(a, b, r);
  return r;
}

inline double Sub(double a, double b) {
  const double r = a - b;
  if (!std::isfinite(r)) [[unlikely]]
    CheckNonFinite(a, b, r);
  return r;
}

inline double Mul(double a, double b) {
  const double r = a * b;
  if (!std::isfinite(r)) [[unlikely]]
    CheckNonFinite(a, b, r);
  return r;
}

inline double Div(double a, double b) {
  if (b == 0) [[unlikely]] {
    if (a == 0) ThrowInvalidOp();             // 0/0
    if (std::isfinite(a)) ThrowZeroDivide();  // x/0; ∞/0 and NaN/0 are quiet
  }
  const double r = a / b;
  if (!std::isfinite(r)) [[unlikely]]
    CheckNonFinite(a, b, r);
  return r;
}

}  // namespace orvane::fp

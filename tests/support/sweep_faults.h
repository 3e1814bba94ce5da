// Cells whose sweep faults, with what the sweep reported before the fault.
// The sweep tests check the outcome; the fast solver's tests check that it
// faults at the same operation as the literal scan.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "cells.h"

namespace orvane::testing_support {

struct SweepFault {
  const char* why;
  CellParameters p;
  std::string_view fault;           // the exception's class name
  std::size_t points;               // curve points reported before it
  std::optional<int> lastProgress;  // the last progress position; none when no voltage began
};

inline constexpr SweepFault kSweepFaults[] = {
    {"n = 0: first evaluation", With({{&CellParameters::n, 0}}), "EZeroDivide", 0, 0},
    {"T = 0: first evaluation", With({{&CellParameters::T, 0}}), "EZeroDivide", 0, 0},
    {"Rsh = 0: first evaluation", With({{&CellParameters::Rsh, 0}}), "EZeroDivide", 0, 0},
    {"S = 0: efficiency at the first point, Pmax still 0", With({{&CellParameters::S, 0}}),
     "EInvalidOp", 1, 0},
    {"Jo = 0, T = 10: 0 times an infinite exponential at 0.47 V",
     With({{&CellParameters::Jo, 0}, {&CellParameters::T, 10}}), "EInvalidOp", 67, 670},
    {"Jo = 1e300: the residual overflows at 0.36 V", With({{&CellParameters::Jo, 1e300}}),
     "EOverflow", 0, 560},
    {"huge Jph*S: the first trial current overflows",
     With({{&CellParameters::Jph, 1e308}, {&CellParameters::S, 10}}), "EOverflow", 0, std::nullopt},
};

}  // namespace orvane::testing_support

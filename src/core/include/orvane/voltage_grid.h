// The voltages at which curves are computed: the sweep's grid and evenly
// spaced voltages over a range. Every curve of the program (the sweep, the
// exact currents beside it, orvane-cli --curve, the exact views of the
// window and the web page) takes its voltages from here. Tested by
// tests/sweep_test.cpp (VoltageGrid.*).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace orvane {

// The sweep's 100 grid voltages, from kFirstVoltage (−0.2 V) while below
// kVoltageLimit (0.8 V), each the previous one plus kVoltageStep (0.01 V) in
// double arithmetic (sweep.h): the 21st is 3.122502256758253e-17, not 0, and
// the last 0.7900000000000006.
inline constexpr std::size_t kSweepVoltageCount = 100;
std::span<const double, kSweepVoltageCount> SweepVoltages() noexcept;

// `count` voltages from `from` to `to`, both included:
// V[i] = from + (to − from)·i/(count − 1), and V[count − 1] = to exactly.
// Where that overflows (finite ends near the largest double), V[i] is
// computed from half the width instead, and stays finite.
// count 0 gives none, count 1 gives {from}.
std::vector<double> EvenlySpacedVoltages(double from, double to, std::size_t count);

}  // namespace orvane

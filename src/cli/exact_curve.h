// The exact solution in the command-line tool: the exact current at each
// grid voltage of the sweep (--exact), and an exact curve over a voltage
// range of the user's choice (--curve=FROM:TO:N).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "execute.h"
#include "orvane/cell_model.h"
#include "orvane/module_layout.h"

namespace orvane::cli {

// The most voltages --curve takes.
inline constexpr long kMaxCurvePoints = 1000000;

// N equally spaced voltages from `from` to `to`, both included
// (EvenlySpacedVoltages, voltage_grid.h).
struct CurveRange {
  double from = 0, to = 0;
  long count = 0;
};

// "FROM:TO:N": two finite decimal numbers with "." as the decimal point
// (whatever the separator of the cell parameters) and a whole number, with
// FROM < TO and 2 <= N <= kMaxCurvePoints. Otherwise nullopt and, in
// `problem`, what is wrong.
std::optional<CurveRange> ParseCurveRange(std::string_view text, std::string& problem);

// The exact current at each of the sweep's 100 grid voltages
// (SweepVoltages, voltage_grid.h), of the module `layout` at those module
// voltages; none where the solution exceeds a double or the
// cell lies outside the exact solution's domain.
std::vector<ExactGridPoint> ExactAtGrid(const CellParameters& p, const ModuleLayout& layout = {});

// --curve: converts the texts as Execute does, then writes the exact curve of
// the module `layout` (the cell's for 1×1) as
// csv ("V,I" and one row per voltage) or json ({"parameters", "curve"}, and
// "module" for a module: CurveJson).
// Returns the exit code: 0, or 1 when a text does not convert or a voltage
// has no exact current (message on `err`; csv rows before it are written).
// When stop->stop is raised, the curve ends at the next voltage: the points
// found are written (json with "stopped": true), and the exit code is
// 128 + stop->signal.
int WriteExactCurve(const InputTexts& texts, const CurveRange& range, bool json, std::ostream& out,
                    std::ostream& err, const ModuleLayout& layout = {},
                    const StopRequest* stop = nullptr);

}  // namespace orvane::cli

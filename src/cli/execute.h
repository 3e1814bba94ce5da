// One calculation as the window's Execute button runs it, recorded for the
// command-line tool's writers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/cell_inputs.h"
#include "orvane/exact_keypoints.h"
#include "orvane/module_layout.h"
#include "orvane/sweep.h"
#include "orvane/sweep_view.h"

namespace orvane::cli {

using InputTexts = std::array<std::string, kCellInputs.size()>;

struct SolvedPoint {
  double V, I;
};

// The exact current at one grid voltage; none where it has no value.
struct ExactGridPoint {
  double V;
  std::optional<double> I;
};

struct ExecuteError {
  std::string kind;     // the exception's class name, "EConvertError", …
  std::string message;  // the error box's text
  // The input whose text did not convert (an index into kCellInputs); none
  // when the calculation failed.
  std::optional<std::size_t> input;
};

// Everything one Execute produced, including what a failure left behind.
struct Execution {
  InputTexts texts;  // the input texts as given
  // The converted inputs, in input order; those after the first text that
  // failed were never read and stay empty.
  std::array<std::optional<double>, kCellInputs.size()> parameters;
  std::vector<SolvedPoint> points;
  // The result fields as the window shows them (" " when never written) and
  // the last value behind each, indexed by ResultId.
  std::array<std::string, kAllResults.size()> fields;
  std::array<std::optional<double>, kAllResults.size()> figures;
  int progress = 0;   // the last progress position
  std::string trace;  // the event stream (trace.h), the error included
  std::optional<ExecuteError> error;
  bool cancelled = false;  // the sweep was stopped before its last voltage
  SweepStats stats;
  double seconds = 0;  // wall-clock time of the sweep
  // The exact key points when asked for: none, with a reason, when an input
  // did not convert or the cell lies outside their domain. Those of the
  // module `layout` (the sweep's parts stay one cell's).
  std::optional<ExactResult> exact;
  // With the exact key points, the module's exact current at every grid
  // voltage taken as the module's voltage (empty when an input did not
  // convert).
  std::vector<ExactGridPoint> exactGrid;
  ModuleLayout layout{};
};

// Converts the texts (under the current decimal separator), computes the
// exact key points and the exact currents at the grid voltages when `exact`
// is set (before the sweep, which they do not depend on; of the module
// `layout`, which must be usable: ModuleLayoutProblem), and runs the sweep with `solver` until
// its end or until `cancel` is raised. Never throws for a conversion or calculation failure: it is
// recorded.
Execution Execute(const InputTexts& texts, SolverKind solver, bool exact,
                  const std::atomic<bool>* cancel = nullptr, const ModuleLayout& layout = {});

// The text of --Ns or --Np (`name`) converted as a window field converts a
// parameter and checked against the layout rule (module_layout.h): the
// count, or nullopt with the reason, after "--Ns: ", in `problem`.
std::optional<double> ConvertModuleCount(std::string_view name, const std::string& text,
                                         std::string& problem);

}  // namespace orvane::cli

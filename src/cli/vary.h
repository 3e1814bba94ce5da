// orvane-cli --vary=NAME:VALUES: the exact key points of a family of cells
// that differ in one input, one row per value.
#pragma once

#include <ostream>

#include "cli.h"
#include "execute.h"
#include "orvane/module_layout.h"
#include "orvane/parameter_series.h"

namespace orvane::cli {

enum class VaryFormat { Summary, Csv, Json };

// Converts the texts as Execute does (the varied input's text is not used),
// then writes for each value of `series`, in its order, the exact key points
// (kKeyPoints; the module's for a module) of the cell with the varied input
// at that value:
// - csv: "NAME,Voc,Isc,Pmax,Vmp,Imp,FF,u,Roc,Rsc,error", numbers by
//   FullPrecisionText, the key points empty and the reason in "error" where
//   the cell has no exact solution;
// - json: {"parameters" (the other inputs' values, the varied one null),
//   "module" (for a module), "vary": NAME, "rows": [{NAME: value, "exact":
//   {…} or null, "exact_reason" where null}]} (VaryJson);
// - summary: an aligned table with the units in the header, seven
//   significant digits.
// Returns 0, 1 when a text does not convert (nothing written) or a value
// has no exact solution (all rows written), as the exit code.
int WriteVary(const InputTexts& texts, const ParameterSeries& series, VaryFormat format,
              const ModuleLayout& layout, std::ostream& out, std::ostream& err);

}  // namespace orvane::cli

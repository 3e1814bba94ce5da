// The command-line tool's output formats, each written from one Execution.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "execute.h"

namespace orvane::cli {

// " [unit]", or nothing for a dimensionless quantity.
std::string UnitSuffix(std::string_view unit);

// What the key points belong to in a heading: `cell` ("model equation",
// "fitted cell") for a single cell, "module (Ns = 36, Np = 1)" for a module.
std::string ModuleLabel(const ModuleLayout& layout, std::string_view cell);

// The exact key points (kKeyPoints) as the summary shows them:
// "Voc = … [V]", one line each (FullPrecisionText), or "none: " and the
// reason.
void WriteExactKeyPoints(const ExactResult& exact, std::ostream& out);

// "Voc = 0.66 [V]" … one line per result field, then the exact key points
// when the record has them (the module's for a module, so headed).
void WriteSummary(const Execution& record, std::ostream& out);
// "V,I" and one line per solved point, FullPrecisionText ("%.17g", "."). With the exact currents:
// "V,I,I_exact" and one line per grid voltage, I empty where the sweep kept no point and I_exact
// empty where the exact current has no value.
void WriteCsv(const Execution& record, std::ostream& out);
// ExecutionJson (json_records.h).
void WriteJson(const Execution& record, std::ostream& out);
// The event stream (trace.h).
void WriteTrace(const Execution& record, std::ostream& out);
// Evaluations, fallback voltages and seconds of the calculation.
void WriteStats(const Execution& record, std::ostream& err);

}  // namespace orvane::cli

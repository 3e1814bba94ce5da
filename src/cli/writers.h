// The command-line tool's output formats, each written from one Execution.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "execute.h"

namespace orvane::cli {

// " [unit]", or nothing for a dimensionless quantity.
std::string UnitSuffix(std::string_view unit);

// "Voc = 0.66 [V]" … one line per result field, then the exact key points
// when the record has them.
void WriteSummary(const Execution& record, std::ostream& out);
// "V,I" and one line per solved point, "%.17g" with "." whatever the
// decimal separator.
void WriteCsv(const Execution& record, std::ostream& out);
// Inputs, parameters, points, fields, figures, progress, error, evaluations
// and, when asked for, the exact key points, as one JSON object.
void WriteJson(const Execution& record, std::ostream& out);
// The event stream (trace.h).
void WriteTrace(const Execution& record, std::ostream& out);
// Evaluations, fallback voltages and seconds of the calculation.
void WriteStats(const Execution& record, std::ostream& err);

}  // namespace orvane::cli

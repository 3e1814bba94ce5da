// The command-line tool's output formats, each written from one Execution.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "execute.h"

namespace orvane::cli {

// "%.17g": the shortest form that reads back as the same double, with "."
// whatever the decimal separator.
std::string G17(double v);

// " [unit]", or nothing for a dimensionless quantity.
std::string UnitSuffix(std::string_view unit);

// "Voc = 0.66 [V]" … one line per result field, then the exact key points
// when the record has them.
void WriteSummary(const Execution& record, std::ostream& out);
// "V,I" and one line per solved point, "%.17g" with "." whatever the
// decimal separator. With the exact currents: "V,I,I_exact" and one line per
// grid voltage, I empty where the sweep kept no point and I_exact empty
// where the exact current has no value.
void WriteCsv(const Execution& record, std::ostream& out);
// Inputs, parameters, points, fields, figures, progress, error, evaluations
// and, when asked for, the exact key points and the exact currents at the
// grid voltages ("exact_points": [[V, I or null], …]), as one JSON object.
void WriteJson(const Execution& record, std::ostream& out);
// The event stream (trace.h).
void WriteTrace(const Execution& record, std::ostream& out);
// Evaluations, fallback voltages and seconds of the calculation.
void WriteStats(const Execution& record, std::ostream& err);

}  // namespace orvane::cli

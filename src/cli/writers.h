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

// The shortest text that reads back as the same double (std::to_chars),
// with "." whatever the decimal separator.
std::string ShortestText(double v);

// " [unit]", or nothing for a dimensionless quantity.
std::string UnitSuffix(std::string_view unit);

// The exact key points in output order; each unit is that of the result
// named beside it.
struct ExactRow {
  std::string_view label;
  double ExactKeyPoints::*member;
  ResultId unitOf;
};
inline constexpr ExactRow kExactRows[] = {
    {"Voc", &ExactKeyPoints::Voc, ResultId::Voc},    {"Isc", &ExactKeyPoints::Isc, ResultId::Isc},
    {"Pmax", &ExactKeyPoints::Pmax, ResultId::Pmax}, {"Vmp", &ExactKeyPoints::Vmp, ResultId::Voc},
    {"Imp", &ExactKeyPoints::Imp, ResultId::Isc},    {"FF", &ExactKeyPoints::FF, ResultId::FF},
    {"u", &ExactKeyPoints::u, ResultId::u},          {"Roc", &ExactKeyPoints::Roc, ResultId::Roc},
    {"Rsc", &ExactKeyPoints::Rsc, ResultId::Rsc},
};

// The exact key points as the summary shows them: "Voc = … [V]", one line
// each ("%.17g"), or "none: " and the reason.
void WriteExactKeyPoints(const ExactResult& exact, std::ostream& out);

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

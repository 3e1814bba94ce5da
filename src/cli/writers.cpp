/*
 * Renders one finished execution as a summary, CSV, JSON, a trace or statistics, writing to the
 * stream the caller passes. The record is only read, so several formats can be written from the
 * same one. Whether it holds exact results decides if the summary gets a second section and the
 * CSV a third column.
 */
#include "writers.h"

#include <cstddef>
#include <cstdio>

#include "json_records.h"
#include "orvane/number_text.h"

namespace orvane::cli {

std::string UnitSuffix(std::string_view unit) {
  return unit.empty() ? std::string() : " [" + std::string(unit) + "]";
}

void WriteSummary(const Execution& record, std::ostream& out) {
  for (ResultId id : kAllResults) {
    // The enumerator's value indexes the field texts, which are printed as stored and not
    // formatted again.
    out << ResultName(id) << " = " << record.fields[static_cast<std::size_t>(id)]
        << UnitSuffix(ResultUnit(id)) << '\n';
  }
  if (!record.exact) return;
  out << "\nExact key points of the " << ModuleLabel(record.layout, "model equation") << ":\n";
  WriteExactKeyPoints(*record.exact, out);
}

std::string ModuleLabel(const ModuleLayout& layout, std::string_view cell) {
  if (layout.IsSingleCell()) return std::string(cell);
  return "module (Ns = " + ShortestText(layout.Ns) + ", Np = " + ShortestText(layout.Np) + ")";
}

void WriteExactKeyPoints(const ExactResult& exact, std::ostream& out) {
  if (const auto& points = exact.points) {
    for (const KeyPointField& field : kKeyPoints) {
      out << field.name << " = " << FullPrecisionText((*points).*field.member)
          << UnitSuffix(field.unit) << '\n';
    }
  } else {
    out << "none: " << exact.reason << '\n';
  }
}

void WriteCsv(const Execution& record, std::ostream& out) {
  if (!record.exact) {
    out << "V,I\n";
    for (const SolvedPoint& pt : record.points)
      out << FullPrecisionText(pt.V) << ',' << FullPrecisionText(pt.I) << '\n';
    return;
  }
  // The sweep's points are a subsequence of the grid, with the same doubles.
  out << "V,I,I_exact\n";
  auto next = record.points.begin();
  for (const ExactGridPoint& g : record.exactGrid) {
    out << FullPrecisionText(g.V) << ',';
    if (next != record.points.end() && next->V == g.V) out << FullPrecisionText((next++)->I);
    out << ',' << (g.I ? FullPrecisionText(*g.I) : std::string()) << '\n';
  }
}

void WriteJson(const Execution& record, std::ostream& out) {
  out << ExecutionJson(record);
}

void WriteTrace(const Execution& record, std::ostream& out) {
  out << record.trace;
}

void WriteStats(const Execution& record, std::ostream& err) {
  char secs[64];
  // Fixed notation with nine decimals: 0.0015 prints as 0.001500000, without an exponent.
  std::snprintf(secs, sizeof secs, "%.9f", record.seconds);
  err << "evaluations " << record.stats.evaluations << '\n'
      << "fallback-voltages " << record.stats.fallbackVoltages << '\n'
      << "calculation-seconds " << secs << '\n';
}

}  // namespace orvane::cli

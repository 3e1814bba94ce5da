#include "writers.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

namespace orvane::cli {
std::string G17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string ShortestText(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string UnitSuffix(std::string_view unit) {
  return unit.empty() ? std::string() : " [" + std::string(unit) + "]";
}

void WriteSummary(const Execution& record, std::ostream& out) {
  for (ResultId id : kAllResults) {
    out << ResultName(id) << " = " << record.fields[static_cast<std::size_t>(id)]
        << UnitSuffix(ResultUnit(id)) << '\n';
  }
  if (!record.exact) return;
  out << "\nExact key points of the model equation:\n";
  WriteExactKeyPoints(*record.exact, out);
}

void WriteExactKeyPoints(const ExactResult& exact, std::ostream& out) {
  if (const auto& points = exact.points) {
    for (const ExactRow& row : kExactRows) {
      out << row.label << " = " << G17((*points).*row.member) << UnitSuffix(ResultUnit(row.unitOf))
          << '\n';
    }
  } else {
    out << "none: " << exact.reason << '\n';
  }
}

void WriteCsv(const Execution& record, std::ostream& out) {
  if (!record.exact) {
    out << "V,I\n";
    for (const SolvedPoint& pt : record.points) out << G17(pt.V) << ',' << G17(pt.I) << '\n';
    return;
  }
  // The sweep's points are a subsequence of the grid, with the same doubles.
  out << "V,I,I_exact\n";
  auto next = record.points.begin();
  for (const ExactGridPoint& g : record.exactGrid) {
    out << G17(g.V) << ',';
    if (next != record.points.end() && next->V == g.V) out << G17((next++)->I);
    out << ',' << (g.I ? G17(*g.I) : std::string()) << '\n';
  }
}

void WriteJson(const Execution& record, std::ostream& out) {
  using nlohmann::ordered_json;
  const auto orNull = [](const std::optional<double>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
  };
  ordered_json j;
  ordered_json inputs = ordered_json::object(), params = ordered_json::object();
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    const std::string name(kCellInputs[i].name);
    inputs[name] = record.texts[i];
    params[name] = orNull(record.parameters[i]);
  }
  j["inputs"] = inputs;
  j["parameters"] = params;
  ordered_json points = ordered_json::array();
  for (const SolvedPoint& pt : record.points) points.push_back({pt.V, pt.I});
  j["points"] = points;
  ordered_json fields = ordered_json::object(), figures = ordered_json::object();
  for (ResultId id : kAllResults) {
    const auto k = static_cast<std::size_t>(id);
    fields[std::string(ResultName(id))] = record.fields[k];
    figures[std::string(ResultName(id))] = orNull(record.figures[k]);
  }
  j["fields"] = fields;
  j["figures"] = figures;
  j["progress"] = record.progress;
  ordered_json error = nullptr;
  if (record.error) {
    error = {{"kind", record.error->kind}, {"message", record.error->message}};
    if (record.error->input) error["input"] = std::string(kCellInputs[*record.error->input].name);
  }
  j["error"] = error;
  if (record.cancelled) j["stopped"] = true;
  j["evaluations"] = record.stats.evaluations;
  if (record.exact) {
    if (const auto& points = record.exact->points) {
      ordered_json exact = ordered_json::object();
      for (const ExactRow& row : kExactRows) exact[std::string(row.label)] = (*points).*row.member;
      j["exact"] = exact;
    } else {
      j["exact"] = nullptr;
      j["exact_reason"] = record.exact->reason;
    }
    ordered_json grid = ordered_json::array();
    for (const ExactGridPoint& g : record.exactGrid) grid.push_back({g.V, orNull(g.I)});
    j["exact_points"] = grid;
  }
  out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void WriteTrace(const Execution& record, std::ostream& out) {
  out << record.trace;
}

void WriteStats(const Execution& record, std::ostream& err) {
  char secs[64];
  std::snprintf(secs, sizeof secs, "%.9f", record.seconds);
  err << "evaluations " << record.stats.evaluations << '\n'
      << "fallback-voltages " << record.stats.fallbackVoltages << '\n'
      << "calculation-seconds " << secs << '\n';
}

}  // namespace orvane::cli

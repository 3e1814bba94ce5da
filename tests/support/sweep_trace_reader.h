// Reads a sweep's trace (orvane/trace.h) back into what the window should
// show: every event in order, and the state the controls end in.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testing_support {

struct TraceEvent {
  enum class Kind { Progress, Point, Result, Error };
  Kind kind = Kind::Progress;
  int position = 0;      // Progress
  double V = 0, I = 0;   // Point
  std::string id, text;  // Result: figure and field text; Error: kind and box text
};

struct SweepTraceRecord {
  std::vector<TraceEvent> events;
  std::vector<double> V, I;                    // the points, in order
  int progress = -1;                           // the last position, -1 when none
  std::map<std::string, std::string> results;  // the last text of each figure
  std::string error;                           // the error box's text, if any
};

inline SweepTraceRecord ReadSweepTrace(const std::string& trace) {
  SweepTraceRecord record;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    TraceEvent e;
    if (kind == "progress") {
      e.kind = TraceEvent::Kind::Progress;
      in >> e.position;
      record.progress = e.position;
    } else if (kind == "point") {
      e.kind = TraceEvent::Kind::Point;
      in >> e.V >> e.I;
      record.V.push_back(e.V);
      record.I.push_back(e.I);
    } else if (kind == "result") {
      e.kind = TraceEvent::Kind::Result;
      in >> e.id >> e.text;
      record.results[e.id] = e.text;
    } else if (kind == "error") {
      // "error <kind> <text>": the text runs to the end of the line.
      e.kind = TraceEvent::Kind::Error;
      in >> e.id;
      std::getline(in >> std::ws, e.text);
      record.error = e.text;
    } else {
      continue;
    }
    record.events.push_back(e);
  }
  return record;
}

}  // namespace orvane::testing_support

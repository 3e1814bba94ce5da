#include "orvane/trace.h"

#include <cstdio>

#include "orvane/number_text.h"

namespace orvane {

void TraceWriter::SetProgress(int position) {
  text_ += "progress ";
  text_ += std::to_string(position);
  text_ += '\n';
}

void TraceWriter::AddCurvePoint(double V, double I) {
  char line[96];
  std::snprintf(line, sizeof line, "point %.17g %.17g\n", V, I);
  text_ += line;
}

void TraceWriter::ShowResult(ResultId id, double value) {
  text_ += "result ";
  text_ += ResultName(id);
  text_ += ' ';
  text_ += FormatResult(value);
  text_ += '\n';
}

void TraceWriter::AddError(const Exception& e) {
  text_ += "error ";
  text_ += e.ClassName();
  text_ += ' ';
  // A field text may hold any byte; the line must stay one line.
  for (const char c : ErrorBoxText(e.Message())) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text_ += "\\\\";
    } else if (c == '\n') {
      text_ += "\\n";
    } else if (c == '\r') {
      text_ += "\\r";
    } else if (c == '\t') {
      text_ += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text_ += escape;
    } else {
      text_ += c;
    }
  }
  text_ += '\n';
}

std::string SweepTrace(const CellParameters& p, const SweepOptions& options) {
  TraceWriter trace;
  try {
    RunSweep(p, trace, options);
  } catch (const Exception& e) {
    trace.AddError(e);
  }
  return trace.Text();
}

}  // namespace orvane

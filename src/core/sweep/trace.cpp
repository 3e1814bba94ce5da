/*
 * Records a sweep as text, one line per event. RunSweep drives a TraceWriter as its view, and each
 * call appends to the same string, so the lines stand in call order. An Exception becomes the last
 * line, after everything recorded before the failure.
 */
#include "orvane/trace.h"

#include <cstdio>

#include "orvane/number_text.h"

namespace orvane {

std::string EscapeControlCharacters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is doubled so that a backslash followed by "n" stays distinct from an escaped
    // newline.
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      // Other control bytes become two hex digits, 0x1b giving \x1b; bytes from 0x80 up pass
      // unchanged, which keeps UTF-8 text intact.
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      escaped += escape;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void TraceWriter::SetProgress(int position) {
  text_ += "progress ";
  text_ += std::to_string(position);
  text_ += '\n';
}

void TraceWriter::AddCurvePoint(double V, double I) {
  // 17 significant digits identify a double exactly.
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
  text_ += EscapeControlCharacters(ErrorBoxText(e.Message()));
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

// The event stream of a sweep as text, one event a line:
//   progress <position>
//   point <V> <I>              (printf "%.17g")
//   result <id> <field text>   (FormatResult with the current separator)
//   error <kind> <error-box text>  (the last line; a backslash and the control
//                                  characters of the text written as \\, \n,
//                                  \r, \t and \xHH, so that it stays one line)
// This is what a window receives, in order; scripts and the tests compare it.
#pragma once

#include <string>
#include <string_view>

#include "orvane/cell_model.h"
#include "orvane/exceptions.h"
#include "orvane/sweep.h"
#include "orvane/sweep_view.h"

namespace orvane {

// `text` as one line of text: a backslash and the control characters (bytes
// below 0x20, and 0x7f) written as \\, \n, \r, \t and \xHH; every other
// byte (UTF-8 included) kept. The trace's error line is written through it,
// and so is every message of orvane-cli that quotes text from a file.
std::string EscapeControlCharacters(std::string_view text);

class TraceWriter : public ISweepView {
 public:
  void SetProgress(int position) override;
  void AddCurvePoint(double V, double I) override;
  void ShowResult(ResultId id, double value) override;
  void AddError(const Exception& e);

  const std::string& Text() const noexcept { return text_; }

 private:
  std::string text_;
};

// Runs one sweep and returns its whole trace, a fault included as the last
// line.
std::string SweepTrace(const CellParameters& p, const SweepOptions& options = {});

}  // namespace orvane

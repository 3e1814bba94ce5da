// Reading a measured I-V curve from CSV text: the input of FitCell, shared by
// the command-line tool, the window and the tests.
//
// Format: a header line whose first two fields are V and I (any case;
// further columns are allowed and ignored), then one row per point whose
// first two fields are the voltage (V) and the current (A). Numbers are
// decimal ([+|-]digits[.digits][(e|E)[+|-]digits]) with "." as the decimal
// point whatever the locale or the process-wide separator, correctly rounded
// (strtod in the "C" locale; an underflow gives a subnormal or zero), with
// spaces or tabs around them. Lines end with LF or CRLF; a UTF-8 byte order
// mark before the header is ignored; blank lines and lines whose first
// non-blank character is "#" are skipped anywhere. A field may be quoted
// ("…", with "" for a quote inside) as in RFC 4180, but a quoted field
// cannot span lines.
//
// What the reader refuses, each with its line: no header, a header without
// V and I, a row with fewer than two fields, a field that is not a number,
// a value beyond the double range, NaN or infinity. How many points there
// are, and whether they describe an illuminated cell, is FitCell's to judge.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvane/exceptions.h"
#include "orvane/fit.h"

namespace orvane {

// A measured curve that cannot be read: the 1-based line where reading
// stopped and, in English, why. Message() is "line N: " and the detail.
class EMeasuredData : public Exception {
 public:
  EMeasuredData(std::size_t line, std::string detail)
      : Exception("line " + std::to_string(line) + ": " + detail),
        line_(line),
        detail_(std::move(detail)) {}
  std::size_t line() const noexcept { return line_; }
  const std::string& detail() const noexcept { return detail_; }
  std::string_view ClassName() const noexcept override { return "EMeasuredData"; }

 private:
  std::size_t line_;
  std::string detail_;
};

// The points of the CSV text, in file order. With flipSign every current is
// negated: for files in the photovoltaic convention (current positive at
// short circuit), which the model's convention (positive into the cell)
// counts the other way. Throws EMeasuredData.
std::vector<MeasuredPoint> ReadMeasuredCurve(std::string_view text, bool flipSign);

}  // namespace orvane

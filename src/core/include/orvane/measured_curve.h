// Reading a measured I-V curve from the text file a laboratory or an
// instrument wrote: the input of FitCell, shared by the command-line tool,
// the Python package, the window and the tests.
//
// What ReadCurve accepts:
// - Encodings: UTF-8 with or without a byte order mark; UTF-16 LE or BE with
//   its byte order mark (converted to UTF-8 first); Shift_JIS (CP932) and
//   Latin-1/Windows-1252 header text, read byte by byte: bytes outside ASCII
//   in a header never stop the numbers being read.
// - Lines end with LF, CRLF or CR. Blank lines and comment lines (first
//   non-blank characters "#", "%", ";" or "//") are skipped anywhere.
// - Separators: comma, semicolon, tab or runs of blanks, one per file: the
//   one under which the file has the longest run of rows of numbers. A
//   trailing separator is ignored. Where the separator is not a comma a
//   number may have a decimal comma. A field may be quoted ("…", "" for a
//   quote inside) but cannot span lines.
// - Numbers: [+|-]digits[.digits][(e|E)[+|-]digits], correctly rounded
//   whatever the locale (an underflow gives a subnormal or zero). A unit
//   prefix moves the decimal exponent before rounding, so "1.5" in mA and
//   "0.0015" in A are the same double.
// - The data: the longest run of rows with the same count of fields, the
//   first two of them numbers, widened to the rows next to it whose first field is a
//   number (a bad number there is an error, not a skipped row). Lines after
//   the data that are not rows of numbers are skipped and reported; such a
//   line with rows of numbers after it is an error.
// - Columns, unless ReadCurveOptions names them: by the header row just
//   above the data (or a row of units between the two) or by
//   "LabelN: Name [unit]" lines before it. Names, in any case: voltage V, U,
//   Voltage, Volt, 電圧; current I, Current, 電流; current density J,
//   Current density, 電流密度 (UTF-8 or CP932); a trailing number is allowed
//   (I1). The unit follows in (), [], after "_" or a space: V, mV; A, mA,
//   µA (UTF-8 or Latin-1), uA, nA; A/cm², mA/cm² (² or 2 or ^2). A unit that
//   does not fit the column's role (V(I)) is ignored. A header that names
//   the voltage and one other column makes that column the current. Without
//   a header the first two columns are V and I.
// - Units: V and A unless the header or the options say otherwise. A
//   current density is multiplied by the area S.
// - Sign: the tool counts current into the cell, rising with the voltage.
//   Auto negates a curve whose current falls with the voltage (the
//   difference between the currents at the highest and lowest voltages
//   against the noise of the second differences); fewer than 6 points or no
//   trend beyond the noise is an error asking for --sign.
//
// What it refuses, each as one EMeasuredData with its line and nothing half
// read: no row of two or more numbers; a header that names no voltage; two
// columns that could be the voltage or the current; a named column the file
// does not have (or, for --sigma, the voltage's or the current's); a value with no unit that could
// be V or mV (above 100) or A or mA (above 20); a density without S; in the data's voltage,
// current and sigma columns (the others are not read, and may be empty), a missing or
// empty field, a field that is not a number, NaN, infinity or a value beyond the double range; a
// standard deviation that is not positive; a curve whose sign cannot be told. An error naming an
// option uses the command-line tool's spelling (--columns, --sign, …).
#pragma once

#include <optional>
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

enum class CurveSign { Auto, AsIs, Flip };
enum class VoltageUnit { V, mV };
enum class CurrentUnit { A, mA, uA, nA };

// The unit a text names: "V", "mV"; "A", "mA", "uA", "µA" (UTF-8), "nA".
std::optional<VoltageUnit> ParseVoltageUnit(std::string_view text);
std::optional<CurrentUnit> ParseCurrentUnit(std::string_view text);
// "auto", "as-is", "flip".
std::optional<CurveSign> ParseCurveSign(std::string_view text);

// Explicit choices, each overriding the reader's guess.
struct ReadCurveOptions {
  // The voltage and current columns: a header name (any case, with or
  // without its unit) or a 1-based number; empty to guess.
  std::string voltageColumn, currentColumn;
  std::optional<VoltageUnit> voltageUnit;
  std::optional<CurrentUnit> currentUnit;  // per cm² for a density
  bool currentDensity = false;             // the current column is a density
  std::optional<double> S;                 // cm², for a density
  CurveSign sign = CurveSign::Auto;
  // A column of the current's standard deviations (name or 1-based
  // number; empty: none), in the current column's unit, a density's times
  // S; each must be positive and finite. FitOptions::sigma takes them.
  std::string sigmaColumn;
};

// Lines the reader passed over inside or after the data, and why.
struct SkippedLines {
  std::size_t first = 0, last = 0;  // 1-based, inclusive
  std::string why;                  // "comment", "after the data"
};

// What the reader made of a file.
struct ReaderReport {
  std::string encoding;   // "UTF-8", "UTF-16LE", "UTF-16BE"
  std::string separator;  // "comma", "semicolon", "tab", "blanks"
  bool decimalComma = false;
  std::size_t voltageColumn = 0, currentColumn = 0;  // 1-based
  // As the header names them (UTF-8; CP932 and Latin-1 letters the reader
  // knows converted, other bytes outside ASCII as "?"); empty without one.
  std::string voltageName, currentName;
  std::string voltageUnit;  // "V", "mV"
  std::string currentUnit;  // "A", "mA", "µA", "nA", "A/cm^2", … "nA/cm^2"
  bool currentDensity = false;
  std::size_t sigmaColumn = 0;  // 1-based; 0 without one
  std::string sigmaName;        // as the header names it
  bool signFlipped = false;
  std::string signReason;  // why the currents were or were not negated
  // With the automatic sign: the current's change from the lowest to the
  // highest voltage as the file gives it (A), and the noise it was judged
  // against (A); both 0 when the sign was given.
  double signTrend = 0, signNoise = 0;
  std::size_t points = 0, firstLine = 0, lastLine = 0;  // lines of the data
  std::vector<SkippedLines> skipped;
};

// The report as short English lines: the points and lines read, each
// column with its unit, the sign, the skipped lines.
std::vector<std::string> ReaderReportLines(const ReaderReport& report);

// The fit's warning that the reader negated the file's currents because
// they fell with the voltage (the automatic sign), with the change as its
// figure and the noise as its limit; none when the sign was kept or given.
std::optional<FitWarning> SignFlipWarning(const ReaderReport& report);

struct CurveReading {
  std::vector<MeasuredPoint> points;  // in file order, V in volts, I in amperes
  std::vector<std::size_t> lines;     // each point's 1-based line in the file
  std::vector<double> sigma;          // A, per point; empty without sigmaColumn
  ReaderReport report;
};

// Reads the bytes of a measured-curve file. Throws EMeasuredData.
CurveReading ReadCurve(std::string_view bytes, const ReadCurveOptions& options = {});

// ReadCurve with the sign as in the file, or negated with flipSign.
std::vector<MeasuredPoint> ReadMeasuredCurve(std::string_view text, bool flipSign);

}  // namespace orvane

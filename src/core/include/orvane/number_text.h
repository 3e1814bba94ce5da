// Conversion between field texts and numbers, in x87 80-bit extended
// arithmetic, with one process-wide decimal separator.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The process-wide decimal separator (one byte, "." by default). Both
// conversions read it at the moment of the call; set it from the user's
// locale at start-up and again whenever the locale changes.
char DecimalSeparator() noexcept;
void SetDecimalSeparator(char separator) noexcept;

// The decimal point of a locale name (as in LC_NUMERIC), when it is one
// character; "." when it is longer or the locale cannot be loaded.
char LocaleDecimalSeparator(const char* localeName) noexcept;
// The decimal point of the user's locale: the first non-empty of LC_ALL,
// LC_NUMERIC and LANG, through LocaleDecimalSeparator; "." without any.
char UserDecimalSeparator() noexcept;

// Why `text` cannot be the decimal separator, or "" when it can. It must be
// exactly one single-byte character, and none that would make a number text
// mean something else: a digit, a sign, the exponent letter, or white space
// (which the conversion skips). The reason reads after the name of the
// setting: "--decimal-separator takes exactly one single-byte character".
// orvane-cli, the Python package and the web page's module all check with
// it. Tested by tests/number_text_test.cpp (DecimalSeparatorCheck.*).
std::string_view DecimalSeparatorProblem(std::string_view text) noexcept;

// Converts the complete text of an input field to a double.
// Grammar: spaces* [+|-] digits* [sep digits*] [(E|e) [+|-] digits*] spaces*,
// with at least one digit or the separator before the exponent. Only the
// space character (code 32) is skipped. The exponent stops reading at 500 or
// more; a digit left over makes the text invalid.
//
// Exactness: the digits accumulate as a·10 + d in extended precision; the
// accumulator is scaled by 10^(exp − fraction digits) through the three
// correctly rounded power-of-ten tables, each multiplication or division
// rounded to extended; the result is rounded once more to double. The value
// is therefore not always the double nearest to the decimal number
// ("9.82e-6" gives 9.820000000000001e-06).
//
// Throws EConvertError for a text that is not a number, or whose value goes
// beyond the extended range; EOverflow for a value beyond the double range
// but within the extended range ("1e400"). Underflow gives a subnormal or 0.
double ParseInput(std::string_view text);

// Renders a double by the pattern "#0.######": at most six decimals,
// rounded half away from zero on the value's 18-significant-digit extended
// decimal form, trailing zeros dropped, no grouping; magnitudes of 10^18 and
// above in the general form with 15 significant digits ("1.23456789012346E20").
// NaN gives "NAN", infinities "INF" and "-INF", zero of either sign "0".
// Never fails.
std::string FormatResult(double value);

// The text an input field shows for a finite value: the fewest significant
// digits (up to 17) that ParseInput converts back to exactly this double
// under the current separator, in plain or scientific notation, whichever is
// shorter ("50000", "0.0125", "1e-13", "1e+22"). That is
// not always the shortest decimal that rounds correctly to it, as
// ParseInput rounds twice ("9.82e-6" converts to the next double up, so
// 9.82e-6 itself is written "9.819999999999999e-06"). A non-finite value
// gives "NAN", "INF" or "-INF", which ParseInput refuses.
std::string FormatInput(double value);

// The two texts of a double written at full precision, both with "."
// whatever the decimal separator and the C library's locale; each reads back
// (strtod, Python's float(), JavaScript's Number()) as the same double.
//
// ShortestText: the fewest significant digits that do, in plain or
// scientific notation, whichever is shorter (plain when as long): the text
// of std::to_chars(double), "0.5", "1e-13", "1e+22", "-0", "inf", "nan";
// for the batch's key point columns and the fit's outputs.
// FullPrecisionText: printf's "%.17g" ("0.20000000000000001"), the form of
// the event stream (trace.h) and of orvane-cli's summary and csv.
// Tested by tests/number_text_test.cpp (RoundTripTexts.*).
std::string ShortestText(double value);
std::string FullPrecisionText(double value);

}  // namespace orvane

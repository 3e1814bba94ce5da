/*
 * Turns a text such as NAME:0:1:5 or NAME:1,2,3 into the index of a cell input and the list of
 * values it takes. ParseParameterSeries splits at the first colon, looks the name up and hands the
 * rest to ParseSeriesValues, which reads a range or a comma list through the small number readers
 * above it. Failure travels as an empty optional: the readers only refuse, and the two parsers put
 * the sentence for the user into `problem`, which stays untouched on success.
 */
#include "orvane/parameter_series.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "orvane/cell_inputs.h"
#include "text/c_locale.h"

namespace orvane {
namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Without this return, a text of blanks alone would carry npos into substr, which throws.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The whole text, blanks around it aside, as a whole number.
std::optional<long> WholeNumber(std::string_view text) {
  text = Trimmed(text);
  // from_chars takes a minus sign but no plus, so a leading one is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A value too large for long comes back in ec; "3.5" stops at the dot, so ptr falls short of the
  // end.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The whole text, blanks around it aside, as a decimal number with "."
// (the C locale's strtod: the WebAssembly build's C++ library has no
// from_chars for double). Hexadecimal and blanks inside are refused.
std::optional<double> Number(std::string_view text) {
  text = Trimmed(text);
  if (text.empty() || text.find_first_of("xX \t") != std::string_view::npos) return std::nullopt;
  // strtod_l needs a terminating NUL, which a view into a longer text does not have.
  const std::string copy(text);
  char* end = nullptr;
  // "inf", "nan" and overflowing numbers pass as non-finite values, so callers test isfinite
  // themselves.
  const double value = strtod_l(copy.c_str(), &end, CLocale());
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

}  // namespace

std::optional<std::vector<double>> ParseSeriesValues(std::string_view text, std::string& problem) {
  std::vector<double> values;
  // One colon anywhere selects the range form; exactly two are then required.
  if (text.find(':') != std::string_view::npos) {
    const std::size_t first = text.find(':'), second = text.find(':', first + 1);
    if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
      problem = "a range takes FROM:TO:N, not " + Quoted(text);
      return std::nullopt;
    }
    const auto from = Number(text.substr(0, first));
    const auto to = Number(text.substr(first + 1, second - first - 1));
    const auto count = WholeNumber(text.substr(second + 1));
    if (!from || !to || !std::isfinite(*from) || !std::isfinite(*to) || !(*from != *to)) {
      problem = "FROM and TO must be two different finite numbers with '.' as the decimal point";
      return std::nullopt;
    }
    // The lower bound of 2 also keeps the divisor N - 1 below from being zero.
    if (!count || *count < 2 || *count > static_cast<long>(kMaxSeriesValues)) {
      problem = "N must be a whole number from 2 to " + std::to_string(kMaxSeriesValues);
      return std::nullopt;
    }
    for (long i = 0; i < *count; ++i) {
      // The ends exactly as given; linear steps between them.
      values.push_back(i + 1 == *count ? *to : *from + (*to - *from) * i / (*count - 1));
    }
    return values;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // At the last field comma is npos, and substr cuts the huge length to what is left. An empty
    // text, a doubled comma or a trailing one yields an empty field, which Number refuses.
    const std::string_view field = text.substr(start, comma - start);
    const std::optional<double> value = Number(field);
    if (!value || !std::isfinite(*value)) {
      problem = "not a finite number with '.' as the decimal point: " + Quoted(Trimmed(field));
      return std::nullopt;
    }
    values.push_back(*value);
    if (values.size() > kMaxSeriesValues) {
      problem = "more than " + std::to_string(kMaxSeriesValues) + " values";
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

std::optional<ParameterSeries> ParseParameterSeries(std::string_view text, std::string& problem) {
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const CellInput* input = FindInput(name);
  // The name is looked up as written, blanks included.
  if (colon == std::string_view::npos || input == nullptr) {
    std::string names;
    for (const CellInput& in : kCellInputs)
      names += (names.empty() ? "" : ", ") + std::string(in.name);
    problem = colon == std::string_view::npos
                  ? "takes NAME:VALUES (NAME one of " + names + "), not " + Quoted(text)
                  : "unknown parameter " + Quoted(name) + " (one of " + names + ")";
    return std::nullopt;
  }
  std::optional<std::vector<double>> values = ParseSeriesValues(text.substr(colon + 1), problem);
  if (!values) return std::nullopt;
  // The pointer difference is the input's index, which relies on FindInput returning an element of
  // kCellInputs itself.
  return ParameterSeries{static_cast<std::size_t>(input - kCellInputs.data()), std::move(*values)};
}

}  // namespace orvane

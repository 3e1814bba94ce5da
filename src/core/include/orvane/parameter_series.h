// A series of values of one cell input, for a family of curves: the text
// the window's series field and orvane-cli --vary take. Tested by
// tests/cell_model_test.cpp (ParameterSeries.*).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The most values a series may have.
inline constexpr std::size_t kMaxSeriesValues = 1000;

struct ParameterSeries {
  std::size_t input = 0;       // the position in kCellInputs (cell_inputs.h)
  std::vector<double> values;  // in the order given
};

// The values: a list "0.1,1,10" (one or more) or a range "FROM:TO:N" of N
// values evenly (linearly) spaced from FROM to TO, both included (N from 2
// to kMaxSeriesValues, FROM ≠ TO, either may be the larger). Numbers are
// finite with "." as the decimal point whatever the locale; blanks around
// them are allowed. Otherwise nullopt with what is wrong in `problem`.
std::optional<std::vector<double>> ParseSeriesValues(std::string_view text, std::string& problem);

// "NAME:VALUES": an input's name (exact case, as in kCellInputs) and its
// values as ParseSeriesValues reads them ("Rs:0.1,1,10", "Rs:0.1:10:5").
std::optional<ParameterSeries> ParseParameterSeries(std::string_view text, std::string& problem);

}  // namespace orvane

// Force-included into a second build of the number text tests: their calls
// of ParseInput and FormatResult go to the software extended type instead of
// the library's production path. Where long double is the x87 format the
// library uses the x87 unit, so this keeps the software path under the same
// tables and properties there; elsewhere both builds test the same path.
#pragma once

#include "orvane/number_text.h"
#include "text/number_text_impl.h"

namespace orvane::software_path {

inline double ParseInput(std::string_view text) {
  return number_text::ParseText<Extended80>(text, DecimalSeparator());
}

inline std::string FormatResult(double value) {
  return number_text::FormatValue<Extended80>(value, DecimalSeparator());
}

}  // namespace orvane::software_path

#define ParseInput software_path::ParseInput
#define FormatResult software_path::FormatResult

// Field text <-> double in x87 80-bit extended arithmetic.
//
// The conversions themselves live in number_text_impl.h, written for any
// type with the extended format's arithmetic; here they run on the x87 unit
// where long double is that format and on the software model everywhere else
// (arm64 and WebAssembly, whose long double is binary128). Both give the same
// bits.
#include "orvane/number_text.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "orvane/exceptions.h"

#include "number_text_impl.h"

namespace orvane {

namespace number_text {

void RoundDigits(DecimalForm& form, int keep) {
  std::string& d = form.digits;
  if (keep < 0) {
    d.clear();
    return;
  }
  if (keep < static_cast<int>(d.size())) {
    const bool up = d[keep] >= '5';
    d.resize(keep);
    if (up) {
      while (!d.empty() && d.back() == '9') d.pop_back();
      if (d.empty()) {
        d = "1";
        ++form.exponent;
      } else {
        ++d.back();
      }
    }
  }
  while (!d.empty() && d.back() == '0') d.pop_back();
}

}  // namespace number_text

double ParseInput(std::string_view text) {
  return number_text::ParseText<number_text::ProductionExtended>(text, DecimalSeparator());
}

std::string FormatResult(double value) {
  return number_text::FormatValue<number_text::ProductionExtended>(value, DecimalSeparator());
}

std::string FormatInput(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
  const auto text = [value](std::optional<int> precision) {
    char buf[40];
    const auto end = precision ? std::to_chars(buf, buf + sizeof buf, value,
                                               std::chars_format::general, *precision)
                                     .ptr
                               : std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string s(buf, end);
    for (char& c : s) {
      if (c == '.') c = DecimalSeparator();
    }
    return s;
  };
  const auto convertsBack = [value](const std::string& s) {
    try {
      return ParseInput(s) == value;
    } catch (const Exception&) {
      return false;
    }
  };
  // The shortest correctly rounded text first (plain "50000" rather than
  // "5e+04"); where ParseInput's double rounding moves it, more digits. 17
  // always suffice: the 17-digit decimal nearest to a double lies well
  // inside its rounding interval, far beyond ParseInput's extended error.
  if (std::string s = text(std::nullopt); convertsBack(s)) return s;
  for (int precision = 1; precision < 17; ++precision) {
    if (std::string s = text(precision); convertsBack(s)) return s;
  }
  return text(17);
}

}  // namespace orvane

// Field text <-> double in x87 80-bit extended arithmetic.
//
// The conversions themselves live in number_text_impl.h, written for any
// type with the extended format's arithmetic; here they run on the x87 unit
// where long double is that format and on the software model everywhere else
// (arm64 and WebAssembly, whose long double is binary128). Both give the same
// bits.
#include "orvane/number_text.h"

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

}  // namespace orvane

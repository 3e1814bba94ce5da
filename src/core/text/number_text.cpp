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
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orvane/exceptions.h"

#include "text/c_locale.h"

#include "text/number_text_impl.h"
#include "text/shortest_text.h"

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

namespace {

// The fewest significant digits (up to 17) whose text `readsBack` accepts,
// in plain or scientific notation as std::to_chars chooses: the shorter
// form, plain when both are as long; `separator` as the decimal point.
// A whole number in plain notation has its digits after the significant
// ones as zeros, or with `exactIntegers` the value's own digits, as
// std::to_chars writes it ("123456789012345683968" where the zeros would
// give 123456789012345680000). `value` is finite.
template <typename ReadsBack>
std::string FewestDigits(double value, char separator, bool exactIntegers, ReadsBack&& readsBack) {
  std::string sign, scientific;
  // 17 digits always suffice: the 17-digit decimal nearest to a double lies
  // well inside its rounding interval, far beyond ParseInput's extended
  // error.
  for (int digits = 1; digits <= 17; ++digits) {
    // The correctly rounded digits and exponent: "-d.ddde-XX".
    char buf[48];
    const locale_t saved = uselocale(CLocale());
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
    uselocale(saved);
    std::string_view text(buf);
    sign = text.front() == '-' ? "-" : "";
    text.remove_prefix(sign.size());
    const std::size_t e = text.find('e');
    std::string mantissa(text.substr(0, e));
    const int exponent = std::atoi(buf + sign.size() + e + 1);
    scientific = sign + mantissa + std::string(text.substr(e));
    if (mantissa.size() > 1) mantissa.erase(1, 1);  // the digits alone
    std::string plain = sign;
    if (exponent < 0) {
      plain += "0." + std::string(-exponent - 1, '0') + mantissa;
    } else if (static_cast<std::size_t>(exponent) + 1 >= mantissa.size()) {
      if (exactIntegers) {
        char whole[400];
        const locale_t c = uselocale(CLocale());
        std::snprintf(whole, sizeof whole, "%.0f", value);
        uselocale(c);
        plain = whole;
      } else {
        plain += mantissa + std::string(exponent + 1 - mantissa.size(), '0');
      }
    } else {
      plain += mantissa.substr(0, exponent + 1) + '.' + mantissa.substr(exponent + 1);
    }
    for (std::string* s : {&scientific, &plain}) {
      for (char& c : *s) {
        if (c == '.') c = separator;
      }
    }
    if (plain.size() <= scientific.size() && readsBack(plain)) return plain;
    if (readsBack(scientific)) return scientific;
  }
  return scientific;
}

}  // namespace

std::string FormatInput(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
  return FewestDigits(value, DecimalSeparator(), false, [value](const std::string& text) {
    try {
      return ParseInput(text) == value;
    } catch (const Exception&) {
      return false;
    }
  });
}

std::string ShortestText(double value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
#else
  return number_text::ShortestTextWithoutToChars(value);
#endif
}

std::string number_text::ShortestTextWithoutToChars(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // strtod rounds correctly, so the correctly rounded digits that read back
  // are the shortest decimal of the value's rounding interval.
  return FewestDigits(value, '.', true, [value](const std::string& text) {
    return strtod_l(text.c_str(), nullptr, CLocale()) == value;
  });
}

std::string FullPrecisionText(double value) {
  char buf[40];
  const locale_t saved = uselocale(CLocale());
  std::snprintf(buf, sizeof buf, "%.17g", value);
  uselocale(saved);
  return buf;
}

}  // namespace orvane

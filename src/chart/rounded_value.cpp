#include "orvane/rounded_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace orvane {
namespace {

// The significant digits of |x| rounded to `digits` of them, and the
// decimal exponent of the first.
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits RoundedDigits(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(x));
  const std::string_view text(buf);
  const std::size_t e = text.find('e');
  Digits d;
  for (char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  d.exponent = std::atoi(buf + e + 1);
  return d;
}

// Digits and exponent written out: plain for exponents -4..5, otherwise
// d.ddd followed by e, the exponent's sign and at least two digits.
std::string Written(bool negative, const Digits& d) {
  std::string text = negative ? "-" : "";
  const int count = static_cast<int>(d.digits.size());
  if (d.exponent >= -4 && d.exponent <= 5) {
    if (d.exponent < 0) {
      text += "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    } else if (count <= d.exponent + 1) {
      text += d.digits + std::string(static_cast<std::size_t>(d.exponent + 1 - count), '0');
    } else {
      text += d.digits.substr(0, static_cast<std::size_t>(d.exponent) + 1) + '.' +
              d.digits.substr(static_cast<std::size_t>(d.exponent) + 1);
    }
    return text;
  }
  text += d.digits.substr(0, 1);
  if (count > 1) text += '.' + d.digits.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+',
                std::abs(d.exponent));
  return text + exponent;
}

// The shortest %g text that reads back as `x` (std::to_chars of a double
// is missing from the C++ library of Debian's emscripten).
std::string Shortest(double x) {
  char buf[32];
  for (int digits = 1; digits < 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, x);
    if (std::strtod(buf, nullptr) == x) return buf;
  }
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

}  // namespace

RoundedValue RoundToError(double value, double error) {
  RoundedValue r;
  if (!std::isfinite(value)) {
    r.value = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    r.determined = std::isfinite(error);
    r.error = r.determined ? Written(false, RoundedDigits(error, 2)) : "∞";
    return r;
  }
  if (error == 0) {
    r.value = Shortest(value);
    r.error = "0";
    return r;
  }
  if (!std::isfinite(error)) {
    r.determined = false;
    r.error = "∞";
    r.value = value == 0 ? "0" : Written(value < 0, RoundedDigits(value, kUndeterminedDigits));
    return r;
  }
  const Digits e = RoundedDigits(error, 2);
  r.error = Written(false, e);
  const int place = e.exponent - 1;  // of the error's second digit
  if (value == 0) {
    r.value = place < 0 ? "0." + std::string(static_cast<std::size_t>(-place), '0') : "0";
    return r;
  }
  const int first = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // No more digits than a double carries: an error far below the value's
  // own rounding (a noise-free curve) gives its 17 significant digits.
  const int wanted = std::min(first - place + 1, 17);
  Digits v = RoundedDigits(value, std::max(1, wanted));
  // A carry into a new first digit (9.9996 to the place 0.001 is 10.000):
  // the same place, one zero more.
  const int last = v.exponent - static_cast<int>(v.digits.size()) + 1;
  if (wanted >= 1 && wanted < 17 && last > place)
    v.digits.append(static_cast<std::size_t>(last - place), '0');
  r.value = Written(value < 0, v);
  return r;
}

}  // namespace orvane

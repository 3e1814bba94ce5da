// Placeholder conversions until the extended-precision ones land.
#include "orvane/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "orvane/exceptions.h"

namespace orvane {

double ParseInput(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == DecimalSeparator()) c = '.';
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0') throw MakeConvertError(text);
  if (std::isinf(v)) throw EOverflow();
  return v;
}

std::string FormatResult(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", value);
  std::string s(buf);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  for (char& c : s)
    if (c == '.') c = DecimalSeparator();
  return s;
}

}  // namespace orvane

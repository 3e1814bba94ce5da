#include "orvane/measured_curve.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "text/c_locale.h"

namespace orvane {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool EqualsIgnoringCase(std::string_view s, char upper) {
  return s.size() == 1 && (s[0] == upper || s[0] == upper - 'A' + 'a');
}

// The first two fields of a line (RFC 4180 quoting within the line); a field
// the line does not have stays empty. The rest of the line is not looked at.
std::array<std::optional<std::string>, 2> FirstTwoFields(std::string_view line,
                                                         std::size_t lineNo) {
  std::array<std::optional<std::string>, 2> fields;
  std::size_t pos = 0;
  for (auto& field : fields) {
    if (pos > line.size()) break;
    std::string& text = field.emplace();
    const std::size_t start = line.find_first_not_of(" \t", pos);
    if (start != std::string_view::npos && line[start] == '"') {
      std::size_t i = start + 1;
      for (;; ++i) {
        if (i >= line.size()) throw EMeasuredData(lineNo, "a quoted field is not closed");
        if (line[i] == '"') {
          if (i + 1 >= line.size() || line[i + 1] != '"') break;
          ++i;
        }
        text += line[i];
      }
      pos = i + 1;
    }
    const std::size_t comma = std::min(line.find(',', pos), line.size());
    text += line.substr(pos, comma - pos);
    pos = comma + 1;
  }
  return fields;
}

// Whether the text is a decimal number: [-]digits[.digits][(e|E)[+|-]digits]
// with a digit before or after the point.
bool IsDecimal(std::string_view s) {
  std::size_t i = s.starts_with('-') ? 1 : 0, digits = 0;
  const auto run = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  digits += run();
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += run();
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (run() == 0) return false;
  }
  return i == s.size();
}

bool IsNonFinite(std::string_view s) {
  if (s.starts_with('-')) s.remove_prefix(1);
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "inf" || lower == "infinity" || lower == "nan";
}

double Number(const std::optional<std::string>& field, const char* name, std::size_t lineNo) {
  if (!field) throw EMeasuredData(lineNo, std::string(name) + ": missing field");
  const std::string_view text = Trim(*field);
  if (text.empty()) throw EMeasuredData(lineNo, std::string(name) + ": empty field");
  const auto fail = [&](const char* what) {
    return EMeasuredData(lineNo, std::string(name) + ": " + what + ": '" + std::string(text) + "'");
  };
  const std::string number(text.substr(text.starts_with('+') ? 1 : 0));
  if (number.size() < text.size() && number.starts_with('-')) throw fail("not a number");
  if (IsNonFinite(number)) throw fail("not finite");
  if (!IsDecimal(number)) throw fail("not a number");
  // Correctly rounded; an underflow gives the nearest subnormal or zero.
  const double value = strtod_l(number.c_str(), nullptr, CLocale());
  if (std::isinf(value)) throw fail("out of the double range");
  return value;
}

}  // namespace

std::vector<MeasuredPoint> ReadMeasuredCurve(std::string_view text, bool flipSign) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<MeasuredPoint> points;
  bool header = false;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#') continue;
    const auto fields = FirstTwoFields(line, lineNo);
    if (!header) {
      if (!fields[1] || !EqualsIgnoringCase(Trim(*fields[0]), 'V') ||
          !EqualsIgnoringCase(Trim(*fields[1]), 'I'))
        throw EMeasuredData(lineNo, "the header must begin with the columns V,I, not '" +
                                        std::string(content) + "'");
      header = true;
      continue;
    }
    const double V = Number(fields[0], "V", lineNo);
    const double I = Number(fields[1], "I", lineNo);
    points.push_back({V, flipSign ? -I : I});
  }
  if (!header) throw EMeasuredData(lineNo + 1, "no header line with the columns V,I");
  return points;
}

}  // namespace orvane

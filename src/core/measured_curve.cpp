/*
 * Turns the CSV text of a measured curve into points, in line order. Blank lines and lines
 * starting with # are skipped; the first other line must name the columns V and I, and each one
 * after it must give two finite numbers. The first line that breaks a rule throws EMeasuredData
 * with its number, so a caller gets the whole curve or nothing.
 */
#include "orvane/measured_curve.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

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
    // A field that ran to the end of the line leaves pos at size + 1, a trailing comma leaves it
    // at size: "1" has no second field, while "1," has an empty one.
    if (pos > line.size()) break;
    std::string& text = field.emplace();
    const std::size_t start = line.find_first_not_of(" \t", pos);
    if (start != std::string_view::npos && line[start] == '"') {
      std::size_t i = start + 1;
      for (;; ++i) {
        if (i >= line.size()) throw EMeasuredData(lineNo, "a quoted field is not closed");
        if (line[i] == '"') {
          // A doubled quote stands for one quote character; a single one closes the field.
          if (i + 1 >= line.size() || line[i + 1] != '"') break;
          ++i;
        }
        text += line[i];
      }
      pos = i + 1;
    }
    const std::size_t comma = std::min(line.find(',', pos), line.size());
    // Text between a closing quote and the comma is kept, so "1"x becomes 1x, which Number
    // refuses.
    text += line.substr(pos, comma - pos);
    pos = comma + 1;
  }
  return fields;
}

double Number(const std::optional<std::string>& field, const char* name, std::size_t lineNo) {
  if (!field) throw EMeasuredData(lineNo, std::string(name) + ": missing field");
  std::string_view text = Trim(*field);
  if (text.empty()) throw EMeasuredData(lineNo, std::string(name) + ": empty field");
  std::string_view digits = text;
  // from_chars takes a leading minus but no plus.
  if (digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const auto fail = [&](const char* what) {
    return EMeasuredData(lineNo, std::string(name) + ": " + what + ": '" + std::string(text) + "'");
  };
  // "+-1" and "+nan" are no numbers either.
  if (digits.empty() || (digits.size() < text.size() && digits.front() == '-') ||
      ec == std::errc::invalid_argument || end != digits.data() + digits.size())
    throw fail("not a number");
  if (ec == std::errc::result_out_of_range) throw fail("out of the double range");
  // from_chars reads "inf" and "nan" without an error, so they are refused here.
  if (!std::isfinite(value)) throw fail("not finite");
  return value;
}

}  // namespace

std::vector<MeasuredPoint> ReadMeasuredCurve(std::string_view text, bool flipSign) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<MeasuredPoint> points;
  bool header = false;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    // Counted before any line is skipped, so error messages match the line numbers of the text.
    ++lineNo;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without a newline has end equal to the size; removing end + 1 characters would
    // then run past the view.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#') continue;
    const auto fields = FirstTwoFields(line, lineNo);
    if (!header) {
      // The first field is always set, even on an empty line, so only the second is tested before
      // use.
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

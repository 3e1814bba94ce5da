/*
 * Turns the bytes of a measured current-voltage text file into points in volts and amperes, with a
 * report of how it was read. ReadCurve works in a fixed order: decode, cut into content lines, let
 * LongestRun pick the separator and the numeric rows, read names and units above them, choose
 * columns and scales, convert the rows, settle the current's sign. Lines and fields are views into
 * the decoded text, which must stay alive and unchanged meanwhile. What cannot be settled is
 * thrown as EMeasuredData with a line number. ReaderReportLines and SignFlipWarning turn the
 * finished report into messages.
 */
#include "orvane/measured_curve.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "text/c_locale.h"

namespace orvane {
namespace {

// A largest value for a message: its whole part, or "%.6g" beyond what a
// long long holds (a conversion there would be undefined).
std::string WholeText(double v) {
  // The cast drops the fraction, so 250.9 reads "250". A NaN fails this comparison and takes the
  // "%.6g" path as well.
  if (std::fabs(v) < 9e18) return std::to_string(static_cast<long long>(v));
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// ---------------------------------------------------------------- encoding

// UTF-16 text after its byte order mark as UTF-8; a lone surrogate becomes
// U+FFFD, an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Half the bytes covers one output byte per UTF-16 unit, enough for pure ASCII; the extra eighth
  // is room for longer characters. It is a guess, and the string still grows when needed.
  out.reserve(bytes.size() / 2 + bytes.size() / 8);
  // Needs i + 1 < bytes.size(). The bytes go through unsigned char because a plain char of 0x80 or
  // more could be negative and would spoil the other half of the unit.
  const auto unit = [&](std::size_t i) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? static_cast<unsigned>(b0 << 8 | b1) : static_cast<unsigned>(b1 << 8 | b0);
  };
  // Appends one code point as one to four UTF-8 bytes: a lead byte that tells the length, then six
  // bits per following byte. For example U+96FB gives E9 9B BB.
  const auto put = [&](unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  // Two bytes must be left for a unit; this test is what drops an odd last byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned u = unit(i);
    // A high surrogate needs a whole second unit behind it. D83D DE00 becomes 0x10000 + (0x3D <<
    // 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const unsigned low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Steps over the low half; the loop's own increment steps over the high one.
        i += 2;
        continue;
      }
    }
    // Reached by a low surrogate on its own and by a high one without its partner. In the second
    // case the next unit has not been consumed and is decoded by itself.
    put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return out;
}

// Reads the length from the lead byte and then wants that many bytes less one of the form
// 10xxxxxx. An empty text passes.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    // Refuses a stray continuation byte, a sequence cut off by the end of the text, and the leads
    // C0 and C1, which could only spell ASCII in two bytes.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// The few header words the reader knows, as CP932 bytes and in UTF-8.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kCp932Words{{
    {"\x93\x64\x97\xAC\x96\xA7\x93\x78", "電流密度"},
    {"\x93\x64\x88\xB3", "電圧"},
    {"\x93\x64\x97\xAC", "電流"},
}};

// A header text for the report: UTF-8 as it is; otherwise the CP932 words
// and Latin-1 µ, ², ° the reader knows in UTF-8, other bytes beyond ASCII
// as "?".
std::string ReportText(std::string_view s) {
  if (IsUtf8(s)) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool word = false;
    for (const auto& [cp932, utf8] : kCp932Words) {
      if (s.substr(i).starts_with(cp932)) {
        out += utf8;
        i += cp932.size();
        word = true;
        break;
      }
    }
    if (word) continue;
    // One byte is consumed per pass, so an unknown two-byte character leaves two characters in the
    // result, and the second may be a plain ASCII letter.
    const auto c = static_cast<unsigned char>(s[i++]);
    out += c < 0x80    ? std::string(1, static_cast<char>(c))
           : c == 0xB5 ? std::string("µ")
           : c == 0xB2 ? std::string("²")
           : c == 0xB0 ? std::string("°")
                       : std::string("?");
  }
  return out;
}

// ------------------------------------------------------------------ lines

struct Line {
  // A view into the text given to ContentLines, with its outer blanks kept.
  std::string_view text;  // without its line end
  // Blank and comment lines are counted too, so the number matches what an editor shows.
  std::size_t number;     // 1-based
};

// Strips blanks and tabs, no other white space. The second search cannot fail, because the first
// one has already found a character to keep.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Looks at the first characters only, so the caller has to trim the line beforehand.
bool IsComment(std::string_view content) {
  return content.starts_with('#') || content.starts_with('%') || content.starts_with(';') ||
         content.starts_with("//");
}

// The lines that are neither blank nor comments; `comments` gets the line
// numbers of the comment lines.
std::vector<Line> ContentLines(std::string_view text, std::vector<std::size_t>& comments,
                               std::size_t& lineCount) {
  std::vector<Line> lines;
  lines.reserve(text.size() / 16);
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = text.substr(0, end);
    // A CR LF pair is one line end, and a lone CR or LF is one too: "1\r\n2\r3" has three lines.
    std::size_t next = end;
    if (next < text.size())
      next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    text.remove_prefix(next);
    const std::string_view content = Trim(line);
    if (content.empty()) continue;
    if (IsComment(content)) {
      comments.push_back(number);
      continue;
    }
    // The untrimmed line is stored because a leading tab matters: in a tab-separated file it marks
    // an empty first field.
    lines.push_back({line, number});
  }
  lineCount = number;
  return lines;
}

// ----------------------------------------------------------------- fields

enum class Sep { Tab, Semicolon, Comma, Blanks };
// LongestRun tries these in order and keeps the earlier one on a tie. Comma has to come before
// Blanks: a row "1, 2" split at blanks gives "1," and "2", and "1," also passes as a number with a
// decimal comma.
constexpr std::array<Sep, 4> kSeps{Sep::Tab, Sep::Semicolon, Sep::Comma, Sep::Blanks};

struct Field {
  // A view into the line, so a doubled quote inside a quoted field stays doubled.
  std::string_view text;  // trimmed, inside its quotes
  bool unclosed = false;  // an opening quote without its closing one
};

// The fields of a line, without the empty ones a trailing separator leaves.
void SplitFields(std::string_view line, Sep sep, std::vector<Field>& fields) {
  // The caller's vector is emptied and refilled so that its memory serves for line after line. Its
  // old contents are lost, which matters where ReadCurve shares one vector between steps.
  fields.clear();
  const char sepChar = sep == Sep::Tab ? '\t' : sep == Sep::Semicolon ? ';' : ',';
  const auto isSep = [&](char c) {
    return sep == Sep::Blanks ? (c == ' ' || c == '\t') : c == sepChar;
  };
  std::size_t pos = 0;
  while (true) {
    // With Blanks a whole run of blanks and tabs is one separator. With the others each separator
    // counts, so "1;;2" has three fields with an empty one in the middle.
    if (sep == Sep::Blanks) {
      while (pos < line.size() && isSep(line[pos])) ++pos;
      if (pos >= line.size()) break;
    } else {
      // Leading blanks go first so that a quote after them is still seen as an opening quote. A
      // tab stays when it is the separator, or an empty field would vanish.
      while (pos < line.size() && (line[pos] == ' ' || (line[pos] == '\t' && sep != Sep::Tab)))
        ++pos;
    }
    Field field;
    if (pos < line.size() && line[pos] == '"') {
      std::size_t i = pos + 1;
      // Stops at a quote that is not followed by another one. A doubled quote belongs to the field
      // and is passed in one step of two, so "a""b" in quotes is a single field.
      while (i < line.size() && !(line[i] == '"' && (i + 1 >= line.size() || line[i + 1] != '"'))) {
        i += line[i] == '"' ? 2 : 1;
      }
      if (i >= line.size()) {
        field.text = line.substr(pos + 1);
        // The missing quote has swallowed the rest of the line, separators included, so splitting
        // ends here and the caller decides whether that is an error.
        field.unclosed = true;
        fields.push_back(field);
        break;
      }
      field.text = line.substr(pos + 1, i - pos - 1);
      pos = i + 1;
      while (pos < line.size() && !isSep(line[pos])) ++pos;  // text after the quote
    } else {
      std::size_t end = pos;
      while (end < line.size() && !isSep(line[end])) ++end;
      field.text = Trim(line.substr(pos, end - pos));
      pos = end;
    }
    fields.push_back(field);
    if (pos >= line.size()) break;
    // Without this step an empty field would be found again at the same separator without end.
    ++pos;                          // the separator
    if (pos >= line.size()) break;  // a trailing separator
  }
  // Takes off empty fields left by several trailing separators: "1;2;;" ends with two fields. A
  // data row that lacks its last value is therefore reported as a missing field, not an empty one.
  // An unclosed field stays, even when empty, so that its error can be raised.
  while (!fields.empty() && fields.back().text.empty() && !fields.back().unclosed)
    fields.pop_back();
}

// Folds the case of `a` alone, so `b` must be given in lower case.
bool EqualsIgnoringCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
  }
  return true;
}

// Whether the text is [+|-]digits[.digits][(e|E)[+|-]digits] with a digit
// before or after the point; the point may be a comma with decimalComma.
bool IsNumber(std::string_view s, bool decimalComma) {
  std::size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0, digits = 0;
  const auto run = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  digits += run();
  if (i < s.size() && (s[i] == '.' || (decimalComma && s[i] == ','))) {
    ++i;
    digits += run();
  }
  // Turns away a sign or a point standing alone.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An "e" without digits, as in "1e" or "1e+", makes the whole text no number.
    if (run() == 0) return false;
  }
  return i == s.size();
}

bool IsNonFinite(std::string_view s) {
  if (s.starts_with('-') || s.starts_with('+')) s.remove_prefix(1);
  return EqualsIgnoringCaseAscii(s, "inf") || EqualsIgnoringCaseAscii(s, "infinity") ||
         EqualsIgnoringCaseAscii(s, "nan");
}

// ---------------------------------------------------------- columns, units

enum class Role { None, Voltage, Current, Density };

struct Unit {
  Role role = Role::None;
  // A scale on the V or A alone: mA/cm² has -3, and the cm² adds nothing.
  int exponent = 0;  // the unit is 10^exponent of V or A (per cm²)
  std::string name;  // as the report writes it
};

// Folds both sides, unlike EqualsIgnoringCaseAscii, for comparing two texts that both come from
// the file or the user.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The prefix's decimal exponent: m, µ (UTF-8 B5 or Greek mu, Latin-1 B5,
// CP932 Greek mu), u, n; nullopt for none of them.
std::optional<std::pair<int, std::string_view>> Prefix(std::string_view& s) {
  constexpr std::array<std::pair<std::string_view, int>, 7> prefixes{{{"\xC2\xB5", -6},
                                                                      {"\xCE\xBC", -6},
                                                                      {"\x83\xCA", -6},
                                                                      {"\xB5", -6},
                                                                      {"u", -6},
                                                                      {"m", -3},
                                                                      {"n", -9}}};
  for (const auto& [text, exponent] : prefixes) {
    // Something must be left after the prefix, so a bare "m" is no prefix. The caller's view is
    // shortened only on a match.
    if (s.size() > text.size() && s.starts_with(text)) {
      s.remove_prefix(text.size());
      return std::pair<int, std::string_view>{exponent, exponent == -3   ? "m"
                                                        : exponent == -9 ? "n"
                                                                         : "µ"};
    }
  }
  return std::nullopt;
}

// A unit text: V, mV; A, mA, µA, uA, nA; those per cm² (cm², cm2, cm^2).
std::optional<Unit> ParseUnit(std::string_view s) {
  // Peels off a prefix, then looks at the letter and what follows it. "mA/cm2" gives exponent -3,
  // then "A", then "/cm2", and so a Density named "mA/cm^2".
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  Unit unit;
  std::string prefixName;
  if (s.size() > 1) {
    if (const auto p = Prefix(s)) {
      unit.exponent = p->first;
      prefixName = p->second;
    }
  }
  // At least one character is left here, because Prefix strips one only when more text follows it.
  std::string_view rest = s.substr(1);
  // A small "v" counts only without a prefix, so "mv" is not a unit; a small "a" is not accepted
  // at all.
  if (s[0] == 'V' || (s[0] == 'v' && prefixName.empty())) {
    // ReadCurve knows just V and mV for the voltage, so µV and nV are refused.
    if (!rest.empty() || (unit.exponent != 0 && unit.exponent != -3)) return std::nullopt;
    unit.role = Role::Voltage;
    unit.name = prefixName + "V";
    return unit;
  }
  if (s[0] != 'A') return std::nullopt;
  if (rest.empty()) {
    unit.role = Role::Current;
    unit.name = prefixName + "A";
    return unit;
  }
  // The superscript two is tried in UTF-8 and in Latin-1, and the several spellings end in one
  // name for the report.
  for (const std::string_view area : {"/cm\xC2\xB2", "/cm\xB2", "/cm2", "/cm^2"}) {
    if (rest == area) {
      unit.role = Role::Density;
      unit.name = prefixName + "A/cm^2";
      return unit;
    }
  }
  return std::nullopt;
}

struct ColumnName {
  // Kept as the file's bytes, which need not be UTF-8; ReportText is applied when the name goes
  // into a message.
  std::string text;  // the whole header field
  Role role = Role::None;
  // Empty when the header gives no unit, an unreadable one, or one that contradicts the role.
  std::optional<Unit> unit;
};

// Compares the whole cleaned name, not parts of it: "Voltage_1" becomes "voltage 1", then
// "voltage", and is found, while "voltage error" has no role.
Role RoleOfName(std::string_view name) {
  std::string lower;
  for (char c : name) {
    lower += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  while (!lower.empty() && lower.back() >= '0' && lower.back() <= '9') lower.pop_back();
  while (!lower.empty() && (lower.back() == ' ' || lower.back() == '.')) lower.pop_back();
  for (const std::string_view v :
       {"v", "u", "voltage", "volt", "volts", "電圧", "\x93\x64\x88\xB3"}) {
    if (lower == v) return Role::Voltage;
  }
  for (const std::string_view j :
       {"j", "current density", "density", "電流密度", "\x93\x64\x97\xAC\x96\xA7\x93\x78"}) {
    if (lower == j) return Role::Density;
  }
  for (const std::string_view i : {"i", "current", "電流", "\x93\x64\x97\xAC"}) {
    if (lower == i) return Role::Current;
  }
  return Role::None;
}

// A header field: its role by name and its unit in (), [], after "_" or
// after a space.
ColumnName ParseColumnName(std::string_view field) {
  // The raw field is stored before any trimming or cutting.
  ColumnName column{std::string(field), Role::None, std::nullopt};
  field = Trim(field);
  std::string_view name = field, unit;
  bool hasUnit = false;
  if (!field.empty() && (field.back() == ')' || field.back() == ']')) {
    const char open = field.back() == ')' ? '(' : '[';
    // The last opening bracket is taken, so in "J (light) (mA/cm2)" the unit is "mA/cm2" and the
    // name keeps "(light)".
    const auto at = field.rfind(open);
    if (at != std::string_view::npos) {
      name = Trim(field.substr(0, at));
      // For "V (mV)" the size is 6 and the bracket is at 2, which leaves 6 - 2 - 2 = 2 characters:
      // "mV".
      unit = field.substr(at + 1, field.size() - at - 2);
      hasUnit = true;
    }
  }
  if (!hasUnit) {
    const auto at = field.find_last_of("_ ");
    // The last word is cut off only if it reads as a unit. "V_mV" splits into V and mV, while
    // "Current Density" stays whole.
    if (at != std::string_view::npos && ParseUnit(field.substr(at + 1))) {
      name = Trim(field.substr(0, at));
      unit = field.substr(at + 1);
      hasUnit = true;
    }
  }
  column.role = RoleOfName(name);
  if (hasUnit) column.unit = ParseUnit(unit);
  // A unit that does not fit the role the name gives is a slip of the
  // writer's (V(I)): the name decides.
  if (column.unit && column.role != Role::None) {
    // Current and Density accept each other's units here; only a voltage unit on a current, or the
    // reverse, is dropped.
    const bool fits = column.role == Role::Voltage ? column.unit->role == Role::Voltage
                                                   : column.unit->role != Role::Voltage;
    if (!fits) column.unit.reset();
  }
  // "Current (mA/cm2)" is a density whatever its name says, and ReadCurve must multiply it by the
  // area. The reverse does not hold: "J (mA)" remains a density.
  if (column.role == Role::Current && column.unit && column.unit->role == Role::Density) {
    column.role = Role::Density;
  }
  return column;
}

// "LabelN: Name [unit]" (any case, ":" or "="): N and the rest.
std::optional<std::pair<std::size_t, std::string_view>> LabelLine(std::string_view line) {
  line = Trim(line);
  // Seven characters are the least that can match: the word, one digit and the sign, as in
  // "Label1:", which gives an empty rest.
  if (line.size() < 7 || !EqualsIgnoringCase(line.substr(0, 5), "label")) return std::nullopt;
  std::size_t i = 5, n = 0;
  // Reading stops once n reaches 1000, so n is at most 9999. In "Label12345" the 5 is left over,
  // is no ":" or "=", and the line is refused. This bounds the resize that ReadCurve does with N.
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 1000)
    n = n * 10 + (line[i++] - '0');
  // Labels count from 1; ReadCurve subtracts 1 for its index, which a zero would wrap around.
  if (i == 5 || n == 0) return std::nullopt;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || (line[i] != ':' && line[i] != '=')) return std::nullopt;
  return std::pair{n, Trim(line.substr(i + 1))};
}

// ------------------------------------------------------------------ values

// The value of a number field (IsNumber) times 10^shift, rounded once.
double ToDouble(std::string_view s, int shift) {
  // A number field is digits, a point, an exponent: short but unbounded.
  char small[64];
  std::string large;
  char* text = small;
  // The 16 spare bytes hold the rewritten exponent and the closing zero, even when the number has
  // no exponent and the new one is appended at its end.
  if (s.size() + 16 > sizeof small) {
    large.resize(s.size() + 16);
    text = large.data();
  }
  std::size_t n = 0;
  // strtod_l would stop at a decimal comma, so it becomes a point. A leading plus is left out.
  for (char c : s.substr(s.starts_with('+') ? 1 : 0)) text[n++] = c == ',' ? '.' : c;
  text[n] = '\0';
  if (shift != 0) {
    // The shift is added to the exponent in the text instead of multiplying the result, which
    // would round a second time. "1.5e2" with shift -3 becomes "1.5e-1", and "12.5" becomes
    // "12.5e-3".
    long exponent = 0;
    std::size_t e = 0;
    while (e < n && text[e] != 'e' && text[e] != 'E') ++e;
    if (e < n) {
      std::size_t i = e + 1;
      const bool negative = text[i] == '-';
      if (text[i] == '+' || text[i] == '-') ++i;
      // The cap keeps a long row of exponent digits from overflowing the long and the 16 bytes
      // below.
      for (; i < n; ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 100000L);
      if (negative) exponent = -exponent;
    }
    // Overwrites from the old "e" onwards, or appends when there was none, as e equals n then.
    std::snprintf(text + e, 16, "e%ld", exponent + shift);
  }
  // The locale is passed in, so the process's own setting does not decide what the decimal mark
  // is. Too large a number comes back infinite, which the caller has to check.
  return strtod_l(text, nullptr, CLocale());
}

std::string Quoted(std::string_view s) {
  return "'" + ReportText(s) + "'";
}

// Gives "a", "a and b" or "a, b and c", and an empty text for no names.
std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += k + 1 == names.size() ? " and " : ", ";
    out += names[k];
  }
  return out;
}

std::string_view SeparatorName(Sep sep) {
  switch (sep) {
    case Sep::Tab:
      return "tab";
    case Sep::Semicolon:
      return "semicolon";
    case Sep::Comma:
      return "comma";
    case Sep::Blanks:
      return "blanks";
  }
  return "";
}

struct Block {
  Sep sep = Sep::Comma;
  // Indices into the vector of content lines, not line numbers of the file.
  std::size_t begin = 0, end = 0;  // content lines [begin, end)
  // The count of rows in the run; zero means that no row of numbers was found.
  std::size_t longest = 0;
};

// The separator and the data: the longest run of rows with the same count of
// fields (at least two), the first two of them numbers.
Block LongestRun(const std::vector<Line>& lines, std::string_view text) {
  Block best;
  std::vector<Field> fields;
  for (const Sep sep : kSeps) {
    const char c = sep == Sep::Tab         ? '\t'
                   : sep == Sep::Semicolon ? ';'
                   : sep == Sep::Comma     ? ','
                                           : ' ';
    // A separator that does not occur in the text cannot split a line in two, so its pass is
    // spared. Blanks also split at tabs, hence the second test.
    if (text.find(c) == std::string_view::npos &&
        !(sep == Sep::Blanks && text.find('\t') != std::string_view::npos))
      continue;
    // A comma cannot both separate fields and mark decimals. With semicolons "1,5;2,5" is two
    // numbers; split at commas its second field is "5;2", which is none.
    const bool decimalComma = sep != Sep::Comma;
    std::size_t runStart = 0, runLength = 0, runFields = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      SplitFields(lines[k].text, sep, fields);
      bool numeric = fields.size() >= 2;
      for (std::size_t f = 0; numeric && f < 2; ++f) {
        numeric = !fields[f].unclosed && IsNumber(fields[f].text, decimalComma);
      }
      // Text between two tables breaks the run, so the count cannot span both.
      if (!numeric) {
        runLength = 0;
        continue;
      }
      if (runLength > 0 && fields.size() == runFields) {
        ++runLength;
      } else {
        // A row with another count of fields is not dropped; it starts a new run of its own.
        runStart = k;
        runLength = 1;
        runFields = fields.size();
      }
      // Strictly longer, so the first run found stays on a tie, both within one separator and
      // between separators.
      if (runLength > best.longest) best = {sep, runStart, k + 1, runLength};
    }
  }
  return best;
}

// A row in or next to the data: its first field a number (or empty, with a
// number further on).
bool IsDataLike(const std::vector<Field>& fields, bool decimalComma) {
  if (fields.empty()) return false;
  // "nan" and "inf" count as data so that such a row is taken in and refused with its own line
  // number, instead of quietly ending the data.
  if (IsNumber(fields[0].text, decimalComma) || IsNonFinite(fields[0].text)) return true;
  if (!fields[0].text.empty()) return false;
  return std::any_of(fields.begin() + 1, fields.end(),
                     [&](const Field& f) { return IsNumber(f.text, decimalComma); });
}

}  // namespace

// Matches exactly, without trimming or other spellings, unlike ParseUnit, which reads file
// headers. An unknown text gives nullopt for the caller to handle.
std::optional<VoltageUnit> ParseVoltageUnit(std::string_view text) {
  if (text == "V") return VoltageUnit::V;
  if (text == "mV") return VoltageUnit::mV;
  return std::nullopt;
}

// As strict as ParseVoltageUnit, but micro may be "u" or, in UTF-8, the micro sign or the Greek
// mu.
std::optional<CurrentUnit> ParseCurrentUnit(std::string_view text) {
  if (text == "A") return CurrentUnit::A;
  if (text == "mA") return CurrentUnit::mA;
  if (text == "uA" ||
      text ==
          "\xC2\xB5"
          "A" ||
      text ==
          "\xCE\xBC"
          "A")
    return CurrentUnit::uA;
  if (text == "nA") return CurrentUnit::nA;
  return std::nullopt;
}

std::optional<CurveSign> ParseCurveSign(std::string_view text) {
  if (text == "auto") return CurveSign::Auto;
  if (text == "as-is") return CurveSign::AsIs;
  if (text == "flip") return CurveSign::Flip;
  return std::nullopt;
}

// Expects a report filled in by ReadCurve. Column numbers in it start at 1, which leaves 0 to mean
// that there is no sigma column.
std::vector<std::string> ReaderReportLines(const ReaderReport& r) {
  // Builds for instance "column 2 'J (mA/cm2)' [mA/cm^2]"; the quoted part is left out for a
  // column without a name.
  const auto column = [](std::size_t number, const std::string& name, const std::string& unit) {
    return "column " + std::to_string(number) + (name.empty() ? "" : " '" + name + "'") + " [" +
           unit + "]";
  };
  std::vector<std::string> lines{
      "read " + std::to_string(r.points) + " points from lines " + std::to_string(r.firstLine) +
          "-" + std::to_string(r.lastLine) + " (" + r.encoding + ", " + r.separator + "-separated" +
          (r.decimalComma ? ", decimal comma" : "") + ")",
      "voltage: " + column(r.voltageColumn, r.voltageName, r.voltageUnit),
      std::string(r.currentDensity ? "current density: " : "current: ") +
          column(r.currentColumn, r.currentName, r.currentUnit) +
          (r.currentDensity ? ", times the area S" : ""),
  };
  if (r.sigmaColumn > 0)
    lines.push_back("sigma: " + column(r.sigmaColumn, r.sigmaName, r.currentUnit) +
                    (r.currentDensity ? ", times the area S" : ""));
  lines.push_back("sign: " + std::string(r.signFlipped ? "flipped" : "as in the file") + " (" +
                  r.signReason + ")");
  for (const SkippedLines& s : r.skipped) {
    lines.push_back("skipped: " +
                    (s.first == s.last
                         ? "line " + std::to_string(s.first)
                         : "lines " + std::to_string(s.first) + "-" + std::to_string(s.last)) +
                    " (" + s.why + ")");
  }
  return lines;
}

CurveReading ReadCurve(std::string_view bytes, const ReadCurveOptions& options) {
  CurveReading reading;
  ReaderReport& report = reading.report;
  // Owns the decoded UTF-16 text. Lines, fields and `text` point into it, so it must live until
  // the function returns.
  std::string converted;
  std::string_view text = bytes;
  report.encoding = "UTF-8";
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    const bool bigEndian = text[0] == '\xFE';
    report.encoding = bigEndian ? "UTF-16BE" : "UTF-16LE";
    converted = Utf16ToUtf8(text.substr(2), bigEndian);
    text = converted;
  }

  std::vector<std::size_t> comments;
  std::size_t lineCount = 0;
  const std::vector<Line> lines = ContentLines(text, comments, lineCount);
  const Block run = LongestRun(lines, text);
  if (run.longest == 0) {
    // The number is one past the last line: the place where data were still expected.
    throw EMeasuredData(lineCount + 1, "no data: no row of two or more numbers");
  }
  const Sep sep = run.sep;
  const bool decimalComma = sep != Sep::Comma;
  report.separator = SeparatorName(sep);

  // The data: the run, widened to the rows beside it that begin with a number.
  std::vector<Field> fields;
  // The run holds only rows with equal field counts and two leading numbers. Widening takes in
  // neighbours with a gap or a "nan", so that they raise an error below instead of being lost.
  std::size_t begin = run.begin, end = run.end;
  while (begin > 0) {
    SplitFields(lines[begin - 1].text, sep, fields);
    if (!IsDataLike(fields, decimalComma)) break;
    --begin;
  }
  while (end < lines.size()) {
    SplitFields(lines[end].text, sep, fields);
    if (!IsDataLike(fields, decimalComma)) break;
    ++end;
  }
  // lines[end] is known not to be data. If a data-like row still follows, that line stands inside
  // the data, and the message names it, not the later row.
  for (std::size_t k = end + 1; k < lines.size(); ++k) {
    SplitFields(lines[k].text, sep, fields);
    if (IsDataLike(fields, decimalComma)) {
      throw EMeasuredData(lines[end].number, "not a row of numbers, between rows of data: '" +
                                                 ReportText(Trim(lines[end].text)) + "'");
    }
  }
  // Counts the fields in a row of the run itself, because a row added by widening may have fewer.
  SplitFields(lines[run.begin].text, sep, fields);
  const std::size_t dataFields = fields.size();

  // The column names: the header row above the data (or above its row of
  // units), else LabelN lines, else none.
  std::vector<ColumnName> names;
  // Where errors about columns point when there is no header: the first row of data.
  std::size_t headerLine = lines[begin].number;
  std::vector<std::optional<Unit>> unitRow;
  if (begin > 0) {
    std::size_t above = begin - 1;
    SplitFields(lines[above].text, sep, fields);
    bool unitsOnly = !fields.empty();
    for (const Field& f : fields) {
      std::string_view t = Trim(f.text);
      if (t.size() >= 2 &&
          ((t.front() == '(' && t.back() == ')') || (t.front() == '[' && t.back() == ']')))
        t = t.substr(1, t.size() - 2);
      unitsOnly = unitsOnly && (t.empty() || ParseUnit(t));
      unitRow.push_back(t.empty() ? std::nullopt : ParseUnit(t));
    }
    // A row of units needs a line above it for the names. When it is the first content line, as a
    // plain "V;mA" may be, it is read as the names itself.
    if (unitsOnly && above > 0) {
      --above;
      SplitFields(lines[above].text, sep, fields);
    } else {
      unitRow.clear();
    }
    // `fields` holds the name row in both cases by now. A row with a single field, such as a
    // title, is not a header.
    if (fields.size() >= 2) {
      headerLine = lines[above].number;
      for (const Field& f : fields) names.push_back(ParseColumnName(f.text));
    }
  }
  const auto namesARole = [](const std::vector<ColumnName>& columns) {
    return std::any_of(columns.begin(), columns.end(),
                       [](const ColumnName& c) { return c.role != Role::None; });
  };
  // Labels are tried only when the header row gives no role, and they replace it only if they name
  // one themselves.
  if (!namesARole(names)) {
    std::vector<ColumnName> labels;
    for (std::size_t k = 0; k < begin; ++k) {
      if (const auto label = LabelLine(lines[k].text)) {
        // Labels may come in any order or with gaps; a number that is not given leaves a column
        // with an empty name and no role.
        if (labels.size() < label->first) labels.resize(label->first);
        labels[label->first - 1] = ParseColumnName(label->second);
        headerLine = lines[k].number;
      }
    }
    if (namesARole(labels)) {
      names = std::move(labels);
      // The unit row belonged to the header that has just been replaced.
      unitRow.clear();
    }
  }
  for (std::size_t k = 0; k < unitRow.size() && k < names.size(); ++k) {
    // A unit written in the header itself wins over the one in the unit row.
    if (unitRow[k] && !names[k].unit) names[k].unit = unitRow[k];
  }
  const bool header = !names.empty();
  // Names without a role do no harm when the caller has chosen both columns; one choice alone is
  // not enough to go on here.
  if (header && !namesARole(names) &&
      (options.voltageColumn.empty() || options.currentColumn.empty())) {
    std::vector<std::string> quoted;
    for (const ColumnName& c : names) quoted.push_back(Quoted(c.text));
    throw EMeasuredData(headerLine, "the header names no voltage column (" + NameList(quoted) +
                                        "); choose the columns with --columns");
  }

  // The columns, 0-based.
  const std::size_t columnCount = std::max(dataFields, names.size());
  // Finds a 0-based column from a number counted from 1 or from a name. Digits are taken as a
  // number, so a column named "2" cannot be chosen by that name.
  const auto byOption = [&](const std::string& choice,
                            std::string_view option = "--columns") -> std::size_t {
    const std::string_view c = Trim(choice);
    if (!c.empty() &&
        std::all_of(c.begin(), c.end(), [](char d) { return d >= '0' && d <= '9'; })) {
      // More than six digits become 0 and are refused just below, which keeps std::stoul clear of
      // overflow.
      const std::size_t n = c.size() > 6 ? 0 : std::stoul(std::string(c));
      if (n == 0 || n > columnCount) {
        throw EMeasuredData(headerLine, std::string(option) + ": the data have no column " +
                                            std::string(c) + " (" + std::to_string(columnCount) +
                                            " columns)");
      }
      return n - 1;
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
      const ColumnName& name = names[k];
      std::string_view whole = Trim(name.text);
      const auto cut = whole.find_first_of("([");
      // The name may be given with or without its bracketed unit: "current" finds "Current (mA)".
      // The first match wins.
      if (EqualsIgnoringCase(whole, c) ||
          (cut != std::string_view::npos && EqualsIgnoringCase(Trim(whole.substr(0, cut)), c)))
        return k;
    }
    throw EMeasuredData(headerLine, std::string(option) + ": no column is named " + Quoted(c));
  };
  const auto candidates = [&](auto predicate) {
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (predicate(names[k].role)) found.push_back(k);
    }
    return found;
  };
  // Builds the exception and leaves the throw to the caller. It reads names[k] for each index in
  // `found`, so those names must exist.
  const auto ambiguous = [&](const std::vector<std::size_t>& found, std::string_view what) {
    std::vector<std::string> quoted;
    for (std::size_t k : found) quoted.push_back(Quoted(names[k].text));
    return EMeasuredData(
        headerLine, (found.size() == 2 ? std::string("two") : std::to_string(found.size())) +
                        " columns could be the " + std::string(what) + ": " + NameList(quoted) +
                        "; choose one with --columns");
  };
  // Without a header or a choice, the first column is the voltage and the second the current.
  std::size_t vColumn = 0, iColumn = 1;
  if (!options.voltageColumn.empty()) {
    vColumn = byOption(options.voltageColumn);
  } else if (header) {
    const auto found = candidates([](Role r) { return r == Role::Voltage; });
    if (found.empty()) {
      std::vector<std::string> quoted;
      for (const ColumnName& c : names) quoted.push_back(Quoted(c.text));
      throw EMeasuredData(headerLine, "the header names no voltage column (" + NameList(quoted) +
                                          "); choose the columns with --columns");
    }
    if (found.size() > 1) throw ambiguous(found, "voltage");
    vColumn = found[0];
  }
  if (!options.currentColumn.empty()) {
    iColumn = byOption(options.currentColumn);
  } else if (header) {
    auto found = candidates([](Role r) { return r == Role::Current || r == Role::Density; });
    if (found.empty()) {
      // The voltage and one other column: that one is the current.
      for (std::size_t k = 0; k < columnCount; ++k) {
        if (k != vColumn) found.push_back(k);
      }
      if (found.size() > 1) {
        // `ambiguous` looks up names by index, and the data may have more columns than the header,
        // so the missing names are made up first.
        while (names.size() < columnCount)
          names.push_back({"column " + std::to_string(names.size() + 1), Role::None, std::nullopt});
        throw ambiguous(found, "current");
      }
    }
    if (found.size() > 1) throw ambiguous(found, "current");
    if (found.empty()) throw EMeasuredData(headerLine, "the data have no column for the current");
    iColumn = found[0];
  } else if (vColumn == 1) {
    // Without a header and with column 2 chosen as the voltage, the current moves to column 1.
    iColumn = 0;
  }
  if (vColumn == iColumn) {
    throw EMeasuredData(headerLine, "--columns: the voltage and the current are the same column");
  }
  // These point into `names`, which must not grow or shrink from here on. They are null for a
  // column without a name.
  const ColumnName* vName = vColumn < names.size() ? &names[vColumn] : nullptr;
  const ColumnName* iName = iColumn < names.size() ? &names[iColumn] : nullptr;
  // The current's standard deviations, in the current's unit.
  const bool withSigma = !Trim(options.sigmaColumn).empty();
  std::size_t sColumn = 0;
  if (withSigma) {
    sColumn = byOption(options.sigmaColumn, "--sigma");
    if (sColumn == vColumn || sColumn == iColumn)
      throw EMeasuredData(headerLine, std::string("--sigma: column ") +
                                          std::to_string(sColumn + 1) + " is the " +
                                          (sColumn == vColumn ? "voltage" : "current"));
    report.sigmaColumn = sColumn + 1;
    if (sColumn < names.size()) report.sigmaName = ReportText(Trim(names[sColumn].text));
  }

  // Units.
  int vShift = 0, iShift = 0;
  // A unit given as an option goes before the header's. With neither, the numbers are read as V
  // and A, and the flag asks for the check on their size after the rows.
  bool vUnitKnown = true, iUnitKnown = true;
  if (options.voltageUnit) {
    vShift = *options.voltageUnit == VoltageUnit::mV ? -3 : 0;
  } else if (vName && vName->unit) {
    vShift = vName->unit->exponent;
  } else {
    vUnitKnown = false;
  }
  report.voltageUnit = vShift == -3 ? "mV" : "V";
  // The option can make the current a density, but cannot undo what the header says.
  const bool density = options.currentDensity || (iName && iName->role == Role::Density);
  if (options.currentUnit) {
    constexpr std::array<int, 4> exponents{0, -3, -6, -9};
    // The enum's value is the index, so the exponents must stay in the order of CurrentUnit's
    // enumerators.
    iShift = exponents[static_cast<int>(*options.currentUnit)];
  } else if (iName && iName->unit) {
    iShift = iName->unit->exponent;
  } else {
    iUnitKnown = false;
  }
  report.currentUnit = std::string(iShift == -3   ? "m"
                                   : iShift == -6 ? "µ"
                                   : iShift == -9 ? "n"
                                                  : "") +
                       (density ? "A/cm^2" : "A");
  report.currentDensity = density;
  if (density && !options.S) {
    throw EMeasuredData(headerLine, "the current is a density: the cell area S is needed");
  }
  // Written as a negation so that a NaN area is refused along with zero and negative ones.
  if (density && !(*options.S > 0 && std::isfinite(*options.S))) {
    throw EMeasuredData(headerLine, "the current is a density: the cell area S must be positive");
  }
  report.voltageColumn = vColumn + 1;
  report.currentColumn = iColumn + 1;
  if (vName) report.voltageName = ReportText(Trim(vName->text));
  if (iName) report.currentName = ReportText(Trim(iName->text));
  // Set to true below once a field that is actually used contains a comma, so a comma in some
  // other column does not count.
  report.decimalComma = false;

  // The rows.
  reading.points.reserve(end - begin);
  reading.lines.reserve(end - begin);
  if (withSigma) reading.sigma.reserve(end - begin);
  double vMax = 0, iMax = 0;
  std::size_t vMaxLine = 0, iMaxLine = 0;
  for (std::size_t k = begin; k < end; ++k) {
    const Line& line = lines[k];
    SplitFields(line.text, sep, fields);
    for (const Field& f : fields) {
      // Checked for unused columns too, since the open quote may have swallowed the columns that
      // are needed.
      if (f.unclosed) throw EMeasuredData(line.number, "a quoted field is not closed");
    }
    const auto value = [&](std::size_t column, const char* name, int shift) {
      if (column >= fields.size())
        throw EMeasuredData(line.number, std::string(name) + ": missing field");
      const std::string_view t = fields[column].text;
      if (t.empty()) throw EMeasuredData(line.number, std::string(name) + ": empty field");
      const auto fail = [&](const char* what) {
        return EMeasuredData(line.number,
                             std::string(name) + ": " + what + ": '" + std::string(t) + "'");
      };
      if (IsNonFinite(t)) throw fail("not finite");
      if (!IsNumber(t, decimalComma)) throw fail("not a number");
      if (decimalComma && t.find(',') != std::string_view::npos) report.decimalComma = true;
      const double x = ToDouble(t, shift);
      // Too small a number passes as zero or nearly so; only overflow is an error here.
      if (std::isinf(x)) throw fail("out of the double range");
      return x;
    };
    const double V = value(vColumn, "V", vShift);
    double I = value(iColumn, "I", iShift);
    if (density) {
      // With 20 mA/cm² and S = 0.5 the shift gives 0.02, and the product is 0.01 A.
      I *= *options.S;
      if (!std::isfinite(I))
        throw EMeasuredData(line.number, "I: out of the double range after multiplying by S");
    }
    if (withSigma) {
      double sigma = value(sColumn, "sigma", iShift);
      if (density) sigma *= *options.S;
      // Tested after scaling, so a sigma that became zero by underflow is refused as well.
      if (!(sigma > 0 && std::isfinite(sigma)))
        throw EMeasuredData(line.number, "sigma: must be positive and finite: '" +
                                             std::string(fields[sColumn].text) + "'");
      reading.sigma.push_back(sigma);
    }
    // Strictly greater, so the line kept is the first one that reaches the largest value.
    if (std::abs(V) > vMax) vMax = std::abs(V), vMaxLine = line.number;
    if (std::abs(I) > iMax) iMax = std::abs(I), iMaxLine = line.number;
    reading.points.push_back({V, I});
    // Points, lines and sigma, if asked for, grow together: the same index means the same row in
    // each.
    reading.lines.push_back(line.number);
  }
  report.firstLine = lines[begin].number;
  report.lastLine = lines[end - 1].number;
  report.points = reading.points.size();

  // Values with no unit that could be in the smaller one.
  if (!vUnitKnown && vMax > 100) {
    throw EMeasuredData(vMaxLine, "the voltage has no unit and values up to " + WholeText(vMax) +
                                      ": V or mV? say which with --voltage-unit");
  }
  // A density without a unit is not questioned; it is taken as A/cm^2.
  if (!iUnitKnown && !density && iMax > 20) {
    throw EMeasuredData(iMaxLine, "the current has no unit and values up to " + WholeText(iMax) +
                                      ": A or mA? say which with --current-unit");
  }

  // Skipped lines: comments inside the data, lines after it.
  for (const std::size_t c : comments) {
    // Comments above the first row or below the last one are not reported.
    if (c > report.firstLine && c < report.lastLine) {
      if (!report.skipped.empty() && report.skipped.back().last + 1 == c) {
        report.skipped.back().last = c;
      } else {
        report.skipped.push_back({c, c, "comment"});
      }
    }
  }
  if (end < lines.size())
    report.skipped.push_back({lines[end].number, lines.back().number, "after the data"});

  // The sign.
  const auto negate = [&] {
    // Changes the currents alone; sigma is a spread and keeps its positive sign.
    for (MeasuredPoint& p : reading.points) p.I = -p.I;
    report.signFlipped = true;
  };
  switch (options.sign) {
    case CurveSign::AsIs:
      report.signReason = "--sign=as-is";
      break;
    case CurveSign::Flip:
      report.signReason = "--sign=flip";
      negate();
      break;
    case CurveSign::Auto: {
      const auto& pts = reading.points;
      // The noise estimate has two values fewer than there are points, so at least four are left
      // for its median.
      if (pts.size() < 6) {
        throw EMeasuredData(report.firstLine,
                            "cannot tell the sign convention from " + std::to_string(pts.size()) +
                                " points (fewer than 6): give --sign=as-is or --sign=flip");
      }
      // Sorts indices, not points: the points keep the file's order and stay in step with their
      // lines and sigma.
      std::vector<std::size_t> order(pts.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      const auto byVoltage = [&](std::size_t a, std::size_t b) { return pts[a].V < pts[b].V; };
      if (!std::is_sorted(order.begin(), order.end(), byVoltage)) {
        std::reverse(order.begin(), order.end());  // a sweep downwards
        if (!std::is_sorted(order.begin(), order.end(), byVoltage)) {
          // Reached when the voltage runs both ways or jumps. `order` is reversed by now, so among
          // equal voltages the later row comes first.
          std::stable_sort(order.begin(), order.end(), byVoltage);
        }
      }
      // The noise: the median absolute second difference along the voltage,
      // scaled to a standard deviation (a second difference of white noise
      // has variance 6σ²).
      std::vector<double> second;
      second.reserve(order.size());
      for (std::size_t k = 1; k + 1 < order.size(); ++k) {
        // A steady slope cancels out and the scatter stays: currents 1, 2, 3 give 0, while 1, 2.3,
        // 3 give 0.6.
        second.push_back(std::abs(pts[order[k - 1]].I - 2 * pts[order[k]].I + pts[order[k + 1]].I));
      }
      std::nth_element(second.begin(), second.begin() + second.size() / 2, second.end());
      // 0.6745 is the median of the absolute value of a standard normal variable. A median of 0.6
      // gives 0.6 / (0.6745 * 2.449), about 0.36.
      const double noise = second[second.size() / 2] / (0.6745 * std::sqrt(6.0));
      const double trend = pts[order.back()].I - pts[order.front()].I;
      // The difference of two readings has √2 times the noise of one, and three times that is
      // asked for, about 4.24 times the noise. The negation also sends a NaN to the error.
      if (!(std::abs(trend) > 3 * std::sqrt(2.0) * noise) || trend == 0) {
        throw EMeasuredData(
            report.firstLine,
            "the current shows no trend with the voltage beyond the noise, so its sign "
            "convention cannot be told: give --sign=as-is or --sign=flip");
      }
      // Stored as the file had it, before any negation, so it is negative for a curve that gets
      // flipped. SignFlipWarning depends on that.
      report.signTrend = trend;
      report.signNoise = noise;
      // After this the current rises with the voltage, whichever convention the file used.
      if (trend < 0) {
        report.signReason = "the current fell with the voltage";
        negate();
      } else {
        report.signReason = "the current rose with the voltage";
      }
      break;
    }
  }
  return reading;
}

// Sets the sign outright, so curves of fewer than six points are accepted. The report is dropped,
// and errors from ReadCurve pass through.
std::vector<MeasuredPoint> ReadMeasuredCurve(std::string_view text, bool flipSign) {
  ReadCurveOptions options;
  options.sign = flipSign ? CurveSign::Flip : CurveSign::AsIs;
  return ReadCurve(text, options).points;
}

// Warns about a flip that the trend decided. One asked for by option needs no warning, and
// ReadCurve writes signTrend only when it judges the sign itself.
std::optional<FitWarning> SignFlipWarning(const ReaderReport& report) {
  if (!report.signFlipped || report.signTrend == 0) return std::nullopt;
  FitWarning w;
  w.code = FitWarningCode::SignFlipped;
  w.figure = report.signTrend;
  w.limit = report.signNoise;
  // snprintf cuts the message at 159 characters, and the present wording comes near that, so a
  // longer one needs a larger buffer.
  char text[160];
  std::snprintf(text, sizeof text,
                "the file's currents were negated: they fell by %.3g A from the lowest to the "
                "highest voltage (noise %.2g A); give --sign=as-is if that is wrong",
                -report.signTrend, report.signNoise);
  w.message = text;
  return w;
}

}  // namespace orvane

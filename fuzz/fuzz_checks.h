// What must hold for any input of the three fuzz targets.
//
// Each check takes the raw fuzz input, runs the code under test and returns
// an empty string when everything held, otherwise a description of the
// violation. The libFuzzer targets abort on a violation; the normal test
// suite replays the checked-in corpus and every saved finding through the
// same checks, so a crash once found stays a regression case.
//
// Input layouts:
//   parse_input_fuzz:   byte 0 is the decimal separator, the rest the text.
//   format_result_fuzz: bytes 0..7 are the double (missing bytes are zero),
//                       byte 8, when present and neither a digit nor "E",
//                       the separator.
//   sweep_fuzz:         byte 0 holds flags (bit 0: the literal scan instead
//                       of the fast solver; bit 1: "," as separator), the
//                       rest up to seven texts split at '\n', in input order
//                       (cell_inputs.h); a missing text takes the window's
//                       default.
//   sweep_budget_fuzz:  up to seven texts split at '\n' in input order,
//                       defaults after them; no cap on the photocurrent.
//   sweep_differential_fuzz: byte 0 places the first trial current just
//                       below the limit (Jph follows from it and S), the
//                       rest are the seven texts (the one for Jph ignored).
//   exact_solution_fuzz: bytes 0..63 are eight little-endian doubles, the
//                       seven parameters in input order and the argument
//                       (missing bytes are zero); bit 0 of byte 64, when
//                       present, makes the argument a current instead of a
//                       voltage.
//   measured_curve_fuzz: byte 0 holds the reading options (bits 0-1: sign
//                       auto, as-is, flip, auto; bit 2: a current density
//                       at S = 0.5; bit 3: the columns 2,1 by number), the
//                       rest is the file.
#pragma once

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/cell_inputs.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/exceptions.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "orvane/sweep_view.h"
#include "orvane/trace.h"
#include "support/separator_scope.h"

namespace orvane::fuzz {

using testing_support::SeparatorScope;

inline std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  if (out.size() > 200) out = out.substr(0, 200) + "...";
  return out + "\"";
}

inline std::string Show(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// ---------------------------------------------------------------------------
// ParseInput
// ---------------------------------------------------------------------------

// The text read by the conversion's grammar, character by character in the
// conversion's own order (blanks, sign, digits, separator, digits, exponent,
// blanks), so that a separator that is also a sign, "E" or a space takes the
// meaning the order gives it.
struct TextModel {
  bool valid = false;
  bool negative = false;
  std::string intDigits, fracDigits;
  std::int64_t exponent = 0;  // as read, stopping at 500 or more

  std::int64_t SignificantDigits() const {
    const std::string all = intDigits + fracDigits;
    const auto first = all.find_first_not_of('0');
    return first == std::string::npos ? 0 : static_cast<std::int64_t>(all.size() - first);
  }
  // The power of ten that scales the digit accumulator.
  std::int64_t Scale() const { return exponent - static_cast<std::int64_t>(fracDigits.size()); }
  // The same number in the form strtod reads.
  std::string Normalised() const {
    return std::string(negative ? "-" : "") + "0" + intDigits + "." + fracDigits + "e" +
           std::to_string(exponent);
  }
};

inline TextModel ModelText(std::string_view t, char sep) {
  TextModel m;
  std::size_t i = 0;
  const auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) m.negative = t[i++] == '-';
  bool mantissa = false;
  while (digit(i)) {
    m.intDigits += t[i++];
    mantissa = true;
  }
  if (i < t.size() && t[i] == sep) {
    ++i;
    mantissa = true;
    while (digit(i)) m.fracDigits += t[i++];
  }
  if (!mantissa) return m;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    while (digit(i) && m.exponent < 500) m.exponent = m.exponent * 10 + (t[i++] - '0');
    if (negative) m.exponent = -m.exponent;
  }
  while (i < t.size() && t[i] == ' ') ++i;
  m.valid = i == t.size();
  return m;
}

// ParseInput(text) under `sep`: a double or EConvertError/EOverflow, and the
// outcome agrees with the grammar and with the correctly rounded value of the
// same number (strtod) up to the roundings of the extended arithmetic.
inline std::string CheckParseInputText(std::string_view text, char sep) {
  SeparatorScope scope(sep);
  const TextModel m = ModelText(text, sep);
  const std::string where =
      " for " + Quote(text) + " with separator " + Quote(std::string_view(&sep, 1));
  const std::int64_t digits = m.SignificantDigits();
  // The accumulator or the scaled value may leave the extended range (about
  // 1.19e4932): only then may a well-formed text be rejected.
  const long double referenceLong = std::strtold(m.Normalised().c_str(), nullptr);
  const bool extendedOverflowPossible = digits >= 4933 || !(std::fabs(referenceLong) < 1e4932L);
  // A scaling by 10^n with n <= -5120 gives zero by definition, whatever the
  // accumulator holds.
  const bool scaledToZero = m.Scale() <= -5120;
  const double reference = std::strtod(m.Normalised().c_str(), nullptr);

  double r;
  try {
    r = ParseInput(text);
  } catch (const EConvertError& e) {
    if (e.Message() != MakeConvertError(text).Message())
      return "EConvertError message " + Quote(e.Message()) + where;
    if (m.valid && !extendedOverflowPossible) return "EConvertError for a valid number" + where;
    return {};
  } catch (const EOverflow&) {
    if (!m.valid) return "EOverflow for an invalid text" + where;
    if (scaledToZero) return "EOverflow for a number scaled to zero" + where;
    if (!std::isinf(reference) && std::fabs(reference) != DBL_MAX)
      return "EOverflow for " + Show(reference) + where;
    return {};
  } catch (const std::exception& e) {
    return std::string("unexpected exception ") + e.what() + where;
  } catch (...) {
    return "unexpected non-standard exception" + where;
  }

  if (!m.valid) return "accepted an invalid text as " + Show(r) + where;
  if (!std::isfinite(r)) return "non-finite result " + Show(r) + where;
  if (std::signbit(r) != m.negative) return "wrong sign of " + Show(r) + where;
  if (scaledToZero) {
    if (r != 0) return "non-zero " + Show(r) + " for a number scaled to zero" + where;
    return {};
  }
  if (std::isinf(reference)) {
    if (std::fabs(r) != DBL_MAX) return Show(r) + " for a number beyond the doubles" + where;
    return {};
  }
  // Each digit rounds the accumulator once (relative 2^-64 each); scaling
  // and the final rounding to double add about one unit in the last place.
  const double slack = std::ldexp(1.0, -51) + static_cast<double>(digits) * std::ldexp(1.0, -62);
  const double tolerance = std::max(std::fabs(reference), DBL_MIN) * slack;
  if (std::fabs(r - reference) > tolerance)
    return Show(r) + " is too far from " + Show(reference) + where;
  return {};
}

inline std::string CheckParseInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const char sep = static_cast<char>(data[0]);
  return CheckParseInputText(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                             sep);
}

// ---------------------------------------------------------------------------
// FormatResult
// ---------------------------------------------------------------------------

inline bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// FormatResult(x) under `sep`: "NAN", "INF", "-INF", the "E" form exactly for
// magnitudes of 10^18 and above (15 significant digits), otherwise a fixed
// text of the pattern that ParseInput reads back to within the rounding to
// six decimals.
inline std::string CheckFormatResultValue(double x, char sep) {
  SeparatorScope scope(sep);
  std::string text;
  try {
    text = FormatResult(x);
  } catch (...) {
    return "FormatResult threw for " + Show(x);
  }
  const std::string where = " from " + Show(x) + " as " + Quote(text);
  if (std::isnan(x)) return text == "NAN" ? "" : "not NAN" + where;
  if (std::isinf(x)) return text == (x > 0 ? "INF" : "-INF") ? "" : "not INF" + where;
  if (x == 0) return text == "0" ? "" : "not 0" + where;

  const bool minus = !text.empty() && text[0] == '-';
  const std::string_view body = std::string_view(text).substr(minus ? 1 : 0);
  if (minus && x > 0) return "minus sign on a positive value" + where;

  const auto e = body.find('E');
  if (e != std::string_view::npos) {
    // General form: d[sep d*]E<exponent>, at most 15 significant digits, no
    // trailing zeros, exponent without sign or leading zeros.
    if (std::fabs(x) < 1e18) return "general form below 10^18" + where;
    if (!minus && x < 0) return "missing minus sign" + where;
    const std::string_view mantissa = body.substr(0, e), exponent = body.substr(e + 1);
    if (exponent.empty() || !AllDigits(exponent) || exponent[0] == '0')
      return "bad exponent" + where;
    if (mantissa.empty() || mantissa[0] < '1' || mantissa[0] > '9') return "bad mantissa" + where;
    std::string digits(1, mantissa[0]);
    if (mantissa.size() > 1) {
      if (mantissa[1] != sep || mantissa.size() < 3 || !AllDigits(mantissa.substr(2)) ||
          mantissa.back() == '0')
        return "bad mantissa" + where;
      digits += mantissa.substr(2);
    }
    if (digits.size() > 15) return "more than 15 digits" + where;
    const std::string normal =
        digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::string(exponent);
    const long double back = std::strtold(normal.c_str(), nullptr);
    const long double error = std::fabs(back - std::fabs(static_cast<long double>(x)));
    if (!(error <= std::fabs(static_cast<long double>(x)) * 5.01e-15L))
      return "general form too far off" + where;
    return {};
  }

  // Fixed form: integer digits without a leading zero (unless "0"), then the
  // separator and one to six decimals without a trailing zero.
  if (std::fabs(x) >= 1e18) return "fixed form at or above 10^18" + where;
  const auto point = body.find(sep);
  const std::string_view integer = body.substr(0, point);
  if (integer.empty() || !AllDigits(integer) || (integer.size() > 1 && integer[0] == '0') ||
      integer.size() > 18)
    return "bad integer part" + where;
  if (point != std::string_view::npos) {
    const std::string_view decimals = body.substr(point + 1);
    if (decimals.empty() || decimals.size() > 6 || !AllDigits(decimals) || decimals.back() == '0')
      return "bad decimals" + where;
  }
  if (text == "-0") return "negative zero text" + where;
  if (x < 0 && !minus && text != "0") return "missing minus sign" + where;

  double y;
  try {
    y = ParseInput(text);
  } catch (const Exception& ex) {
    return "ParseInput rejects it: " + ex.Message() + where;
  }
  if (std::fabs(x) >= 1e11) {
    // From 10^11 on all 18 digits of the extended decimal form are written;
    // they pin x down to 5e-18 relative, far inside half a unit in the last
    // place, and one exact accumulator, at most three extended roundings and
    // one rounding to double cannot move the value out of it.
    if (y != x) return "read back as " + Show(y) + where;
    return {};
  }
  // Six decimals round by at most 5e-7 (half away from zero on the 18-digit
  // form, which itself is off by at most half a unit of its 18th digit); the
  // read-back adds about one unit in the last place.
  const double tolerance = 5e-7 + std::fabs(x) * 4e-16;
  if (!(std::fabs(y - x) <= tolerance)) return "read back as " + Show(y) + where;
  return {};
}

inline std::string CheckFormatResult(const std::uint8_t* data, std::size_t size) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, data, std::min<std::size_t>(size, 8));
  double x;
  std::memcpy(&x, bytes, sizeof x);
  char sep = '.';
  // A digit or "E" as separator would make the text mean something else.
  if (size > 8 && !(data[8] >= '0' && data[8] <= '9') && data[8] != 'E')
    sep = static_cast<char>(data[8]);
  return CheckFormatResultValue(x, sep);
}

// ---------------------------------------------------------------------------
// A whole sweep
// ---------------------------------------------------------------------------

// Jph·S above this is not swept: the scan at each voltage runs from
// −(Jph·S + 0.01) to 0.01 in steps of 2e-8, so this caps one voltage at
// 1.5·10^6 residual evaluations (and a much larger Jph·S makes the step
// vanish against the current, so a scan would never end by itself).
inline constexpr double kMaxPhotocurrent = 0.01;
// Once this many evaluations are done, the view raises the cancel flag at the
// next grid voltage; the scan then stops within 2^16 evaluations.
inline constexpr std::uint64_t kEvaluationBudget = 500000;
inline constexpr std::uint64_t kEvaluationBound = kEvaluationBudget + 1500000 + 2 * 65536;

class BoundedView : public ISweepView {
 public:
  BoundedView(const SweepStats& stats, std::atomic<bool>& cancel)
      : stats_(stats), cancel_(cancel) {}
  void SetProgress(int position) override {
    if (position < 0 || position > 1000 || position < lastProgress_)
      violation =
          "progress " + std::to_string(position) + " after " + std::to_string(lastProgress_);
    lastProgress_ = position;
    if (stats_.evaluations >= kEvaluationBudget) cancel_.store(true);
  }
  void AddCurvePoint(double V, double I) override {
    if (!std::isfinite(V) || !std::isfinite(I) || V <= lastV_)
      violation = "curve point " + Show(V) + ", " + Show(I);
    lastV_ = V;
  }
  void ShowResult(ResultId, double value) override {
    // The window renders every figure; that must never fail.
    try {
      (void)FormatResult(value);
    } catch (...) {
      violation = "FormatResult threw for " + Show(value);
    }
  }
  std::string violation;

 private:
  const SweepStats& stats_;
  std::atomic<bool>& cancel_;
  int lastProgress_ = -1;
  double lastV_ = -HUGE_VAL;
};

inline std::string CheckSweep(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const SolverKind solver = (data[0] & 1) != 0 ? SolverKind::Scan : SolverKind::Fast;
  SeparatorScope scope((data[0] & 2) != 0 ? ',' : '.');
  std::vector<std::string> texts;
  std::string current;
  for (std::size_t i = 1; i < size && texts.size() < kCellInputs.size(); ++i) {
    if (data[i] == '\n') {
      texts.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (texts.size() < kCellInputs.size()) texts.push_back(current);
  for (std::size_t i = texts.size(); i < kCellInputs.size(); ++i)
    texts.emplace_back(kCellInputs[i].defaultText);

  std::size_t reading = 0;
  CellParameters p;
  try {
    p = ParseCellParameters([&](std::size_t i) -> const std::string& {
      reading = i;
      return texts[i];
    });
  } catch (const EConvertError&) {
    return {};
  } catch (const EOverflow&) {
    return {};
  } catch (...) {
    return "ParseInput threw something else for " + Quote(texts[reading]);
  }
  const double photocurrent = p.Jph * p.S;
  if (std::isfinite(photocurrent) && photocurrent > kMaxPhotocurrent) return {};

  SweepStats stats;
  std::atomic<bool> cancel{false};
  BoundedView view(stats, cancel);
  try {
    RunSweep(p, view, SweepOptions{solver, &cancel, &stats});
  } catch (const EZeroDivide&) {
  } catch (const EInvalidOp&) {
  } catch (const EOverflow&) {
  } catch (const EScanStalled&) {
  } catch (const std::exception& e) {
    return std::string("RunSweep threw ") + e.what();
  } catch (...) {
    return "RunSweep threw a non-standard exception";
  }
  if (!view.violation.empty()) return view.violation;
  if (stats.evaluations > kEvaluationBound)
    return "the sweep ran " + std::to_string(stats.evaluations) + " evaluations";
  return {};
}

// ---------------------------------------------------------------------------
// The fast solver's budget and its agreement with the literal scan
// ---------------------------------------------------------------------------

// Up to seven texts split at '\n' from data[from..size), the window's
// defaults after them; false when one does not convert.
inline bool ParseTexts(const std::uint8_t* data, std::size_t from, std::size_t size,
                       CellParameters& p) {
  std::vector<std::string> texts;
  if (from < size) texts.emplace_back();
  for (std::size_t i = from; i < size && texts.size() <= kCellInputs.size(); ++i) {
    if (data[i] == '\n') {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  texts.resize(std::min(texts.size(), kCellInputs.size()));
  for (std::size_t i = texts.size(); i < kCellInputs.size(); ++i)
    texts.emplace_back(kCellInputs[i].defaultText);
  try {
    p = ParseCellParameters([&](std::size_t i) -> const std::string& { return texts[i]; });
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// Any seven texts that convert, with no cap on the photocurrent: the fast
// sweep ends (by its last voltage or by a fault, EScanStalled included)
// without falling back to the literal scan and within
// kFastSweepEvaluationBudget evaluations. Noise-dominated cells
// (IsNoiseDominated in sweep.h) are passed over: their search may take as
// long as the scan.
inline std::string CheckSweepBudget(const std::uint8_t* data, std::size_t size) {
  SeparatorScope scope('.');
  CellParameters p;
  if (!ParseTexts(data, 0, size, p)) return {};
  if (IsNoiseDominated(p)) return {};  // may take as long as the scan
  SweepStats stats;
  const std::string trace = SweepTrace(p, {.solver = SolverKind::Fast, .stats = &stats});
  const std::string cell = " for S " + Show(p.S) + " Jo " + Show(p.Jo) + " Jph " + Show(p.Jph) +
                           " Rs " + Show(p.Rs) + " Rsh " + Show(p.Rsh) + " n " + Show(p.n) + " T " +
                           Show(p.T);
  if (stats.fallbackVoltages != 0)
    return std::to_string(stats.fallbackVoltages) + " voltages fell back to the scan" + cell;
  if (stats.evaluations > kFastSweepEvaluationBudget)
    return "the fast sweep ran " + std::to_string(stats.evaluations) + " evaluations" + cell;
  return {};
}

// Byte 0 places the first trial current within 2·10^-4 A below the 0.01 A
// limit (Jph is chosen for it), so that the literal scan stays short; the
// rest are the texts of S, Jo, Jph (ignored), Rs, Rsh, n and T. Both solvers
// give the same trace, bit for bit.
inline std::string CheckSweepDifferential(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  SeparatorScope scope('.');
  CellParameters p;
  if (!ParseTexts(data, 1, size, p)) return {};
  if (!(p.S != 0) || !std::isfinite(p.S)) return {};
  p.Jph = (-0.02 + 2e-4 * (data[0] / 256.0)) / p.S;
  const std::string fast = SweepTrace(p, {.solver = SolverKind::Fast});
  const std::string scan = SweepTrace(p, {.solver = SolverKind::Scan});
  if (fast == scan) return {};
  std::size_t at = 0;
  while (at < fast.size() && at < scan.size() && fast[at] == scan[at]) ++at;
  const std::size_t line = fast.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line == std::string::npos ? 0 : line + 1;
  return "traces differ at " + Quote(fast.substr(from, 80)) + " / " + Quote(scan.substr(from, 80)) +
         " for S " + Show(p.S) + " Jo " + Show(p.Jo) + " Jph " + Show(p.Jph) + " Rs " + Show(p.Rs) +
         " Rsh " + Show(p.Rsh) + " n " + Show(p.n) + " T " + Show(p.T);
}

// ---------------------------------------------------------------------------
// ExactCurrent / ExactVoltage
// ---------------------------------------------------------------------------

// Outside the domain: EDomainError and nothing else. Inside: a finite value,
// or EDomainError only because the solution exceeds a double (or, where the
// platform computes in double-double, its range). A solution solves the
// model: the residual changes sign within the contract's allowance around
// it (see below).
inline std::string CheckExactSolution(const std::uint8_t* data, std::size_t size) {
  double v[8] = {};
  std::memcpy(v, data, std::min(size, sizeof v));
  const CellParameters p{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  const double arg = v[7];
  const bool givenI = size > 64 && (data[64] & 1) != 0;
  const auto positive = [](double x) { return std::isfinite(x) && x > 0; };
  const bool inside = positive(p.S) && positive(p.Jo) && positive(p.Jph) && std::isfinite(p.Rs) &&
                      p.Rs >= 0 && positive(p.Rsh) && positive(p.n) && positive(p.T) &&
                      std::isfinite(arg);
  const std::string cell = " for S " + Show(p.S) + " Jo " + Show(p.Jo) + " Jph " + Show(p.Jph) +
                           " Rs " + Show(p.Rs) + " Rsh " + Show(p.Rsh) + " n " + Show(p.n) + " T " +
                           Show(p.T) + (givenI ? " I " : " V ") + Show(arg);
  double out = 0;
  try {
    out = givenI ? ExactVoltage(p, arg) : ExactCurrent(p, arg);
  } catch (const EDomainError& e) {
    const std::string why = e.what();
    const bool range = why.rfind("the current at", 0) == 0 || why.rfind("the voltage at", 0) == 0 ||
                       why.rfind("these parameters lie beyond", 0) == 0;
    if (inside && !range) return "refused inside the domain (" + why + ")" + cell;
    return {};
  } catch (const std::exception& e) {
    return std::string("unexpected exception ") + e.what() + cell;
  }
  if (!inside) return "no exception outside the domain" + cell;
  if (!std::isfinite(out)) return "not finite: " + Show(out) + cell;

  const double V = givenI ? out : arg;
  const double I = givenI ? arg : out;
  const ExactResult keys = ComputeExactKeyPoints(p);
  if (!keys.points) return {};
  // The returned value is checked against the model's residual
  //   F(V, I) = S·Jo·expm1((V − I·Rs)/Vt) + (V − I·Rs)/Rsh − Jph·S − I,
  // which rises with V and falls with I, in long double (whose range holds
  // every term): moving the returned value by the contract's allowance
  // either way must change F's sign, up to the rounding noise of F itself.
  // (Near a sharp bend of the curve, as at the reverse saturation of a cell
  // with a tiny Vt, a value within the allowance of the true solution can
  // map back far from the start, because the curve's slope changes by many
  // orders of magnitude within an ulp of the current; the sign test is
  // unaffected by that.)
  using LD = long double;
  const auto ulp = [](double x) {
    return LD{std::nextafter(std::fabs(x), HUGE_VAL)} - LD{std::fabs(x)};
  };
  const LD vt = LD{p.n} * p.T * kBoltzmann / kElementaryCharge;
  const LD il = LD{p.Jph} * p.S;
  const LD i0 = LD{p.Jo} * p.S;
  // F at (v, i) and a bound on its rounding error.
  const auto residual = [&](LD v, LD i, LD& noise) {
    const LD vd = v - i * p.Rs;
    const LD em1 = std::expm1(vd / vt);
    const LD shunt = vd / p.Rsh;
    noise = std::ldexp(std::fabs(i0 * em1) + i0 + std::fabs(shunt) + il + std::fabs(i) +
                           std::fabs(i * p.Rs / p.Rsh),
                       -58);
    return ((i0 * em1 + shunt) - il) - i;
  };
  LD noiseLow = 0, noiseHigh = 0;
  if (givenI) {
    const LD dv = 4 * ulp(V) + std::ldexp(keys.points->Voc + p.Rs * std::fabs(LD{I}), -60);
    const LD low = residual(LD{V} - 4 * dv, I, noiseLow);
    const LD high = residual(LD{V} + 4 * dv, I, noiseHigh);
    if (!(low <= noiseLow && high >= -noiseHigh))
      return "residual keeps its sign around the voltage " + Show(V) + " at " + Show(I) + cell;
  } else {
    const LD di = 4 * ulp(I) + std::ldexp(il, -60);
    const LD low = residual(V, LD{I} - 4 * di, noiseLow);
    const LD high = residual(V, LD{I} + 4 * di, noiseHigh);
    if (!(low >= -noiseLow && high <= noiseHigh))
      return "residual keeps its sign around the current " + Show(I) + " at " + Show(V) + cell;
  }
  return {};
}

// FitCell on arbitrary points: a mask byte (bit q: parameter q held), then
// S, T and the five held values as doubles, then (V, I) pairs. Whatever the
// input: no exception, no NaN anywhere in the result, a reason exactly when
// the fit fails, and on success S, T and the held values as given, positive
// finite fitted values (Rs >= 0), non-negative standard errors and one
// residual per point.
inline std::string CheckFit(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return {};
  const unsigned mask = data[0];
  double head[7] = {};
  std::memcpy(head, data + 1, std::min(size - 1, sizeof head));
  FitKnown known{head[0], head[1], {}};
  for (std::size_t q = 0; q < kFitParameterCount; ++q)
    if (mask & (1u << q)) known.held[q] = head[2 + q];
  // The mask's upper bits: a module (36 in series, 3 in parallel) or a
  // layout outside the rule, which must fail as such.
  known.layout = {(mask & 32u) != 0 ? 36.0 : 1.0, (mask & 64u) != 0 ? 3.0 : 1.0};
  if ((mask & 128u) != 0) known.layout.Ns = 0.5;
  std::vector<MeasuredPoint> points;
  for (std::size_t at = 1 + sizeof head; at + 16 <= size; at += 16) {
    MeasuredPoint m;
    std::memcpy(&m.V, data + at, 8);
    std::memcpy(&m.I, data + at + 8, 8);
    points.push_back(m);
  }
  const std::string what = " for S " + Show(known.S) + " T " + Show(known.T) + " mask " +
                           std::to_string(mask) + ", " + std::to_string(points.size()) + " points";
  FitResult r;
  try {
    r = FitCell(points, known);
  } catch (const std::exception& e) {
    return std::string("exception ") + e.what() + what;
  }
  if (r.ok() != r.reason.empty()) return "reason and failure disagree: '" + r.reason + "'" + what;
  if ((mask & 128u) != 0 && r.failure != FitFailure::InvalidKnown)
    return "a layout outside the rule was not refused" + what;
  for (std::size_t q = 0; q < kFitParameterCount; ++q)
    if (std::isnan(r.cell.*kFitParameterMembers[q]) || std::isnan(r.standardError[q]))
      return "NaN in " + std::string(kFitParameterNames[q]) + what;
  for (const double x : r.residuals)
    if (std::isnan(x)) return "NaN residual" + what;
  if (std::isnan(r.rmsResidual) || std::isnan(r.maxResidual)) return "NaN residual figure" + what;
  if (!r.ok()) return {};
  if (r.cell.S != known.S || r.cell.T != known.T) return "S or T changed" + what;
  if (r.residuals.size() != points.size()) return "residuals for other points" + what;
  for (std::size_t q = 0; q < kFitParameterCount; ++q) {
    const double v = r.cell.*kFitParameterMembers[q];
    if (known.held[q] && v != *known.held[q]) return "held value changed" + what;
    const bool rs = q == static_cast<std::size_t>(FitParameter::Rs);
    if (!std::isfinite(v) || v < 0 || (v == 0 && !rs))
      return "fitted " + std::string(kFitParameterNames[q]) + " = " + Show(v) + what;
    if (!(r.standardError[q] >= 0)) return "negative standard error" + what;
  }
  // Success means a fit: an RMS within kPoorFitFactor of the noise the
  // residuals show (their second differences along V), or a poor_fit
  // warning that says otherwise.
  if (!(r.noiseEstimate > 0)) return "noise estimate " + Show(r.noiseEstimate) + what;
  std::vector<std::pair<double, double>> byV;
  double largest = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    byV.emplace_back(points[i].V, r.residuals[i]);
    largest = std::max(largest, std::abs(r.residuals[i]));
  }
  std::stable_sort(byV.begin(), byV.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Each residual in units of the largest before the differences: residuals
  // near the largest double would overflow in them.
  double sum = 0;
  for (std::size_t k = 1; k + 1 < byV.size() && largest > 0; ++k) {
    const double d = byV[k + 1].second / largest - 2 * (byV[k].second / largest) +
                     byV[k - 1].second / largest;
    sum += d * d;
  }
  const double noise = largest * std::sqrt(sum / (6.0 * static_cast<double>(byV.size() - 2)));
  if (r.noiseEstimate < (1 - 1e-9) * noise)
    return "noise estimate " + Show(r.noiseEstimate) + " below the residuals' " + Show(noise) +
           what;
  const bool poor = std::any_of(r.warnings.begin(), r.warnings.end(), [](const FitWarning& w) {
    return w.code == FitWarningCode::PoorFit;
  });
  if (!poor && !(r.rmsResidual <= kPoorFitFactor * r.noiseEstimate * (1 + 1e-9)))
    return "RMS " + Show(r.rmsResidual) + " above " + Show(kPoorFitFactor) + " × the noise " +
           Show(r.noiseEstimate) + " without a poor_fit warning" + what;
  return {};
}

// Prints a violation and aborts, so that libFuzzer saves the input.
inline int Verdict(const char* target, const std::string& violation) {
  if (violation.empty()) return 0;
  std::fprintf(stderr, "%s: %s\n", target, violation.c_str());
  std::abort();
}

// A file is a curve or one EMeasuredData: finite points, as many as the
// report says, on the lines it names; read as-is the same voltages and
// currents of the same size.
inline std::string CheckMeasuredCurve(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return {};
  ReadCurveOptions options;
  constexpr CurveSign kSigns[] = {CurveSign::Auto, CurveSign::AsIs, CurveSign::Flip,
                                  CurveSign::Auto};
  options.sign = kSigns[data[0] & 3];
  if (data[0] & 4) {
    options.currentDensity = true;
    options.S = 0.5;
  }
  if (data[0] & 8) {
    options.voltageColumn = "2";
    options.currentColumn = "1";
  }
  if (data[0] & 16) options.sigmaColumn = "3";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  CurveReading reading;
  try {
    reading = ReadCurve(text, options);
  } catch (const EMeasuredData& e) {
    if (e.line() == 0 || e.detail().empty()) return "an error without its line or reason";
    return {};
  } catch (const std::exception& e) {
    return std::string("exception ") + e.what();
  }
  const ReaderReport& r = reading.report;
  if (r.points != reading.points.size()) return "the report counts other points";
  if (r.points == 0 || r.firstLine == 0 || r.firstLine > r.lastLine) return "no data lines";
  if (r.voltageColumn == 0 || r.currentColumn == 0 || r.voltageColumn == r.currentColumn)
    return "columns " + std::to_string(r.voltageColumn) + "," + std::to_string(r.currentColumn);
  for (const MeasuredPoint& p : reading.points)
    if (!std::isfinite(p.V) || !std::isfinite(p.I)) return "a point not finite";
  if (reading.lines.size() != r.points ||
      !std::is_sorted(reading.lines.begin(), reading.lines.end()) ||
      reading.lines.front() != r.firstLine || reading.lines.back() != r.lastLine)
    return "the points' lines disagree with the report";
  if (reading.sigma.size() != (options.sigmaColumn.empty() ? 0 : r.points))
    return "sigma for " + std::to_string(reading.sigma.size()) + " of the points";
  for (double s : reading.sigma)
    if (!(s > 0 && std::isfinite(s))) return "a sigma not positive and finite";
  if (r.signFlipped !=
      (options.sign == CurveSign::Flip ||
       (options.sign == CurveSign::Auto && r.signReason.find("fell") != std::string::npos)))
    return "the sign and its reason disagree";
  ReadCurveOptions asIs = options;
  asIs.sign = CurveSign::AsIs;
  std::vector<MeasuredPoint> plain;
  try {
    plain = ReadCurve(text, asIs).points;
  } catch (const std::exception& e) {
    return std::string("read, but not as-is: ") + e.what();
  }
  if (plain.size() != reading.points.size()) return "as-is read other points";
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const double I = r.signFlipped ? -plain[k].I : plain[k].I;
    if (plain[k].V != reading.points[k].V || I != reading.points[k].I)
      return "as-is read point " + std::to_string(k) + " otherwise";
  }
  return {};
}

}  // namespace orvane::fuzz

// The arithmetic of the number text conversions, written once for any type
// that behaves as the x87 80-bit extended format.
//
// Both conversions are defined by a sequence of extended operations, each
// rounded once to a 64-bit significand (to nearest, ties to even), and the
// digits and doubles they produce follow from exactly those roundings. Two
// types provide that arithmetic:
//   - Extended80 (extended80.h), integer arithmetic only: the same bits on
//     every platform;
//   - HardwareExtended, the x87 unit through long double, correct only where
//     long double is the x87 format (x86 and x86-64 with GCC or Clang).
// ProductionExtended picks the hardware where it is the x87 format and the
// software type everywhere else; both are built and compared on x86-64.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "orvane/exceptions.h"
#include "text/extended80.h"
#include "text/pow10_tables.h"

namespace orvane::number_text {

// long double through the x87 unit. Every operation below is one x87
// instruction with one rounding to the 64-bit precision in force.
class HardwareExtended {
 public:
  HardwareExtended() = default;
  static HardwareExtended FromScaled(std::uint64_t significand, int exponent) {
    return HardwareExtended(std::ldexp(static_cast<long double>(significand), exponent));
  }
  static HardwareExtended FromUnsigned(std::uint64_t n) {
    return HardwareExtended(static_cast<long double>(n));
  }
  static HardwareExtended FromDouble(double d) { return HardwareExtended(d); }

  bool IsInf() const { return std::isinf(v_); }
  int BinaryExponent() const { return std::ilogb(v_); }
  HardwareExtended RoundToInteger() const { return HardwareExtended(std::rintl(v_)); }
  std::uint64_t ToUnsigned() const { return static_cast<std::uint64_t>(v_); }
  double ToDouble() const { return static_cast<double>(v_); }
  long double Value() const { return v_; }

  HardwareExtended operator-() const { return HardwareExtended(-v_); }
  friend HardwareExtended operator+(HardwareExtended a, HardwareExtended b) {
    return HardwareExtended(a.v_ + b.v_);
  }
  friend HardwareExtended operator*(HardwareExtended a, HardwareExtended b) {
    return HardwareExtended(a.v_ * b.v_);
  }
  friend HardwareExtended operator/(HardwareExtended a, HardwareExtended b) {
    return HardwareExtended(a.v_ / b.v_);
  }
  friend bool operator>=(HardwareExtended a, HardwareExtended b) { return a.v_ >= b.v_; }

 private:
  explicit HardwareExtended(long double v) : v_(v) {}
  long double v_ = 0.0L;
};

inline constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                         std::numeric_limits<long double>::max_exponent == 16384;

using ProductionExtended = std::conditional_t<kLongDoubleIsX87, HardwareExtended, Extended80>;

// The three power-of-ten tables in the arithmetic type, built once.
template <class Ext>
struct PowerTables {
  template <std::size_t N>
  static std::array<Ext, N> Build(const pow10::Entry (&entries)[N]) {
    std::array<Ext, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      out[i] = Ext::FromScaled(entries[i].significand, entries[i].exponent);
    }
    return out;
  }
  static const PowerTables& Get() {
    static const PowerTables tables{Build(pow10::kSmall), Build(pow10::kMiddle),
                                    Build(pow10::kLarge)};
    return tables;
  }
  std::array<Ext, 32> small;
  std::array<Ext, 15> middle;
  std::array<Ext, 9> large;
};

// Scaling by 10^n with |n| below this bound uses the three tables; the most
// negative scalings underflow to zero.
inline constexpr std::int64_t kScaleLimit = 5120;

// x · 10^n for x >= 0 and n < kScaleLimit, through the power-of-ten tables:
// the factor 10^(m mod 32), then 10^(32·((m div 32) mod 16)), then
// 10^(512·(m div 512)) for m = |n|, each multiplied in (n > 0) or divided out
// (n < 0) with one rounding to extended per step. n <= -kScaleLimit gives 0.
// A finite x may overflow to +infinity; the caller classifies the result.
template <class Ext>
Ext ScaleByPowerOfTen(Ext x, std::int64_t n) {
  if (n == 0) return x;
  if (n <= -kScaleLimit) return Ext{};
  const PowerTables<Ext>& t = PowerTables<Ext>::Get();
  const auto m = static_cast<std::uint32_t>(n < 0 ? -n : n);
  const Ext small = t.small[m % 32];
  const std::uint32_t j = (m / 32) % 16;
  const std::uint32_t i = m / 512;
  if (n > 0) {
    x = x * small;
    if (j != 0) x = x * t.middle[j - 1];
    if (i != 0) x = x * t.large[i - 1];
  } else {
    x = x / small;
    if (j != 0) x = x / t.middle[j - 1];
    if (i != 0) x = x / t.large[i - 1];
  }
  return x;
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The exponent stops taking digits once it reaches this value.
inline constexpr int kExponentStop = 500;

// The complete text of an input field as a double, with `separator` as the
// decimal separator (the grammar and the errors of ParseInput).
template <class Ext>
double ParseText(std::string_view text, char separator) {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  const auto invalid = [text]() { return MakeConvertError(text); };

  while (pos < size && text[pos] == ' ') ++pos;

  bool negative = false;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  // Digits before and after the separator build one accumulator, a·10 + d,
  // each operation rounded to extended. The operands are finite, so an
  // infinite result means the value left the extended range: not a number.
  const Ext ten = Ext::FromUnsigned(10);
  Ext a{};
  bool tookMantissa = false;
  const auto takeDigits = [&]() -> std::int64_t {
    std::int64_t count = 0;
    while (pos < size && IsDigit(text[pos])) {
      const Ext scaled = a * ten;
      if (scaled.IsInf()) throw invalid();
      a = scaled + Ext::FromUnsigned(static_cast<std::uint64_t>(text[pos] - '0'));
      if (a.IsInf()) throw invalid();
      ++pos;
      ++count;
    }
    return count;
  };
  if (takeDigits() > 0) tookMantissa = true;
  std::int64_t fractionDigits = 0;
  if (pos < size && text[pos] == separator) {
    ++pos;
    tookMantissa = true;
    fractionDigits = takeDigits();
  }
  if (!tookMantissa) throw invalid();

  std::int64_t exponent = 0;
  if (pos < size && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
      negativeExponent = text[pos] == '-';
      ++pos;
    }
    // Reading stops at 500 or more; a digit left over is found below as an
    // unexpected character.
    while (pos < size && IsDigit(text[pos]) && exponent < kExponentStop) {
      exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    if (negativeExponent) exponent = -exponent;
  }

  while (pos < size && text[pos] == ' ') ++pos;
  if (pos != size) throw invalid();

  // The exponent is at most 4999 and the fraction count is not negative, so
  // the scaling never exceeds the tables' range upward. A finite accumulator
  // scaled by finite non-zero factors becomes infinite only by overflowing.
  Ext value = ScaleByPowerOfTen(a, exponent - fractionDigits);
  if (value.IsInf()) throw invalid();
  if (negative) value = -value;

  // One more rounding, to double. An infinity from a finite extended value
  // is beyond the double range; values below it become subnormal or zero.
  const double result = value.ToDouble();
  if (std::isinf(result)) throw EOverflow();
  return result;
}

inline constexpr int kDigits = 18;         // significant digits of the decimal form
inline constexpr int kDecimals = 6;        // decimal places of "#0.######"
inline constexpr int kGeneralDigits = 15;  // significant digits of the "E" form

// A finite non-zero magnitude as 0.d1d2… × 10^exponent, with digits as
// characters '0'..'9'.
struct DecimalForm {
  std::string digits;
  int exponent = 0;
};

// The 18-digit decimal form of |v| for a finite v other than zero.
template <class Ext>
DecimalForm EighteenDigits(double v) {
  const Ext magnitude = Ext::FromDouble(std::fabs(v));
  // The true binary exponent, also for subnormal doubles (normal in extended).
  const int b = magnitude.BinaryExponent();
  // ⌊b·log10(2)⌋ + 1 with log10(2) ≈ 19728/2^16; the right shift of a
  // negative number floors (arithmetic shift, defined since C++20).
  int e = ((b * 19728) >> 16) + 1;
  Ext scaled = ScaleByPowerOfTen(magnitude, kDigits - e).RoundToInteger();
  const Ext limit = PowerTables<Ext>::Get().small[kDigits];  // 10^18, exact
  if (scaled >= limit) {
    scaled = (scaled / Ext::FromUnsigned(10)).RoundToInteger();
    ++e;
  }
  // The integer is below 2^64 and exact in extended; 18 digits with leading
  // zeros kept.
  std::uint64_t n = scaled.ToUnsigned();
  DecimalForm form{std::string(kDigits, '0'), e};
  for (int i = kDigits - 1; i >= 0 && n != 0; --i) {
    form.digits[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return form;
}

// Keeps `keep` digits, rounding half up on the first dropped digit with the
// carry moving left; drops trailing zeros. An empty digit string is zero.
void RoundDigits(DecimalForm& form, int keep);

// The text of a double by the pattern "#0.######" (FormatResult), with
// `separator` as the decimal separator.
template <class Ext>
std::string FormatValue(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";

  const std::string sign = std::signbit(value) ? "-" : "";

  DecimalForm form = EighteenDigits<Ext>(value);
  RoundDigits(form, form.exponent + kDecimals);
  if (form.digits.empty()) return "0";

  if (form.exponent > kDigits) {
    // Magnitude 10^18 or more: general form with 15 significant digits.
    DecimalForm general = EighteenDigits<Ext>(value);
    RoundDigits(general, kGeneralDigits);
    std::string text = sign + general.digits.front();
    if (general.digits.size() > 1) text += separator + general.digits.substr(1);
    return text + "E" + std::to_string(general.exponent - 1);
  }

  const std::string& d = form.digits;
  const int e = form.exponent;
  std::string text = sign;
  std::size_t rest = 0;  // first digit after the integer part
  if (e <= 0) {
    text += '0';
  } else {
    for (int i = 0; i < e; ++i) text += i < static_cast<int>(d.size()) ? d[i] : '0';
    rest = static_cast<std::size_t>(e);
  }
  if (rest < d.size()) {
    text += separator;
    if (e < 0) text.append(static_cast<std::size_t>(-e), '0');
    text.append(d, rest);
  }
  return text;
}

}  // namespace orvane::number_text

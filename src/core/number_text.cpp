// Field text <-> double in x87 80-bit extended arithmetic.
//
// Both conversions do their work in `long double`, which on this platform is
// the x87 extended format: every multiplication, division and addition below
// rounds once to a 64-bit significand (to nearest, ties to even), and the
// digits and doubles they produce follow from exactly that sequence of
// roundings. A different long double (a 53-bit alias or binary128) would give
// different answers, so the build refuses it.
#include "orvane/number_text.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "orvane/exceptions.h"
#include "pow10_tables.h"

namespace orvane {

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "number text conversion needs long double to be the x87 80-bit extended format");

namespace {

// Scaling by 10^n with |n| below this bound uses the three tables; the most
// negative scalings underflow to zero.
constexpr std::int64_t kScaleLimit = 5120;

// x · 10^n for x >= 0 and n < kScaleLimit, through the power-of-ten tables:
// the factor 10^(m mod 32), then 10^(32·((m div 32) mod 16)), then
// 10^(512·(m div 512)) for m = |n|, each multiplied in (n > 0) or divided out
// (n < 0) with one rounding to extended per step. n <= -kScaleLimit gives 0.
// A finite x may overflow to +infinity; the caller classifies the result.
long double ScaleByPowerOfTen(long double x, std::int64_t n) {
  if (n == 0) return x;
  if (n <= -kScaleLimit) return 0.0L;
  const auto m = static_cast<std::uint32_t>(n < 0 ? -n : n);
  const long double small = pow10::kSmall[m % 32];
  const std::uint32_t j = (m / 32) % 16;
  const std::uint32_t i = m / 512;
  if (n > 0) {
    x = x * small;
    if (j != 0) x = x * pow10::kMiddle[j - 1];
    if (i != 0) x = x * pow10::kLarge[i - 1];
  } else {
    x = x / small;
    if (j != 0) x = x / pow10::kMiddle[j - 1];
    if (i != 0) x = x / pow10::kLarge[i - 1];
  }
  return x;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The exponent stops taking digits once it reaches this value.
constexpr int kExponentStop = 500;

}  // namespace

double ParseInput(std::string_view text) {
  const char separator = DecimalSeparator();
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
  long double a = 0.0L;
  bool tookMantissa = false;
  const auto takeDigits = [&]() -> std::int64_t {
    std::int64_t count = 0;
    while (pos < size && IsDigit(text[pos])) {
      const long double scaled = a * 10.0L;
      if (std::isinf(scaled)) throw invalid();
      a = scaled + static_cast<long double>(text[pos] - '0');
      if (std::isinf(a)) throw invalid();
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
  long double value = ScaleByPowerOfTen(a, exponent - fractionDigits);
  if (std::isinf(value)) throw invalid();
  if (negative) value = -value;

  // One more rounding, to double. An infinity from a finite extended value
  // is beyond the double range; values below it become subnormal or zero.
  const double result = static_cast<double>(value);
  if (std::isinf(result)) throw EOverflow();
  return result;
}

namespace {

constexpr int kDigits = 18;         // significant digits of the decimal form
constexpr int kDecimals = 6;        // decimal places of "#0.######"
constexpr int kGeneralDigits = 15;  // significant digits of the "E" form

// A finite non-zero magnitude as 0.d1d2… × 10^exponent, with digits as
// characters '0'..'9'.
struct DecimalForm {
  std::string digits;
  int exponent = 0;
};

// The 18-digit decimal form of |v| for a finite v other than zero.
DecimalForm EighteenDigits(double v) {
  const long double magnitude = std::fabs(static_cast<long double>(v));
  // The true binary exponent, also for subnormal doubles (normal in extended).
  const int b = std::ilogb(magnitude);
  // ⌊b·log10(2)⌋ + 1 with log10(2) ≈ 19728/2^16; the right shift of a
  // negative number floors (arithmetic shift, defined since C++20).
  int e = ((b * 19728) >> 16) + 1;
  long double scaled = std::rintl(ScaleByPowerOfTen(magnitude, kDigits - e));
  const long double limit = pow10::kSmall[kDigits];  // 10^18, exact
  if (scaled >= limit) {
    scaled = std::rintl(scaled / 10.0L);
    ++e;
  }
  // The integer is below 2^64 and exact in extended; 18 digits with leading
  // zeros kept.
  auto n = static_cast<std::uint64_t>(scaled);
  DecimalForm form{std::string(kDigits, '0'), e};
  for (int i = kDigits - 1; i >= 0 && n != 0; --i) {
    form.digits[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return form;
}

// Keeps `keep` digits, rounding half up on the first dropped digit with the
// carry moving left; drops trailing zeros. An empty digit string is zero.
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

}  // namespace

std::string FormatResult(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";

  const char separator = DecimalSeparator();
  const std::string sign = std::signbit(value) ? "-" : "";

  DecimalForm form = EighteenDigits(value);
  RoundDigits(form, form.exponent + kDecimals);
  if (form.digits.empty()) return "0";

  if (form.exponent > kDigits) {
    // Magnitude 10^18 or more: general form with 15 significant digits.
    DecimalForm general = EighteenDigits(value);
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

}  // namespace orvane

/*
 * Checks the conversions between number text and doubles: reading a field with ParseInput, writing
 * a result or a text that reads back, and looking up a locale's decimal point. The parse tables go
 * through Parse, which turns an exception into a plain outcome, and ExpectCases, which compares
 * outcome and bits with each row. The decimal separator is shared state that the conversions read,
 * so tests that change it rely on the fixture or a scope object to contain the change. Tests that
 * switch the C locale collect their texts first, put "C" back and then compare.
 */
#include "orvane/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>

#include "orvane/exceptions.h"
#include "support/random.h"
#include "support/separator_scope.h"
#include "text/shortest_text.h"

namespace orvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Bit patterns, so that 0 and -0 differ and every ulp counts.
std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// Runs every test of this file with a known separator and restores "." after.
class NumberText : public ::testing::Test {
 protected:
  // The separator is set before the body too, so a test does not depend on what ran earlier in the
  // same process.
  void SetUp() override { SetDecimalSeparator('.'); }
  // GoogleTest runs TearDown even when an ASSERT leaves the body early, so a comma set by a
  // failing test does not reach the next one.
  void TearDown() override { SetDecimalSeparator('.'); }
};

// kConvertError stands for EConvertError and kOverflow for EOverflow. ParseInput reports the two
// failures as different types, and the range cases depend on telling them apart.
enum class Kind { kValue, kConvertError, kOverflow };

// One row of a parse table. The reason plays no part in the comparison; it is printed with a
// failure to say which rule the row stands for.
struct ParseCase {
  // A view carries its own length, which the row with an embedded NUL needs: as a C string, "1\0"
  // would end after the 1 and be a valid number.
  std::string_view text;
  Kind kind;
  double value;  // the value delivered; +0 when the text is rejected
  const char* reason;
};

// What ParseInput did with a text, for one readable comparison.
struct ParseOutcome {
  // The defaults are what remains of a rejected text: ParseInput throws before value is assigned,
  // so it stays +0. A row that expects an error must therefore hold 0 and not -0.0, because
  // ExpectCases compares the bits for those rows too.
  Kind kind = Kind::kValue;
  double value = 0;
  std::string message;
};

// Catches just the two exception types that have a Kind. Anything else leaves this function and
// fails the test as an unexpected exception.
ParseOutcome Parse(std::string_view text) {
  ParseOutcome o;
  try {
    o.value = ParseInput(text);
  } catch (const EConvertError& e) {
    o.kind = Kind::kConvertError;
    o.message = e.Message();
  } catch (const EOverflow& e) {
    o.kind = Kind::kOverflow;
    o.message = e.Message();
  }
  return o;
}

// Takes a half-open range of rows, so tables of different lengths share one loop.
void ExpectCases(const ParseCase* begin, const ParseCase* end) {
  for (const ParseCase* c = begin; c != end; ++c) {
    // The trace lives for one pass of the loop and adds the text and the reason to a failure
    // below, which would otherwise show just the numbers.
    SCOPED_TRACE(::testing::Message() << "text \"" << c->text << "\": " << c->reason);
    const ParseOutcome o = Parse(c->text);
    // A wrong kind ends the function, and the remaining rows go unchecked, since the value means
    // nothing then. A wrong value alone lets the loop continue. The casts let a failure print the
    // enumerators as integers.
    ASSERT_EQ(static_cast<int>(o.kind), static_cast<int>(c->kind));
    // The comparison is on bits, so a row fails on a difference of one ulp or on the sign of zero.
    // Hexfloat then shows both values without rounding.
    EXPECT_EQ(Bits(o.value), Bits(c->value)) << std::hexfloat << o.value << " vs " << c->value;
  }
}

// The rows describe this shape: spaces, a sign, digits with at most one separator, an exponent,
// spaces. The mantissa needs a digit or the separator, so "." and ".e5" read as 0, while "+" and
// "e5" are refused. The exponent may lack digits once its letter is there: "1e-" is 1·10^0. Spaces
// are skipped at the two ends and nowhere else.
constexpr ParseCase kGrammarCases[] = {
    {"  1.5   ", Kind::kValue, 1.5, "spaces around the number are skipped"},
    {"\t1.5", Kind::kConvertError, 0, "a tab is not skipped"},
    {"1.5\t", Kind::kConvertError, 0, "nor is a trailing tab"},
    {"+1.5", Kind::kValue, 1.5, "explicit plus"},
    {"-1.5", Kind::kValue, -1.5, "minus"},
    {"- 1.5", Kind::kConvertError, 0, "no space after the sign"},
    {"1.", Kind::kValue, 1, "separator without fraction digits"},
    {".5", Kind::kValue, 0.5, "fraction without integer digits"},
    {".", Kind::kValue, 0, "the separator alone is zero"},
    {"-.", Kind::kValue, -0.0, "negated zero stays negative"},
    {"-0", Kind::kValue, -0.0, "negated zero stays negative"},
    {"+", Kind::kConvertError, 0, "a sign alone is no number"},
    {"-", Kind::kConvertError, 0, "a sign alone is no number"},
    {"", Kind::kConvertError, 0, "empty field"},
    {"   ", Kind::kConvertError, 0, "all-space field"},
    {"1e", Kind::kValue, 1, "exponent without digits is 0"},
    {"1e+", Kind::kValue, 1, "signed exponent without digits is 0"},
    {"1e-", Kind::kValue, 1, "signed exponent without digits is 0"},
    {"1E5", Kind::kValue, 100000, "upper-case exponent letter"},
    {"1e+05", Kind::kValue, 100000, "leading zeros of the exponent are free"},
    {"1e0000000000005", Kind::kValue, 100000, "many leading zeros do not reach the stop"},
    {"2.5e-3 ", Kind::kValue, 0.0025, "negative exponent, trailing space"},
    {".e5", Kind::kValue, 0, "separator alone as mantissa"},
    {"e5", Kind::kConvertError, 0, "an exponent needs a mantissa"},
    {"1 e5", Kind::kConvertError, 0, "no space before the exponent"},
    {"1e 5", Kind::kConvertError, 0, "no space inside the exponent"},
    {"1,000", Kind::kConvertError, 0, "no grouping character"},
    {"1 000", Kind::kConvertError, 0, "no inner space"},
    {"1.5.2", Kind::kConvertError, 0, "a second separator"},
    {"1e5.5", Kind::kConvertError, 0, "no fractional exponent"},
    {"INF", Kind::kConvertError, 0, "no infinity"},
    {"NAN", Kind::kConvertError, 0, "no NaN"},
    {"0x10", Kind::kConvertError, 0, "no hexadecimal"},
    {"\xef\xbc\x91", Kind::kConvertError, 0, "full-width digit one"},
    {"1\xef\xbc\x90", Kind::kConvertError, 0, "full-width digit zero after a digit"},
    {std::string_view("1\0", 2), Kind::kConvertError, 0, "an embedded NUL is a character"},
};

TEST_F(NumberText, ParseGrammar) {
  ExpectCases(std::begin(kGrammarCases), std::end(kGrammarCases));
}

// Two limits apply in turn. 1.2e4932 exceeds the largest extended value, about 1.19e4932, and is a
// convert error; 1e400 fits in extended but not in double, and is an overflow. Exponent digits are
// taken while the number so far is below 500: "1e5000" stops at 500 with a 0 left over, whereas
// "1e4999" passes 499 and reads 4999. Too small a value is no error but a zero with the sign of
// the text.
constexpr ParseCase kRangeCases[] = {
    {"1e0500", Kind::kOverflow, 0, "exponent read as 500, beyond the double range"},
    {"1e400", Kind::kOverflow, 0, "beyond double, within extended"},
    {"1e4932", Kind::kOverflow, 0, "just within the extended range"},
    {"-1e400", Kind::kOverflow, 0, "overflow has no sign"},
    {"1.7976931348623158e308", Kind::kValue, DBL_MAX, "below the midpoint to 2^1024"},
    {"1.7976931348623159e308", Kind::kOverflow, 0, "above the midpoint to 2^1024"},
    {"1.2e4932", Kind::kConvertError, 0, "the scaling leaves the extended range"},
    {"1e4933", Kind::kConvertError, 0, "the scaling leaves the extended range"},
    {"1e5000", Kind::kConvertError, 0, "exponent stops at 500; the last 0 is left over"},
    {"1e-5000", Kind::kConvertError, 0, "the same for a negative exponent"},
    {"1e4999", Kind::kConvertError, 0, "499 takes one more digit: 10^4999 is beyond extended"},
    {"1e-400", Kind::kValue, 0, "below the double range"},
    {"1e-4999", Kind::kValue, 0, "below the extended range"},
    {"-1e-400", Kind::kValue, -0.0, "underflow keeps the sign"},
    {"1e-320", Kind::kValue, 0x0.00000000007e8p-1022, "subnormal double nearest to 1e-320"},
    {"4.9406564584124654e-324", Kind::kValue, 0x1p-1074, "the smallest subnormal"},
    {"2.4703282292062328e-324", Kind::kValue, 0x1p-1074, "just above half the smallest"},
    {"2.4703282292062327e-324", Kind::kValue, 0, "just below half the smallest"},
    {"2.2250738585072011e-308", Kind::kValue, 0x0.fffffffffffffp-1022, "largest subnormal"},
    {"2.2250738585072014e-308", Kind::kValue, 0x1p-1022, "smallest normal"},
};

TEST_F(NumberText, ParseRangeEnds) {
  ExpectCases(std::begin(kRangeCases), std::end(kRangeCases));
}

// The value comes from an extended accumulator, an extended scaling and a
// final rounding to double, so it is not always the nearest double. The
// expected values were derived with exact rational arithmetic modelling each
// rounding to a 64-bit significand.
constexpr ParseCase kRoundingCases[] = {
    {"0.5", Kind::kValue, 0.5, "default text, nearest double"},
    {"1e-13", Kind::kValue, 1e-13, "default text, nearest double"},
    {"0.01", Kind::kValue, 0.01, "default text, nearest double"},
    {"10", Kind::kValue, 10, "default text"},
    {"50000", Kind::kValue, 50000, "default text"},
    {"1", Kind::kValue, 1, "default text"},
    {"300", Kind::kValue, 300, "default text"},
    {"9.82e-6", Kind::kValue, 9.820000000000001e-06, "one ulp above the nearest double"},
    {"9007199254740993", Kind::kValue, 0x1p53, "exact in extended, halfway: ties to even, down"},
    {"9007199254740995", Kind::kValue, 0x1.0000000000002p53, "halfway: ties to even, up"},
    {"1.00000000000000011102230246251565404236316680908203125", Kind::kValue, 0x1.0000000000001p+0,
     "exactly 1 + 2^-53, but the extended quotient lies above it"},
    {"123456789012345678901234567890", Kind::kValue, 0x1.8ee90ff6c373ep+96,
     "30 digits, accumulator rounds from the 20th digit on"},
    {"0.123456789012345678901234567890", Kind::kValue, 0x1.f9add3746f65fp-4,
     "30 fraction digits, divided by the rounded 10^30"},
    {"999999999999999999999999999999", Kind::kValue, 1e30, "30 nines"},
    {"0.822359852353412136224464311436e-5", Kind::kValue, 0x1.13f02c65c7736p-17,
     "30 digits; strtod would give 8.22359852353412e-06"},
    {"0.578972791811260294032659423719e-5", Kind::kValue, 0x1.848ac4aba5a9ap-18,
     "30 digits; strtod would give 5.7897279181126025e-06"},
    {"1e23", Kind::kValue, 1e23, "exact 10^23 rounded once"},
    {"1e308", Kind::kValue, 1e308, "middle and small factors"},
    {"6.9e-144", Kind::kValue, 0x1.58a41b31c9a9bp-476, "divides by 10^16, then by 10^128"},
    {"7e289", Kind::kValue, 0x1.cbb547777a285p+962, "multiplies by 10^1, then by 10^288"},
};

// Where the two roundings miss the nearest double, the table must spell out the expected result,
// because the compiler would round the same literal correctly. The tie rows can be checked by
// hand: 9007199254740993 is 2^53 + 1, midway between 2^53 and 2^53 + 2, and goes to the even 2^53;
// 2^53 + 3 goes up to 2^53 + 4.
TEST_F(NumberText, ParseRoundsThroughExtended) {
  ExpectCases(std::begin(kRoundingCases), std::end(kRoundingCases));
}

// The length of a text is no limit in itself; what counts is whether the digits, read as one
// integer, fit in extended. The power of ten applied afterwards is the exponent less the number of
// fraction digits: 549 zeros and a 1 make 550 digits, so e320 leaves 320 - 550 = -230.
TEST_F(NumberText, ParseNoDigitLimitShortOfTheExtendedRange) {
  // 10^4931 is within the extended range (beyond double); 10^4933 leaves it
  // while the accumulator is still being built.
  EXPECT_EQ(Parse("1" + std::string(4931, '0')).kind, Kind::kOverflow);
  // Nothing is left to scale here, yet the result is a convert error and not an overflow, because
  // the extended range is left before any rounding to double.
  EXPECT_EQ(Parse("1" + std::string(4933, '0')).kind, Kind::kConvertError);
  // Fraction digits accumulate too: 0.5 followed by 4000 zeros is 5·10^4000
  // scaled back down, but with 4940 zeros the accumulator overflows first.
  EXPECT_EQ(Parse("0.5" + std::string(4000, '0')).value, 0.5);
  // The value is 0.5, but the digits form 5·10^4940 before the division, so the text is refused.
  EXPECT_EQ(Parse("0.5" + std::string(4940, '0')).kind, Kind::kConvertError);
  // Leading zeros keep the accumulator at 0 and only count as fraction digits.
  EXPECT_EQ(Parse("0." + std::string(549, '0') + "1e320").value, 1e-230);
  // A scaling by 10^-5120 or beyond is zero without dividing.
  EXPECT_EQ(Bits(Parse("0." + std::string(5200, '0') + "1e70").value), Bits(0.0));
  // There are 5201 fraction digits, so the power is 70 - 5201 = -5131, past the limit of -5120.
  // The zero delivered without a division must still take the minus sign.
  EXPECT_EQ(Bits(Parse("-0." + std::string(5200, '0') + "1e70").value), Bits(-0.0));
}

// The message quotes the field as typed, with the outer spaces the parser skips and with tabs,
// followed by fixed Japanese words saying that it is not a floating-point number. The 1.2e4932 row
// shows that leaving the extended range gives the same message as bad grammar.
TEST_F(NumberText, ConvertErrorQuotesTheTextExactly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abc", "'abc' は浮動小数点数ではありません"},
      {"", "'' は浮動小数点数ではありません"},
      {" ", "' ' は浮動小数点数ではありません"},
      {" 1,5 ", "' 1,5 ' は浮動小数点数ではありません"},
      {"1.5\t", "'1.5\t' は浮動小数点数ではありません"},
      {"1.2e4932", "'1.2e4932' は浮動小数点数ではありません"},
  };
  for (const auto& [text, message] : cases) {
    const ParseOutcome o = Parse(text);
    EXPECT_EQ(o.kind, Kind::kConvertError) << text;
    EXPECT_EQ(o.message, message);
  }
  // Parse keeps just the message, so the class name needs a direct call. Catching by the base
  // class also checks that EConvertError derives from Exception.
  try {
    ParseInput("x");
    // Reached if ParseInput returns. FAIL leaves the test by a return and not a throw, so the
    // handler below does not run.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "EConvertError");
  }
}

// Unlike the convert error, this message does not quote the text. The handler takes EMathError, so
// the test also needs EOverflow to stay derived from it.
TEST_F(NumberText, OverflowCarriesItsFixedMessage) {
  try {
    ParseInput("1e400");
    FAIL() << "no exception";
  } catch (const EMathError& e) {
    EXPECT_EQ(e.ClassName(), "EOverflow");
    EXPECT_EQ(e.Message(), "浮動小数点数のオーバーフロー");
  }
}

// The setting replaces the point and does not add a second separator: "0.5" is refused once the
// comma is set. In " -2,5e1 " the digits 25 with one fraction digit and exponent 1 give 25·10^0.
TEST_F(NumberText, CommaSeparator) {
  SetDecimalSeparator(',');
  const ParseCase cases[] = {
      {"0,5", Kind::kValue, 0.5, "comma is the separator"},
      {" -2,5e1 ", Kind::kValue, -25, "with sign, exponent and spaces"},
      {",", Kind::kValue, 0, "the separator alone"},
      {"0.5", Kind::kConvertError, 0, "the default text with a point is invalid"},
      {"1,000.5", Kind::kConvertError, 0, "a point after the comma"},
      {"50000", Kind::kValue, 50000, "integers need no separator"},
  };
  ExpectCases(std::begin(cases), std::end(cases));
}

struct FormatCase {
  double value;
  std::string_view text;
};

std::string Format(double value) {
  volatile double v = value;  // a run-time value, as the calculation hands it over
  return FormatResult(v);
}

// The value is first cut to 18 significant digits, then to six decimals with halves away from
// zero. For 28.4835265 the first step yields exactly ...5265, which the second takes up to ...527,
// although the stored double lies below the half. With 13 integer digits only five decimals
// remain, as in 1234567890123.45605. From 1e18 on, 15 digits are kept, and 9.999999999999999e20
// carries to 1E21. A negative value that rounds to zero loses its minus.
TEST_F(NumberText, FormatWorkedExamples) {
  const FormatCase cases[] = {
      {0.6600000000000005, "0.66"},
      {0.0049995000000593905, "0.005"},
      {0.0025124120000322944, "0.002512"},
      {5.024824000064588, "5.024824"},
      {0.761413111008812, "0.761413"},
      {15.18602885345912, "15.186029"},
      {50000.00000029694, "50000"},
      {0.30000000000000004, "0.3"},
      {0.9999995, "1"},
      {28.4835265, "28.483527"},  // 28.48352649999999997…, half up on 18 digits
      {-2.5, "-2.5"},
      {6e-7, "0.000001"},
      {-6e-7, "-0.000001"},
      {4e-7, "0"},
      {-4e-7, "0"},
      {1e-8, "0"},
      {0.0, "0"},
      {-0.0, "0"},
      {1234567890123.456, "1234567890123.45605"},
      {999999999999999872.0, "999999999999999872"},
      {1e18, "1E18"},
      {1.2345678901234567e20, "1.23456789012346E20"},
      {9.999999999999999e20, "1E21"},
      {-1e300, "-1E300"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.value), c.text) << std::hexfloat << c.value;
}

// 5e-7 stays below the half even at 18 digits and so becomes 0, unlike 28.4835265 above. The tie
// rows have 12 integer digits, which leaves six decimals: .0078125 lies midway between .007812 and
// .007813 and goes to the even .007812, while .0234375 goes to .023438.
TEST_F(NumberText, FormatSpecialAndEdgeValues) {
  const FormatCase cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
      {5e-7, "0"},                        // stored just below 0.0000005
      {5.0000000000001e-07, "0.000001"},  // just above it
      {4.999999999999999e-07, "0"},
      {0x1p-1074, "0"},     // subnormal
      {99.9999996, "100"},  // carry through every kept digit
      {-99.9999996, "-100"},
      {999999.9999995, "999999.999999"},  // 18-digit form ...99949999, no carry
      {1.5e-6, "0.000002"},
      {0.000123, "0.000123"},  // zeros after the separator
      {123456789012.3456789, "123456789012.345673"},
      {1e17, "100000000000000000"},  // integer part padded with zeros
      {123456789012345678.0, "123456789012345680"},
      {999999999999999.9, "999999999999999.875"},  // 18 digits, no rounding
      // Ties of the 18-digit integer go to even: first when rounding the scaled
      // value, then when rounding after the division by 10 (estimate one low).
      {200000000000.0078125, "200000000000.007812"},
      {200000000000.0234375, "200000000000.023438"},
      {100000000000.0078125, "100000000000.007812"},
      {100000000000.0234375, "100000000000.023438"},
      {1.5e19, "1.5E19"},
      {DBL_MAX, "1.79769313486232E308"},
      {-DBL_MAX, "-1.79769313486232E308"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.value), c.text) << std::hexfloat << c.value;
}

// The comma also appears in the E form. Whole results such as 50000 and 1E18 show no separator at
// all.
TEST_F(NumberText, FormatWritesTheCommaSeparator) {
  SetDecimalSeparator(',');
  const FormatCase cases[] = {
      {0.6600000000000005, "0,66"},
      {-2.5, "-2,5"},
      {6e-7, "0,000001"},
      {1234567890123.456, "1234567890123,45605"},
      {1.2345678901234567e20, "1,23456789012346E20"},
      {50000.00000029694, "50000"},
      {1e18, "1E18"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.value), c.text) << std::hexfloat << c.value;
}

// FormatInput's text is what ParseInput reads back as the same double, in
// the fewest digits where the correctly rounded shortest text would do.
TEST_F(NumberText, FormatInputConvertsBackExactly) {
  const FormatCase cases[] = {
      {0.5, "0.5"},
      {1e-13, "1e-13"},
      {50000, "50000"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {1e22, "1e+22"},
      {0x1p-1074, "5e-324"},
      {9.82e-6, "9.819999999999999e-06"},  // "9.82e-06" converts to the next double up
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatInput(c.value), c.text) << std::hexfloat << c.value;
    // The text is read back with ParseInput and not with a correctly rounding reader, since
    // ParseInput's own double rounding is what makes the shortest text of 9.82e-6 unusable here.
    EXPECT_EQ(Bits(ParseInput(FormatInput(c.value))), Bits(c.value)) << c.text;
  }
  testing_support::SeededRandom random(17);
  // Writing and reading both follow the current separator, so the round trip has to hold under
  // each setting.
  for (char separator : {'.', ','}) {
    SetDecimalSeparator(separator);
    for (int i = 0; i < 5000; ++i) {
      // Every finite bit pattern, and values of the size cell parameters have.
      const double any = std::bit_cast<double>(random.Engine()());
      const double typical = random.LogUniform(1e-20, 1e8);
      for (double v : {any, typical}) {
        // Random bits can form an infinity or a NaN, and ParseInput accepts no text for either.
        if (!std::isfinite(v)) continue;
        const std::string text = FormatInput(v);
        // Stops at the first mismatch, because a systematic error could otherwise report up to
        // 20000 values.
        ASSERT_EQ(Bits(ParseInput(text)), Bits(v)) << text;
      }
    }
  }
}

// A Qt application sets the C library's locale from the user's; its decimal
// point must not reach the text.
TEST_F(NumberText, FormatInputIgnoresTheCLibraryLocale) {
  // The same locale is listed under different spellings, and which ones exist depends on the
  // system.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    // A null result means that the locale is not installed and that the current one is unchanged,
    // so the next name can be tried.
    if (setlocale(LC_NUMERIC, name) == nullptr) continue;
    // Both texts are made while the comma locale is in force. The comparisons wait until "C" is
    // back, so the locale does not outlast the calls under test.
    const std::string texts[] = {FormatInput(0.5), FormatInput(9.82e-6)};
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(texts[0], "0.5") << name;
    EXPECT_EQ(texts[1], "9.819999999999999e-06") << name;
    return;
  }
  // Reached when no name could be set. A skip shows that nothing was checked, where a plain return
  // would count as a pass.
  GTEST_SKIP() << "no locale with a comma decimal point is installed";
}

// An accepted separator gives an empty text, a refused one the reason. With 'e' as separator,
// "1e5" could mean 1.5 or 100000, hence the second group. The length is counted in bytes, so the
// two-byte UTF-8 letter in the table is refused as too long.
TEST(DecimalSeparatorCheck, OneByteThatNoNumberTextUses) {
  struct Case {
    std::string_view text, problem;
  };
  constexpr std::string_view kOneByte = "takes exactly one single-byte character";
  constexpr std::string_view kAmbiguous = "cannot be a digit, a sign, 'e', 'E' or white space";
  for (const Case& c :
       {Case{".", ""}, Case{",", ""}, Case{";", ""}, Case{"x", ""}, Case{"", kOneByte},
        Case{"..", kOneByte}, Case{"\xC3\xA9", kOneByte}, Case{"0", kAmbiguous},
        Case{"9", kAmbiguous}, Case{"+", kAmbiguous}, Case{"-", kAmbiguous}, Case{"e", kAmbiguous},
        Case{"E", kAmbiguous}, Case{" ", kAmbiguous}, Case{"\t", kAmbiguous}}) {
    EXPECT_EQ(DecimalSeparatorProblem(c.text), c.problem) << '\'' << c.text << '\'';
  }
}

// ShortestText is std::to_chars's text, also where it is computed without
// it (the WebAssembly build's C++ library lacks it for double).
TEST(RoundTripTexts, ShortestTextIsToCharsText) {
  // The fixed values include ones around the switch between plain and exponent notation.
  // std::to_chars takes the shorter form, and the plain one on a tie: 50000 and 5e+04 both have
  // five characters, so "50000" wins, while 1e-05 beats 0.00001.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1e-13,
                                50000,
                                1e22,
                                1e21,
                                123456789012345680000.0,
                                100,
                                1e-5,
                                1e-7,
                                0.1 + 0.2,
                                5e-324,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                9.82e-6,
                                -0.0050034800000593668,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // The standard fixes this generator's output for a given seed, so a failing value turns up again
  // on another platform.
  std::mt19937_64 random(17);
  for (int i = 0; i < 10000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
    // The shift leaves 53 bits, which a double holds exactly. Scaled by 2^-53 and then by 1000,
    // they give values from 0 to below 1000, a range that raw bit patterns seldom hit.
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * 1000);
  }
  for (const double v : values) {
    char buf[64];
    // std::to_chars writes no terminating NUL, so the string is built from the returned end
    // pointer. The shortest text of a double needs at most 24 characters, well within the buffer.
    const std::string expected(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    ASSERT_EQ(ShortestText(v), expected) << FullPrecisionText(v);
    // Called by name, so that the fallback is compared even on a build whose library has
    // std::to_chars for double, as this test itself requires.
    ASSERT_EQ(number_text::ShortestTextWithoutToChars(v), expected) << FullPrecisionText(v);
  }
  // NaN is compared with a fixed text, because what std::to_chars writes for one can depend on its
  // sign.
  EXPECT_EQ(number_text::ShortestTextWithoutToChars(std::numeric_limits<double>::quiet_NaN()),
            "nan");
}

// These two functions keep the point under a comma separator and a comma locale alike, whereas
// FormatInput follows the separator. Seventeen significant digits identify a double, hence the
// long text of -0.2; trailing zeros are dropped, so 0.5 stays short.
TEST(RoundTripTexts, PointWhateverTheSeparatorAndLocale) {
  testing_support::SeparatorScope scope(',');
  // If none of these locales is installed, the test still runs and checks the separator alone.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (setlocale(LC_NUMERIC, name) != nullptr) break;
  }
  const std::string texts[] = {ShortestText(0.5), FullPrecisionText(0.5), FullPrecisionText(-0.2)};
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(texts[0], "0.5");
  EXPECT_EQ(texts[1], "0.5");
  EXPECT_EQ(texts[2], "-0.20000000000000001");
}

// A name the system does not know and a null pointer both fall back to the point, so a caller
// needs no check of its own beforehand.
TEST(LocaleDecimalSeparator, StandardAndMissingLocales) {
  EXPECT_EQ(LocaleDecimalSeparator("C"), '.');
  EXPECT_EQ(LocaleDecimalSeparator("POSIX"), '.');
  EXPECT_EQ(LocaleDecimalSeparator("xx_NOWHERE.UTF-8"), '.');
  EXPECT_EQ(LocaleDecimalSeparator(nullptr), '.');
}

TEST(LocaleDecimalSeparator, CommaLocaleWhenInstalled) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8",
                           "es_ES.UTF-8", "it_IT.UTF-8", "nl_NL.UTF-8"}) {
    // newlocale builds a locale object without switching the process to it, so there is nothing to
    // restore. The object just shows that the name is installed and is freed at once, as the
    // function under test takes the name.
    locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    // Without this check a missing locale would yield the fallback '.' and fail the comparison
    // with ','.
    if (loc == static_cast<locale_t>(0)) continue;
    freelocale(loc);
    EXPECT_EQ(LocaleDecimalSeparator(name), ',') << name;
    return;
  }
  GTEST_SKIP() << "no locale with a comma decimal point is installed";
}

}  // namespace
}  // namespace orvane

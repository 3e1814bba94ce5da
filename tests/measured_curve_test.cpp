/*
 * Checks how text files of measured current-voltage curves become points, units, signs and error
 * messages. Short literal texts cover the accepted forms, the reader's report and the errors. The
 * broadest test computes one curve from the exact solution, keeps it as decimal text, and has
 * Write render it in many file styles described by Writer. ReadCurve must turn each rendering into
 * the same doubles as a plain "V,I" twin, and FitCell must then give the same parameters and
 * standard errors. Comparisons of numbers are exact throughout, so the texts are built by editing
 * digits and exponents, not by recalculating values.
 */
#include "orvane/measured_curve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "support/cells.h"
#include "support/separator_scope.h"

namespace orvane {
namespace {

struct Expected {
  double V, I;
};

// The size check returns from this helper alone, which keeps the loop from indexing past the
// shorter list while the caller goes on to its next case. Equality is exact: the reader has to
// reach the same double as the compiler does for the literal.
void ExpectPoints(const std::vector<MeasuredPoint>& got, const std::vector<Expected>& want,
                  std::string_view text) {
  ASSERT_EQ(got.size(), want.size()) << text;
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].V, want[k].V) << text << " point " << k;
    EXPECT_EQ(got[k].I, want[k].I) << text << " point " << k;
  }
}

TEST(MeasuredCurve, ReadsTheFormsAFileMayTake) {
  // Whatever the process-wide separator, the file's decimal point is ".".
  testing_support::SeparatorScope comma(',');
  const struct {
    std::string_view text;
    std::vector<Expected> points;
  } cases[] = {
      {"V,I\n0,-0.005\n0.5,-0.0049\n", {{0, -0.005}, {0.5, -0.0049}}},
      {"\xEF\xBB\xBFv,i\r\n0.1,-1e-3\r\n", {{0.1, -1e-3}}},  // BOM, CRLF, lower case
      {"# lab run 3\nV,I,T\n\n  # cooled\n0.1, -2e-3 ,299\n", {{0.1, -2e-3}}},
      {"V,I\n\"0.25\",\"-1.5E-3\"\n +0.3\t,\t-0.001\n", {{0.25, -1.5e-3}, {0.3, -0.001}}},
      {"V,I\n.5,5.\n1e-400,-0.1e+1\n", {{0.5, 5}, {0, -1}}},  // underflow: zero
      {"V,I\n0.2,-0.001,\"a, quoted \"\"note\"\"\"\n", {{0.2, -0.001}}},
      {"V , I\n1,2", {{1, 2}}},
      {"I,V\n1,2\n", {{2, 1}}},                                  // by name, in any order
      {"0,-0.005\n0.5,-0.0049", {{0, -0.005}, {0.5, -0.0049}}},  // no header
      {"V;I\n0,5;-1,5e-3\n", {{0.5, -1.5e-3}}},                  // decimal comma
      {"V,I\r0.1,2\r0.2,3\r", {{0.1, 2}, {0.2, 3}}},             // CR line ends
      {"V,I\n1,2\n3,4\nEnd of data\n", {{1, 2}, {3, 4}}},        // a footer is skipped
  };
  // The second argument leaves the signs as written. In the decimal comma case "0,5;-1,5e-3" the
  // semicolon has to be taken as the separator, giving 0.5 and -0.0015 and not four fields.
  for (const auto& c : cases) ExpectPoints(ReadMeasuredCurve(c.text, false), c.points, c.text);
}

// One current of each sign is used, so taking an absolute value or forcing a negative one would
// fail where a true negation passes.
TEST(MeasuredCurve, FlipSignNegatesTheCurrents) {
  ExpectPoints(ReadMeasuredCurve("V,I\n0,0.005\n0.6,-0.0001\n", true), {{0, -0.005}, {0.6, 0.0001}},
               "flipped");
}

// A curve of the default cell as decimal texts with six significant digits
// ("m" mantissa, "e" exponent), so that a file in mA or mV states the same
// numbers with the exponent moved.
struct TextPoint {
  // The value is mantissa times ten to the exponent: vm "1.230000" with ve -2 stands for 0.0123 V.
  // The mantissa carries its own minus sign.
  std::string vm, im;
  int ve, ie;
};

std::vector<TextPoint> CurveTexts() {
  const CellParameters& p = testing_support::kDefaultCell;
  // Ending 0.02 V beyond open circuit makes the last currents positive, so the curve holds both
  // signs and rises with the voltage. The key points are dereferenced unchecked, which requires
  // that the default cell has them.
  const double last = ComputeExactKeyPoints(p).points->Voc + 0.02;
  std::vector<TextPoint> points;
  // Cuts the printed number at its "e": 0.0123 prints as "1.230000e-02", giving m "1.230000" and e
  // -2. std::stoi accepts the sign and the leading zero of the exponent.
  const auto split = [](double x, std::string& m, int& e) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6e", x);
    const std::string s(buf);
    m = s.substr(0, s.find('e'));
    e = std::stoi(s.substr(s.find('e') + 1));
  };
  for (int k = 0; k < 40; ++k) {
    // Forty evenly spaced voltages: k = 0 gives -0.2 and k = 39 gives last, up to rounding.
    const double V = -0.2 + (last + 0.2) * k / 39;
    TextPoint t;
    split(V, t.vm, t.ve);
    // The current belongs to the unrounded V, while the text holds V rounded. That does no harm to
    // the comparisons, because all file styles are written from these same texts.
    split(ExactCurrent(p, V), t.im, t.ie);
    points.push_back(t);
  }
  return points;
}

// One way of writing the curve: the header lines, then one row per point.
struct Writer {
  // The designated initialisers in the tests must name the fields in the order they are declared
  // here, so moving a field means reordering those lists too.
  std::string name{};
  std::string head{};
  // A shift of 3 suits mV or mA: 5e-3 A is written with exponent 0, as 5 mA.
  int vShift = 0, iShift = 0;  // the file's unit is 10^-shift of V or A
  // Also serves as the expected value of the report's signFlipped, so a writer that sets it must
  // end up flipped, by detection or by option.
  bool negate = false;         // currents positive at short circuit
  std::string sep = ",", eol = "\n", tail{};
  bool decimalComma = false;
  // Appended as it stands after the current, so it has to begin with the separator. The same goes
  // for tail, which follows it.
  std::string extraColumns{};                        // after V and I
  // The returned text must bring its own line ends, since Write adds none; an empty string adds no
  // line.
  std::function<std::string(std::size_t)> before{};  // a line before row k, if any
  std::function<std::string(std::string)> encode{};  // the whole text
  ReadCurveOptions options{};
  // Replaces the usual formatting altogether: shifts, negate, sep, extraColumns and tail have no
  // effect on such a row, and just eol is added.
  std::function<std::string(const TextPoint&)> row{};  // a row of its own making
};

// Works on the characters, so no digit is rounded again: "-5.000000" with exponent -3, shift 3 and
// a decimal comma becomes "-5,000000e0", and negating it drops the minus. The comma replacement
// needs a "." in the mantissa, which CurveTexts provides.
std::string Number(std::string m, int e, int shift, bool decimalComma, bool negate = false) {
  if (negate) m = m[0] == '-' ? m.substr(1) : "-" + m;
  if (decimalComma) m[m.find('.')] = ',';
  return m + "e" + std::to_string(e + shift);
}

std::string Write(const std::vector<TextPoint>& points, const Writer& w) {
  std::string text = w.head;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // Calling an empty std::function throws, hence the test before each optional hook. Rows count
    // from 0, so k = 10 puts its text above the eleventh row.
    if (w.before) text += w.before(k);
    const TextPoint& p = points[k];
    if (w.row) {
      text += w.row(p) + w.eol;
      continue;
    }
    text += Number(p.vm, p.ve, w.vShift, w.decimalComma) + w.sep +
            Number(p.im, p.ie, w.iShift, w.decimalComma, w.negate) + w.extraColumns + w.tail +
            w.eol;
  }
  // Encoding comes last and covers head and rows together, so a byte order mark added there lands
  // at the very start of the file.
  return w.encode ? w.encode(text) : text;
}

std::string Utf16(const std::string& utf8, bool bigEndian) {
  // The test texts are ASCII apart from 電圧 (U+96FB U+5727) and 電流 (U+96FB U+6D41).
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      units += c;
      ++i;
    } else {
      // Joins the low 4, 6 and 6 bits of a three-byte sequence: E9 9B BB gives 0x9000 + 0x06C0 +
      // 0x003B = U+96FB. Sequences of two or four bytes would be decoded wrongly, so a head
      // containing "µ" must not be passed through here.
      units += static_cast<char16_t>((c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 |
                                     (utf8[i + 2] & 0x3F));
      i += 3;
    }
  }
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    // The braces build a string of exactly two bytes, which keeps the zero byte of ASCII
    // characters: "," becomes 2C 00 in little-endian order and 00 2C in big-endian.
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(MeasuredCurve, EachLabsFileFitsAsItsPlainTwin) {
  const std::vector<TextPoint> points = CurveTexts();
  const std::string twin = Write(points, {.name = "twin", .head = "V,I\n"});
  const CurveReading plain = ReadCurve(twin);
  ASSERT_EQ(plain.points.size(), points.size());
  EXPECT_FALSE(plain.report.signFlipped);
  const FitKnown known{0.5, 300, {}};
  const FitResult want = FitCell(plain.points, known);
  // The parameters and errors of this fit are the reference for all the writers below, so the test
  // stops here if it failed.
  ASSERT_TRUE(want.ok()) << want.reason;

  ReadCurveOptions flip, byNumber, named;
  flip.sign = CurveSign::Flip;
  byNumber.voltageColumn = "3";
  byNumber.currentColumn = "1";
  // The lower-case "i2 (a)" has to find the header "I2 (A)", so this also checks that names match
  // regardless of case.
  named.voltageColumn = "bias";
  named.currentColumn = "i2 (a)";
  const std::string sectioned =
      "[Settings]\r\nLabel1: Voltage [V]\r\nLabel2: Current [A]\r\nLabel3: Temperature [C]\r\n"
      "Label4: Time [s]\r\nSweep\tforward\r\n[Results]\r\nIsc: 0.0180\r\n**Data**\r\n";
  // Some literals are split before "A" or "C" because a hex escape swallows the hex digits after
  // it: "\xB5A" would be one escape and not a micro sign followed by A.
  const Writer writers[] = {
      {.name = "V(V),I(A)", .head = "V(V),I(A)\n"},
      {.name = "V(I), I(A)", .head = "V(I), I(A)\n", .sep = ", "},
      {.name = "Voltage,Current", .head = "Voltage,Current\n"},
      {.name = "voltage<TAB>series1<TAB> CRLF",
       .head = "voltage\tseries1\t\r\n",
       .sep = "\t",
       .eol = "\r\n",
       .tail = "\t"},
      {.name = "trailing commas", .head = "V,I,\n", .tail = ","},
      {.name = "semicolons, decimal comma",
       .head = "U [V];I [A]\n",
       .sep = ";",
       .decimalComma = true},
      {.name = "tab .dat in mA", .head = "Voltage (V)\tCurrent (mA)\n", .iShift = 3, .sep = "\t"},
      {.name = "sectioned instrument file",
       .head = sectioned,
       .sep = "\t",
       .eol = "\r\n",
       .extraColumns = "\t25.0\t1.5"},
      {.name = "headerless, blanks", .head = "", .sep = "   "},
      {.name = "units row, mV and uA", .head = "V,I\n(mV),(uA)\n", .vShift = 3, .iShift = 6},
      {.name = "UTF-8 µA (B5), BOM",
       .head = "\xEF\xBB\xBFV_V,I_\xC2\xB5"
               "A\n",
       .iShift = 6},
      {.name = "UTF-8 µA (Greek mu)",
       .head = "V [V],I [\xCE\xBC"
               "A]\n",
       .iShift = 6},
      {.name = "UTF-16LE",
       .head = "電圧 (V),電流 (A)\n",
       .encode = [](std::string t) { return Utf16(t, false); }},
      {.name = "UTF-16BE, CRLF",
       .head = "電圧 (V)\t電流 (mA)\r\n",
       .iShift = 3,
       .sep = "\t",
       .eol = "\r\n",
       .encode = [](std::string t) { return Utf16(t, true); }},
      {.name = "CP932",
       .head = "\x93\x64\x88\xB3[V],\x93\x64\x97\xAC[mA],\x89\xB7\x93\x78\n",
       .iShift = 3,
       .extraColumns = ",25"},
      {.name = "Latin-1",
       .head = "# 25 \xB0"
               "C, 1 cm\xB2\nU (V)\tI (\xB5"
               "A)\n",
       .iShift = 6,
       .sep = "\t"},
      {.name = "generated current positive", .head = "Voltage,Current\n", .negate = true},
      {.name = "positive, semicolons", .head = "V;I\n", .negate = true, .sep = ";"},
      {.name = "comments",
       .head = "% run 4\n// cell B\nV,I\n",
       .before =
           [](std::size_t k) {
             return k == 10 ? "# lamp flicker\n; note\n" : k == 20 ? "\n" : "";
           }},
      {.name = "--sign=flip", .head = "V,I\n", .negate = true, .options = flip},
      {.name = "--columns=3,1",
       .head = "I,x,V\n",
       .options = byNumber,
       .row =
           [](const TextPoint& p) {
             return Number(p.im, p.ie, 0, false) + ",0," + Number(p.vm, p.ve, 0, false);
           }},
      {.name = "--columns by name",
       .head = "bias,I1 (A),I2 (A)\n",
       .options = named,
       .row =
           [](const TextPoint& p) {
             // The 7 sits in the column of the current that was not chosen, so reading I1 by
             // mistake shows up at the first point.
             return Number(p.vm, p.ve, 0, false) + ",7," + Number(p.im, p.ie, 0, false);
           }},
  };
  for (const Writer& w : writers) {
    const std::string text = Write(points, w);
    CurveReading got;
    // An error in one style is recorded and the loop goes on, so one run shows all the styles that
    // cannot be read.
    try {
      got = ReadCurve(text, w.options);
    } catch (const EMeasuredData& e) {
      ADD_FAILURE() << w.name << ": " << e.Message();
      continue;
    }
    ASSERT_EQ(got.points.size(), plain.points.size()) << w.name;
    for (std::size_t k = 0; k < got.points.size(); ++k) {
      // Exact equality is demanding for files in mA or µA: parsing "4.900000e0" and then
      // multiplying by 1e-3 rounds twice and may miss the double nearest to 4.9e-3.
      ASSERT_EQ(got.points[k].V, plain.points[k].V) << w.name << " point " << k;
      ASSERT_EQ(got.points[k].I, plain.points[k].I) << w.name << " point " << k;
    }
    EXPECT_EQ(got.report.signFlipped, w.negate) << w.name;
    const FitResult fit = FitCell(got.points, known);
    // The member pointer and the standard error share the index k, so both arrays must keep the
    // same parameter order.
    for (std::size_t k = 0; k < kFitParameterCount; ++k) {
      EXPECT_EQ(fit.cell.*kFitParameterMembers[k], want.cell.*kFitParameterMembers[k]) << w.name;
      EXPECT_EQ(fit.standardError[k], want.standardError[k]) << w.name;
    }
  }
}

TEST(MeasuredCurve, ADensityIsMultipliedByTheArea) {
  ReadCurveOptions options;
  options.S = 0.5;
  // Six rows with rising currents are enough for the reader to settle the sign by itself; with
  // five it asks for a --sign option.
  const std::string rows = "0,-3.6e1\n0.1,-3.5e1\n0.2,-3.4e1\n0.3,-3e1\n0.4,-2e1\n0.5,5\n";
  const CurveReading byHeader = ReadCurve("V,J [mA/cm\xC2\xB2]\n" + rows, options);
  // Set after the first reading, so byHeader takes density and unit from the header while byOption
  // gets them from the options alone.
  options.currentDensity = true;
  options.currentUnit = CurrentUnit::mA;
  const CurveReading byOption = ReadCurve("V,I\n" + rows, options);
  const auto perCm2 = ReadMeasuredCurve(
      "V,I\n0,-3.6e-2\n0.1,-3.5e-2\n0.2,-3.4e-2\n0.3,-3e-2\n0.4,-2e-2\n0.5,5e-3\n", false);
  for (const CurveReading* r : {&byHeader, &byOption}) {
    ASSERT_EQ(r->points.size(), perCm2.size());
    // For the first row, -36 mA/cm² is -0.036 A/cm², and times 0.5 cm² gives -0.018 A. Halving a
    // double of this size is exact, so it adds no rounding of its own.
    for (std::size_t k = 0; k < perCm2.size(); ++k) EXPECT_EQ(r->points[k].I, perCm2[k].I * 0.5);
    EXPECT_TRUE(r->report.currentDensity);
    EXPECT_EQ(r->report.currentUnit, "mA/cm^2");
  }
}

// A column of standard deviations is read in the current's unit (a
// density's times S), with each point's line; the report names it.
TEST(MeasuredCurve, ReadsASigmaColumnInTheCurrentsUnit) {
  ReadCurveOptions options;
  options.sigmaColumn = "dI";
  const std::string text =
      "V,I [mA],dI [mA]\n0,-5,0.01\n# pause\n0.1,-4.9,0.02\n0.2,-4.8,0.01\n0.3,-4.5,0.01\n"
      "0.4,-3,0.03\n0.5,1,0.01\n";
  const CurveReading r = ReadCurve(text, options);
  EXPECT_EQ(r.sigma, (std::vector<double>{1e-5, 2e-5, 1e-5, 1e-5, 3e-5, 1e-5}));
  EXPECT_EQ(r.lines, (std::vector<std::size_t>{2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r.report.sigmaColumn, 3u);
  EXPECT_EQ(ReaderReportLines(r.report)[3], "sigma: column 3 'dI [mA]' [mA]");
  options.sigmaColumn = "3";
  options.currentDensity = true;
  options.S = 2;
  // 0.02 mA times the area 2 is 4e-5 A: sigma is scaled exactly as the current is.
  EXPECT_EQ(ReadCurve(text, options).sigma[1], 4e-5);
  // Without the option no sigma is read, even though the file has a column named dI.
  EXPECT_TRUE(ReadCurve(text).sigma.empty());
}

// A tidy table whose other columns are empty in most rows (the exact
// view's CSV): the chosen columns are read on every row, whatever the
// unread ones hold, and the '#' lines above are comments.
TEST(MeasuredCurve, EmptyFieldsInUnreadColumnsDoNotMatter) {
  const std::string text =
      "# Rs = 10 [ohm]\n# Voc = 0.65 [V]\n"
      "V,I_exact,P_exact,I_legacy,I_measured,I_fit,residual\n"
      "-0.2,-0.005,-0.001,-0.005,,,\n0,-0.005,0,,,,\n0.1,-0.0049,0.00049,,-0.0048,-0.0049,1e-4\n"
      "0.3,-0.0045,0.00135,-0.0045,,,\n0.5,-0.003,0.0015,,,,\n0.6,-0.001,0.0006,,,,\n"
      "0.7,0.004,-0.0028,0.004,,,\n";
  // The columns are chosen by name because several headers here begin with "I_".
  ReadCurveOptions options;
  options.voltageColumn = "V";
  options.currentColumn = "I_exact";
  const CurveReading r = ReadCurve(text, options);
  ASSERT_EQ(r.points.size(), 7u);
  EXPECT_EQ(r.points[2].V, 0.1);
  EXPECT_EQ(r.points[2].I, -0.0049);
  EXPECT_EQ(r.points.back().I, 0.004);
  EXPECT_EQ(r.report.currentColumn, 2u);
  // A chosen column that is empty on a row is still an error.
  options.currentColumn = "I_measured";
  // I_measured is already empty on the first data row, and the reader must throw instead of
  // skipping that row.
  EXPECT_THROW(ReadCurve(text, options), EMeasuredData);
}

TEST(MeasuredCurve, ReportsWhatItRead) {
  const std::string text =
      "[Settings]\nLabel1: Voltage [V]\nLabel2: Current [mA]\n**Data**\n"
      "0\t5\t1\n0.1\t4.9\t1\n# pause\n; pause\n0.2\t4.8\t1\n0.3\t4.5\t1\n0.4\t3\t1\n0.5\t-1\t1\n"
      "[Results]\nIsc\t5\n";
  const CurveReading r = ReadCurve(text);
  EXPECT_EQ(r.report.points, 6u);
  // The file says 4.9 mA; the unit makes it 4.9e-3 A, and the detected flip makes it negative.
  EXPECT_EQ(r.points[1].I, -4.9e-3);
  const std::vector<std::string> want{
      "read 6 points from lines 5-12 (UTF-8, tab-separated)",
      "voltage: column 1 'Voltage [V]' [V]",
      "current: column 2 'Current [mA]' [mA]",
      "sign: flipped (the current fell with the voltage)",
      "skipped: lines 7-8 (comment)",
      "skipped: lines 13-14 (after the data)",
  };
  EXPECT_EQ(ReaderReportLines(r.report), want);
  ReadCurveOptions asIs;
  // The text below has a single row, too few to detect a sign, so the convention must be given.
  asIs.sign = CurveSign::AsIs;
  // The byte B5 is a half-width katakana in CP932, yet the unit has to come back as "µA" next to
  // names decoded as Japanese.
  const CurveReading cp932 = ReadCurve(
      "\x93\x64\x88\xB3(V);\x93\x64\x97\xAC(\xB5"
      "A)\n0;1,5\n",
      asIs);
  EXPECT_EQ(cp932.report.voltageName, "電圧(V)");
  EXPECT_EQ(cp932.report.currentName, "電流(µA)");
  EXPECT_EQ(cp932.report.currentUnit, "µA");
  EXPECT_TRUE(cp932.report.decimalComma);
  EXPECT_EQ(cp932.report.signReason, "--sign=as-is");
}

TEST(MeasuredCurve, AnUnusableFileIsOneErrorWithItsLine) {
  // A valid block of rows on its own: enough points, rising currents, and values small enough to
  // pass without a unit. Cases that append it therefore fail for their header, options or earlier
  // row.
  const std::string six = "0,-5\n0.1,-4.9\n0.2,-4.8\n0.3,-4.5\n0.4,-3\n0.5,1\n";
  ReadCurveOptions columnsVX, columns15, asIs;
  columnsVX.voltageColumn = "V";
  columnsVX.currentColumn = "X";
  columns15.voltageColumn = "1";
  columns15.currentColumn = "5";
  // Fixing the sign keeps its detection from failing first on these short texts; the two cases
  // with default options are the ones that test detection.
  asIs.sign = CurveSign::AsIs;
  ReadCurveOptions density = asIs;
  density.currentDensity = true;
  ReadCurveOptions sigmaS = asIs, sigma2 = asIs;
  sigmaS.sigmaColumn = "s";
  sigma2.sigmaColumn = "2";
  const struct {
    std::string text;
    // Zero means that the text must read without an error. When no data is found, the expected
    // line is one more than the number of line ends: "V,I\n" gives 2.
    std::size_t line;
    std::string detail;
    ReadCurveOptions options;
  } cases[] = {
      {"", 1, "no data: no row of two or more numbers", asIs},
      {"# only a comment\n\n", 3, "no data: no row of two or more numbers", asIs},
      {"V,I\n", 2, "no data: no row of two or more numbers", asIs},
      {"V\n0\n1\n", 4, "no data: no row of two or more numbers", asIs},
      {"a,b\n" + six, 1,
       "the header names no voltage column ('a' and 'b'); choose the columns with --columns", asIs},
      {"I,T\n" + six, 1,
       "the header names no voltage column ('I' and 'T'); choose the columns with --columns", asIs},
      {"V,I1,I2\n0,1,2\n", 1,
       "two columns could be the current: 'I1' and 'I2'; choose one with --columns", asIs},
      {"V1,V2,I\n0,1,2\n", 1,
       "two columns could be the voltage: 'V1' and 'V2'; choose one with --columns", asIs},
      {"voltage\ta\tb\n0\t1\t2\n", 1,
       "two columns could be the current: 'a' and 'b'; choose one with --columns", asIs},
      {"V,I\n" + six, 1, "--columns: no column is named 'X'", columnsVX},
      {"V,I\n" + six, 1, "--columns: the data have no column 5 (2 columns)", columns15},
      {"V,J\n" + six, 1, "the current is a density: the cell area S is needed", asIs},
      {"V,I\n" + six, 1, "the current is a density: the cell area S is needed", density},
      {"0,1\n650,2\n", 2,
       "the voltage has no unit and values up to 650: V or mV? say which with --voltage-unit",
       asIs},
      {"V,I\n0,-35\n0.6,1\n", 2,
       "the current has no unit and values up to 35: A or mA? say which with --current-unit", asIs},
      {"V,I\n0,-5\n0.1,-4\n0.2,-3\n0.3,-2\n0.4,-1\n",
       2,
       "cannot tell the sign convention from 5 points (fewer than 6): give --sign=as-is or "
       "--sign=flip",
       {}},
      {"V,I\n0,1\n0.1,-1\n0.2,1\n0.3,-1\n0.4,1\n0.5,-1\n0.6,1.1\n",
       2,
       "the current shows no trend with the voltage beyond the noise, so its sign convention "
       "cannot be told: "
       "give --sign=as-is or --sign=flip",
       {}},
      {"V,I\n0,1\n\n# x\n0.1,abc\n", 5, "I: not a number: 'abc'", asIs},
      {"V,I\n0,1\n0.1,x\n" + six, 3, "I: not a number: 'x'", asIs},  // before the longest run
      {"V,I\r\n0,1\r\n0.5\r\n", 3, "I: missing field", asIs},
      {"V,I\n0,1\n,1\n", 3, "V: empty field", asIs},
      {"V,I\n0,1\n0.1,0,5\n0.2,\"x\n", 4, "a quoted field is not closed", asIs},
      {"V,I\n0,1\n0,nan\n", 3, "I: not finite: 'nan'", asIs},
      {"V,I\n0,1\n-inf,1\n", 3, "V: not finite: '-inf'", asIs},
      {"V,I\n0,1\n0.1,2\nV,I\n0.2,3\n", 4, "not a row of numbers, between rows of data: 'V,I'",
       asIs},
      {"V,I\n0,1\n0,1e400\n", 3, "I: out of the double range: '1e400'", asIs},
      {"V,I\n0,1\n0,+-1\n", 3, "I: not a number: '+-1'", asIs},
      {"V,I\n0,1\n0,0x10\n", 3, "I: not a number: '0x10'", asIs},
      {"V,I\n0,1\n0,1e\n", 3, "I: not a number: '1e'", asIs},
      {"V,I\n0,1\n0,.\n", 3, "I: not a number: '.'", asIs},
      {"V,I\n0,1\n0,+Infinity\n", 3, "I: not finite: '+Infinity'", asIs},
      {"V,I\n0,1\n0,1 2\n", 3, "I: not a number: '1 2'", asIs},
      {"V,I\n0,1\n0,1,5\n", 0, "", asIs},  // a third field is ignored: this one reads
      {"V,I,s\n0,1,1\n0.1,2,0\n", 3, "sigma: must be positive and finite: '0'", sigmaS},
      {"V,I,s\n0,1,1\n0.1,2,-1e-3\n", 3, "sigma: must be positive and finite: '-1e-3'", sigmaS},
      {"V,I,s\n0,1,1\n0.1,2,x\n", 3, "sigma: not a number: 'x'", sigmaS},
      {"V,I,s\n0,1,1\n0.1,2\n", 3, "sigma: missing field", sigmaS},
      {"V,I\n" + six, 1, "--sigma: no column is named 's'", sigmaS},
      {"V,I,s\n0,1,1\n", 1, "--sigma: column 2 is the current", sigma2},
  };
  for (const auto& c : cases) {
    try {
      ReadCurve(c.text, c.options);
      EXPECT_EQ(c.line, 0u) << c.text << ": read without an error";
    } catch (const EMeasuredData& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.detail(), c.detail) << c.text;
      EXPECT_EQ(e.Message(), "line " + std::to_string(c.line) + ": " + c.detail);
    }
  }
}

}  // namespace
}  // namespace orvane

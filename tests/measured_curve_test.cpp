#include "orvane/measured_curve.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/separator_scope.h"

namespace orvane {
namespace {

struct Expected {
  double V, I;
};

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
      {"V,I", {}},  // no points: the fit judges how many it needs
      {"V , I\n1,2", {{1, 2}}},
  };
  for (const auto& c : cases) ExpectPoints(ReadMeasuredCurve(c.text, false), c.points, c.text);
}

TEST(MeasuredCurve, FlipSignNegatesTheCurrents) {
  ExpectPoints(ReadMeasuredCurve("V,I\n0,0.005\n0.6,-0.0001\n", true), {{0, -0.005}, {0.6, 0.0001}},
               "flipped");
}

TEST(MeasuredCurve, ABadFileNamesItsLineAndWhy) {
  const struct {
    std::string_view text;
    std::size_t line;
    std::string_view detail;
  } cases[] = {
      {"", 1, "no header line with the columns V,I"},
      {"# only a comment\n\n", 3, "no header line with the columns V,I"},
      {"0,-0.005\n", 1, "the header must begin with the columns V,I, not '0,-0.005'"},
      {"I,V\n", 1, "the header must begin with the columns V,I, not 'I,V'"},
      {"V\n", 1, "the header must begin with the columns V,I, not 'V'"},
      {"V,I\n0,1\n\n# x\n0.1,abc\n", 5, "I: not a number: 'abc'"},
      {"V,I\r\n0.5\r\n", 2, "I: missing field"},
      {"V,I\n,1\n", 2, "V: empty field"},
      {"V,I\n0,1\n0.1,0,5\n0.2,\"x\n", 4, "a quoted field is not closed"},
      {"V,I\n0,nan\n", 2, "I: not finite: 'nan'"},
      {"V,I\n-inf,1\n", 2, "V: not finite: '-inf'"},
      {"V,I\n0,1e400\n", 2, "I: out of the double range: '1e400'"},
      {"V,I\n0,+-1\n", 2, "I: not a number: '+-1'"},
      {"V,I\n0,0x10\n", 2, "I: not a number: '0x10'"},
      {"V,I\n0,1e\n", 2, "I: not a number: '1e'"},
      {"V,I\n0,.\n", 2, "I: not a number: '.'"},
      {"V,I\n0,+Infinity\n", 2, "I: not finite: '+Infinity'"},
      {"V,I\n0,1 2\n", 2, "I: not a number: '1 2'"},
      {"V,I\n0,0,5\n", 0, ""},  // a third field is ignored: this one reads
  };
  for (const auto& c : cases) {
    try {
      ReadMeasuredCurve(c.text, false);
      EXPECT_EQ(c.line, 0u) << c.text << ": read without an error";
    } catch (const EMeasuredData& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.detail(), c.detail) << c.text;
      EXPECT_EQ(e.Message(), "line " + std::to_string(c.line) + ": " + std::string(c.detail));
    }
  }
}

}  // namespace
}  // namespace orvane

#include "orvane/japanese_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Figures in the Japanese warnings read as a person writes them: plain
// notation where printf's %g would switch to an exponent early.
TEST(JapaneseTexts, WarningFiguresInPlainNotation) {
  const struct {
    double figure;
    const char* expected;  // a part of the text
  } cases[] = {
      {100, "推定の 100 倍"},        // %g with two digits writes 1e+02
      {1234.5, "推定の 1200 倍"},    // two significant digits, plain up to 10^5
      {2.26, "推定の 2.3 倍"},       // ordinary rounding
      {3.4e7, "推定の 3.4e+07 倍"},  // beyond 10^5: scientific
  };
  for (const auto& c : cases) {
    FitWarning w;
    w.code = FitWarningCode::PoorFit;
    w.figure = c.figure;
    w.limit = 1.5;
    w.ofIsc = 0.01;
    const std::string text = JapaneseFitWarning(w);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orvane

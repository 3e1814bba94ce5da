/*
 * Pins how a message becomes displayed text and which message, class name and base class an
 * exception kind carries; the tests share no state and can run in any order.
 */
#include "orvane/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
  struct Case {
    std::string message, shown, why;
  };
  const Case cases[] = {
      {"", "", "an empty message stays empty"},
      {"abc", "abc.", "a letter is above '.'"},
      {"x0", "x0.", "a digit is above '.'"},
      {"x/", "x/.", "'/' is the first character above '.'"},
      {"done.", "done.", "already ends in '.'"},
      {"f(x)", "f(x)", "')' lies below '.'"},
      {"a,", "a,", "',' lies below '.'"},
      {"a-", "a-", "'-' is the last character below '.'"},
      {"a!", "a!", "'!' lies below '.'"},
      {"trailing ", "trailing ", "a space lies below '.'"},
      {"line\n", "line\n", "a control character lies below '.'"},
      {"0 による浮動小数点数除算", "0 による浮動小数点数除算.",
       "a multi-byte character counts as above"},
  };
  // A failed EXPECT lets the loop go on, so one run reports every broken row with its reason.
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.why;
}

TEST(Exceptions, KindsCarryTheirFixedMessages) {
  EXPECT_EQ(EZeroDivide().Message(), "0 による浮動小数点数除算");
  EXPECT_EQ(EInvalidOp().Message(), "不正な浮動小数点数演算命令");
  EXPECT_EQ(EOverflow().Message(), "浮動小数点数のオーバーフロー");
  EXPECT_EQ(EOverflow().ClassName(), "EOverflow");
  // Angle brackets and outer spaces must come back unescaped and untrimmed inside the quotes.
  const EConvertError e = MakeConvertError(" <b>x</b> ");
  EXPECT_EQ(e.Message(), "' <b>x</b> ' は浮動小数点数ではありません");
  EXPECT_EQ(e.ClassName(), "EConvertError");
  // The three floating-point kinds are math errors; the conversion error is not.
  const Exception& asBase = e;
  // The cast goes through a base reference to test the runtime type; its pointer form gives null
  // on a mismatch, where a reference cast would throw.
  EXPECT_EQ(dynamic_cast<const EMathError*>(&asBase), nullptr);
  const EZeroDivide zero;
  const Exception& zeroBase = zero;
  EXPECT_NE(dynamic_cast<const EMathError*>(&zeroBase), nullptr);
}

}  // namespace
}  // namespace orvane

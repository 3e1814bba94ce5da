// ShortestText where the C++ library has no std::to_chars for double (the
// WebAssembly build's): the same text, from printf's correctly rounded
// digits and strtod. Tested against std::to_chars where it has
// (tests/number_text_test.cpp, RoundTripTexts.*).
#pragma once

#include <string>

namespace orvane::number_text {

std::string ShortestTextWithoutToChars(double value);

}  // namespace orvane::number_text

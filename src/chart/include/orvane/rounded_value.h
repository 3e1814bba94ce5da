// A fitted value as a person reads it: rounded to the precision of its
// standard error. One rule for the window's fit report, the input fields a
// fit fills and the web page. Free of Qt and of the core. Tested by
// tests/chart/rounded_value_test.cpp (RoundedValue.*).
#pragma once

#include <string>

namespace orvane {

// Significant digits of a value whose standard error is infinite (a
// parameter the curve does not determine).
inline constexpr int kUndeterminedDigits = 6;

struct RoundedValue {
  std::string value;       // "." as decimal point
  std::string error;       // two significant digits; "0" when exact, "∞" (UTF-8) when infinite
  bool determined = true;  // false where the error is infinite (or NaN)
};

// `value` rounded to the decimal place of the last of the two significant
// digits of `error` (error 0.034 gives the place 0.001, so 0.51234 reads
// "0.512"), both texts in plain notation for first digits from 10^-4 to 10^5
// and in scientific notation otherwise ("1.235e-12", "3.4e-14"; exponents
// of at least two digits, as printf writes them). Zeros that the precision
// makes significant stay ("0.500"). The value keeps at least one significant
// digit where the error exceeds it (5000 ± 30000 reads "5000" with
// "30000"), so a positive value never reads 0, and at most 17 significant
// digits (an error below a double's own rounding of the value).
// error == 0: the value exact, its shortest round-trip text; error
// infinite or NaN: kUndeterminedDigits significant digits, determined false.
// A value that is not finite gives "inf", "-inf" or "nan". Each value text
// converts back to within half a unit of its last digit.
RoundedValue RoundToError(double value, double error);

}  // namespace orvane

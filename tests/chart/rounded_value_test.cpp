#include "orvane/rounded_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double value, error;
  const char* text;
  const char* errorText;
};

// The parameters' usual sizes, the carries of both roundings, the edges
// of the plain notation and an error larger than the value.
constexpr Case kCases[] = {
    {0.5000000000000001, 0.0123, "0.500", "0.012"},  // Rs: a zero the error makes significant
    {4999.999999999995, 12.3, "5000", "12"},         // Rsh
    {4999.999999999995, 0.96, "5000.00", "0.96"},    // a carry through every digit
    {1.0000000000231e-12, 3.44e-14, "1.000e-12", "3.4e-14"},  // Jo
    {0.0249871, 2.1e-6, "0.0249871", "2.1e-06"},              // Jph in A/cm²
    {1.21547, 0.00999, "1.215", "0.010"},                     // the error's own carry: 9.99 to 10
    {9.9996, 0.0123, "10.000", "0.012"},                      // the value's carry keeps the place
    {123456.7, 25, "123457", "25"},                           // plain up to 10^5
    {1234567.0, 250, "1.23457e+06", "250"},                   // scientific beyond
    {0.00012345, 1.1e-7, "0.00012345", "1.1e-07"},            // plain down to 10^-4
    {5000, 30000, "5000", "30000"},  // the error above the value: one digit
    {300, 30000, "300", "30000"},
    {-0.0123456, 0.00051, "-0.01235", "0.00051"},  // a negative value
    {0, 0.0034, "0.0000", "0.0034"},
    {0.025000000000000001, 3.1e-20, "0.025000000000000001", "3.1e-20"},  // no more than 17 digits
};

TEST(RoundedValue, ToTheErrorsSecondDigit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    const RoundedValue r = RoundToError(c.value, c.error);
    EXPECT_EQ(r.value, c.text);
    EXPECT_EQ(r.error, c.errorText);
    EXPECT_TRUE(r.determined);
    // The text reads back to within half a unit of its last place.
    const double back = std::strtod(r.value.c_str(), nullptr);
    EXPECT_LE(std::fabs(back - c.value), 0.5 * c.error) << r.value;
  }
}

TEST(RoundedValue, UndeterminedHeldAndNonFinite) {
  const struct {
    double value, error;
    const char* text;
    const char* errorText;
    bool determined;
  } cases[] = {
      {4999999.999999995, kInf, "5.00000e+06", "∞", false},  // six digits, not determined
      {1234.5678, kInf, "1234.57", "∞", false},
      {0.5000000000000001, 0, "0.5000000000000001", "0", true},  // held: exact
      {1e-12, 0, "1e-12", "0", true},
      {1.5, std::nan(""), "1.50000", "∞", false},
      {kInf, 1, "inf", "1.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const RoundedValue r = RoundToError(c.value, c.error);
    EXPECT_EQ(r.value, c.text);
    EXPECT_EQ(r.error, c.errorText);
    EXPECT_EQ(r.determined, c.determined);
  }
}

}  // namespace
}  // namespace orvane

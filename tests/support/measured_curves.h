// Measured-curve files for the fit's front ends: noise-free curves of a
// known cell in the CSV form ReadMeasuredCurve reads, and a temporary file
// that removes itself.
#pragma once

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "orvane/cell_model.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"

namespace orvane::testing_support {

inline std::string CsvNumber(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// "V,I" and `count` points of p's exact curve, evenly spaced from −0.2 V to
// `pastVoc` volts past the open-circuit voltage (before it when negative);
// with pvConvention the currents are negated (positive at short circuit).
inline std::string SyntheticCurveCsv(const CellParameters& p, int count = 60,
                                     bool pvConvention = false, double pastVoc = 0.02) {
  const double last = ComputeExactKeyPoints(p).points->Voc + pastVoc;
  std::string csv = "V,I\n";
  for (int k = 0; k < count; ++k) {
    const double V = -0.2 + (last + 0.2) * k / (count - 1);
    const double I = ExactCurrent(p, V);
    csv += CsvNumber(V) + ',' + CsvNumber(pvConvention ? -I : I) + '\n';
  }
  return csv;
}

// The same cell without light (Jph = 0, outside the exact solution's
// domain): explicit in the diode voltage Vd from −0.2 V to 0.7 V,
// I = S·Jo·expm1(Vd/Vt) + Vd/Rsh at V = Vd + I·Rs. No point has V > 0 and
// I < 0.
inline std::string DarkCurveCsv(const CellParameters& p, int count = 60) {
  const double Vt = p.n * kBoltzmann * p.T / kElementaryCharge;
  std::string csv = "V,I\n";
  for (int k = 0; k < count; ++k) {
    const double Vd = -0.2 + 0.9 * k / (count - 1);
    const double I = p.S * p.Jo * std::expm1(Vd / Vt) + Vd / p.Rsh;
    csv += CsvNumber(Vd + I * p.Rs) + ',' + CsvNumber(I) + '\n';
  }
  return csv;
}

// A file in /tmp holding `contents`, removed with the object.
class TempFile {
 public:
  explicit TempFile(std::string_view contents, const char* suffix = ".csv") {
    path_ = std::string("/tmp/orvane_test_XXXXXX") + suffix;
    const int fd = ::mkstemps(path_.data(), static_cast<int>(std::string_view(suffix).size()));
    if (fd >= 0) ::close(fd);
    std::ofstream(path_, std::ios::binary) << contents;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

}  // namespace orvane::testing_support

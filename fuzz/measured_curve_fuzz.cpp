// libFuzzer entry point; what must hold is in fuzz_checks.h.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return orvane::fuzz::Verdict("measured_curve_fuzz", orvane::fuzz::CheckMeasuredCurve(data, size));
}

// libFuzzer entry point; what must hold is in fuzz_checks.h.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return orvane::fuzz::Verdict("parse_input_fuzz", orvane::fuzz::CheckParseInput(data, size));
}

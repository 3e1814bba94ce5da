// Replays every checked-in fuzz input through the fuzzers' own checks: the
// seed corpora under fuzz/corpus/<target>/ and the findings saved under
// fuzz/regressions/<target>/, so a crash once found stays a test case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_checks.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Check = std::string (*)(const std::uint8_t*, std::size_t);

// Returns the number of inputs replayed.
int Replay(const std::string& target, Check check) {
  int count = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path dir = fs::path(ORVANE_FUZZ_DIR) / kind / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
          << entry.path();
      ++count;
    }
  }
  return count;
}

struct Target {
  const char* name;  // the fuzz target, its folder under corpus/ and regressions/
  Check check;
};

// Names each case by its target in test output (and in CTest's test names).
void PrintTo(const Target& t, std::ostream* os) {
  *os << t.name;
}

class FuzzRegression : public testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, ReplaysItsInputsWithoutFindings) {
  EXPECT_GT(Replay(GetParam().name, GetParam().check), 0) << "no inputs for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzRegression,
                         testing::Values(Target{"parse_input_fuzz", fuzz::CheckParseInput},
                                         Target{"format_result_fuzz", fuzz::CheckFormatResult},
                                         Target{"sweep_fuzz", fuzz::CheckSweep},
                                         Target{"sweep_budget_fuzz", fuzz::CheckSweepBudget},
                                         Target{"sweep_differential_fuzz",
                                                fuzz::CheckSweepDifferential},
                                         Target{"exact_solution_fuzz", fuzz::CheckExactSolution},
                                         Target{"fit_fuzz", fuzz::CheckFit}));

TEST(FuzzRegression, MeasuredCurveCorpus) {
  EXPECT_GT(Replay("measured_curve_fuzz", fuzz::CheckMeasuredCurve), 0);
}

}  // namespace
}  // namespace orvane

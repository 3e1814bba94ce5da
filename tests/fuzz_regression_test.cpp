// Replays every checked-in fuzz input through the fuzzers' own checks: the
// seed corpora under fuzz/corpus/<target>/ and the findings saved under
// fuzz/regressions/<target>/, so a crash once found stays a test case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(FuzzRegression, ParseInputCorpus) {
  EXPECT_GT(Replay("parse_input_fuzz", fuzz::CheckParseInput), 0);
}

TEST(FuzzRegression, FormatResultCorpus) {
  EXPECT_GT(Replay("format_result_fuzz", fuzz::CheckFormatResult), 0);
}

TEST(FuzzRegression, SweepCorpus) {
  EXPECT_GT(Replay("sweep_fuzz", fuzz::CheckSweep), 0);
}

TEST(FuzzRegression, SweepBudgetCorpus) {
  EXPECT_GT(Replay("sweep_budget_fuzz", fuzz::CheckSweepBudget), 0);
}

TEST(FuzzRegression, SweepDifferentialCorpus) {
  EXPECT_GT(Replay("sweep_differential_fuzz", fuzz::CheckSweepDifferential), 0);
}

TEST(FuzzRegression, ExactSolutionCorpus) {
  EXPECT_GT(Replay("exact_solution_fuzz", fuzz::CheckExactSolution), 0);
}

TEST(FuzzRegression, FitCorpus) {
  EXPECT_GT(Replay("fit_fuzz", fuzz::CheckFit), 0);
}

TEST(FuzzRegression, MeasuredCurveCorpus) {
  EXPECT_GT(Replay("measured_curve_fuzz", fuzz::CheckMeasuredCurve), 0);
}

}  // namespace
}  // namespace orvane

// The trial currents of one voltage, as a table with direct access.
//
// The literal scan visits I_0 = I_start, I_{k+1} = fl(I_k + 2e-8) while
// I_k < 0.01. Inside a binade the rounded addition adds the same multiple of
// the binade's spacing every time, so the sequence is a short list of
// arithmetic runs: I_k = first + (k − firstIndex)·step, computed exactly in
// double. The few steps where that cannot be shown (binade boundaries, the
// crossing of zero, the binade where 2e-8 is an exact tie) are single-entry
// runs taken from the literal addition itself.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

struct LatticeRun {
  std::uint64_t firstIndex;  // index k of `first`
  double first;              // I_firstIndex
  double step;               // exact increment within the run (0 for single entries)
  std::uint64_t count;       // number of trial currents in the run
};

class TrialCurrentLattice {
 public:
  // Builds the table for the trial currents from iStart upward, below
  // limit, by steps of `increment` (the sweep uses 2e-8 and 0.01).
  TrialCurrentLattice(double iStart, double increment, double limit);

  // False when the sequence would need an unusually long table; the solver
  // then leaves every voltage to the literal scan.
  bool Valid() const noexcept { return valid_; }

  // True when the sequence stalls: adding the increment to the last trial
  // current leaves it unchanged, so a scan that rejects it never ends.
  bool Stalls() const noexcept { return stalls_; }

  // Number of trial currents the literal scan evaluates when nothing is
  // accepted (up to and including the stalling one). Meaningful only when
  // Valid().
  std::uint64_t Size() const noexcept { return size_; }

  // The k-th trial current, bit for bit the value of k repeated additions.
  // Requires Valid() and k < Size().
  double At(std::uint64_t k) const noexcept;

  const std::vector<LatticeRun>& Runs() const noexcept { return runs_; }

 private:
  std::vector<LatticeRun> runs_;
  std::uint64_t size_ = 0;
  bool valid_ = true;
  bool stalls_ = false;
};

}  // namespace orvane

// Seeded random numbers for sampled tests: the same seed gives the same
// sample on every run and machine (std::mt19937_64 is fully specified).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

namespace orvane::testing_support {

class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}

  // Uniform in [0, 1).
  double Unit() { return std::uniform_real_distribution<double>(0, 1)(engine_); }
  // Spread evenly over the orders of magnitude between lo and hi (both > 0).
  double LogUniform(double lo, double hi) { return lo * std::pow(hi / lo, Unit()); }

  std::mt19937_64& Engine() noexcept { return engine_; }

 private:
  std::mt19937_64 engine_;
};

}  // namespace orvane::testing_support

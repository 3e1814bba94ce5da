// Cancellation of a running sweep, shared by the literal scan and the fast
// search.
#pragma once

#include <atomic>

namespace orvane {

// Thrown inside a current search when the caller asks the sweep to stop;
// RunSweep catches it and returns SweepEnd::Cancelled.
struct Cancelled {};

inline bool IsCancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

}  // namespace orvane

/*
 * Returns a NoConvergence failure for every input, as neither argument is read.
 */
#include "orvane/fit.h"

namespace orvane {

FitResult FitCell(std::span<const MeasuredPoint>, const FitKnown&) {
  FitResult r;
  r.failure = FitFailure::NoConvergence;
  r.reason = "not yet implemented";
  return r;
}

}  // namespace orvane

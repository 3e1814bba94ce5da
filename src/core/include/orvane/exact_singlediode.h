// The exact key points of a cell together with its exact currents at two
// voltages taken from them: half the open-circuit voltage and midway between
// the maximum power point and open circuit (the figures i_x and i_xx of
// pvlib's singlediode, there with the opposite sign). Model, domain, units
// and sign convention are those of exact_keypoints.h and exact_solution.h.
//
// The same doubles as the separate calls, bit for bit:
//   keyPoints = ComputeExactKeyPoints(p),
//   Ix  = ExactCurrent(p, Voc / 2),
//   Ixx = ExactCurrent(p, (Voc + Vmp) / 2),
// at less cost: the cell is prepared once for both currents, and its
// open-circuit root, which the key points and the preparation share, is
// solved once; the double-double refinement of open circuit is made only
// when a current's certificate relative to the root as solved declines
// (about 2% of module-like cells; see exact_solution.h). CPU time: see
// README, Speed (bench/exact_curve_bench.cpp).
// Checked in tests/exact_solution_test.cpp (ExactSolution.SingleDiodeIsTheSeparateCalls)
// on seeded random cells, also outside the domain and beyond a double.
#pragma once

#include <optional>

#include "orvane/cell_model.h"
#include "orvane/exact_keypoints.h"

namespace orvane {

struct ExactSingleDiode {
  ExactResult keyPoints;  // ComputeExactKeyPoints(p)
  // The currents (A, positive into the cell) where there are key points and
  // ExactCurrent would return one; std::nullopt where there are none or it
  // would throw EDomainError (for the reason, call it).
  std::optional<double> Ix, Ixx;
};

// Never throws (apart from std::bad_alloc for the reason's text).
ExactSingleDiode ComputeExactSingleDiode(const CellParameters& p);

}  // namespace orvane

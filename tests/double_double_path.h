// Force-included into a second build of the exact key point tests: their
// calls of ComputeExactKeyPoints go to the double-double computation, which
// is the production path wherever long double is not the x87 format. On
// x86-64 this keeps it under the same references and random sweeps.
#pragma once

#include "exact/exact_keypoints_impl.h"

#define ComputeExactKeyPoints exact::Compute<DoubleDouble>

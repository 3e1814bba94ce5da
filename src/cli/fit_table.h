// Many fits at once: one row per measured curve, the same columns for
// orvane-cli fit --batch and orvane.fit_many (orvane.dask.fit_curves).
//
// The columns, in order (FitTableColumns): the fitted parameters under their
// own names (kFitParameterNames: Jo, Jph, Rs, Rsh, n; one cell's, in the
// units of cell_inputs.h), their standard errors "<name>_se" and those for
// correlated residuals "<name>_se_correlated" (0 for a held parameter, NaN
// where the data do not determine it), rms_residual and max_residual [A],
// iterations, points (the curve's), warnings (the codes of FitWarningName,
// ";" between them, "" for none), error_kind (FitFailureName, "" for a
// fit that worked) and error_message (FitResult::reason). A failed curve has
// NaN for every figure and 0 iterations.
//
// FitCurves fits the curves on a pool of threads; each result is the one
// FitCell gives for that curve alone, bit for bit, whatever the number of
// threads (tests/cli_fit_batch_test.cpp, python/tests/test_fit_many.py).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/fit.h"

namespace orvane::cli {

// The long table both read (fit_batch.h, orvane.fit_many): a row per
// point, the curve it belongs to, its point, and what is known of its curve
// (the same on each of the curve's rows). Names in exact case.
enum class LongColumnRole { Curve, Point, PerCurve };
struct LongColumn {
  std::string_view name;
  LongColumnRole role;
  std::string_view meaning;
};
inline constexpr std::array<LongColumn, 9> kLongTableColumns = {{
    {"curve", LongColumnRole::Curve, "the curve's id"},
    {"V", LongColumnRole::Point, "voltage [V]"},
    {"I", LongColumnRole::Point, "current [A], positive into the cell"},
    {"sigma", LongColumnRole::Point, "the current's standard deviation [A] (optional)"},
    {"S", LongColumnRole::PerCurve, "cell area [cm^2] (optional)"},
    {"T", LongColumnRole::PerCurve, "temperature [K] (optional)"},
    {"Ns", LongColumnRole::PerCurve, "cells in series (optional)"},
    {"Np", LongColumnRole::PerCurve, "strings in parallel (optional)"},
    {"G", LongColumnRole::PerCurve,
     "irradiance, any unit (optional; not used by the fit, carried into the result)"},
}};

std::vector<std::string> FitTableColumns();

// "TooFewPoints", …; "" for None.
std::string_view FitFailureName(FitFailure failure) noexcept;

// The warnings' codes, ";" between them.
std::string FitWarningCodes(const FitResult& fit);

// One row's figures in column order: the 15 parameter columns, rms_residual,
// max_residual, iterations and points (the texts follow them).
inline constexpr std::size_t kFitTableNumbers = 3 * kFitParameterCount + 4;
std::array<double, kFitTableNumbers> FitTableNumbers(const FitResult& fit, std::size_t points);

// Runs fit(k, cancel) for k in [0, n) on up to `threads` threads (at least
// one), each k once; `cancel` is passed through (null for none). Once it is
// raised no further k begins. The first exception thrown by fit is rethrown
// after every thread has ended.
void FitCurves(std::size_t n, unsigned threads, const std::atomic<bool>* cancel,
               const std::function<void(std::size_t, const std::atomic<bool>*)>& fit);

}  // namespace orvane::cli

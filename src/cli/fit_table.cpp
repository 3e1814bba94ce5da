/*
 * Lays out one fit as a table row and runs many fits on several threads. FitTableColumns and
 * FitTableNumbers must keep the same order, since a figure is tied to its name by position alone.
 * The last three columns are texts and have no place in the numeric array. FitCurves knows nothing
 * of rows: it hands out indices and leaves storing results to its callback.
 */
#include "fit_table.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace orvane::cli {

std::vector<std::string> FitTableColumns() {
  std::vector<std::string> names;
  // The suffix is the outer loop, so all the values come first, then all the "_se" columns, then
  // the correlated ones.
  for (const std::string_view suffix : {"", "_se", "_se_correlated"}) {
    for (const std::string_view name : kFitParameterNames)
      names.push_back(std::string(name) + std::string(suffix));
  }
  for (const char* name : {"rms_residual", "max_residual", "iterations", "points", "warnings",
                           "error_kind", "error_message"})
    names.emplace_back(name);
  return names;
}

std::string_view FitFailureName(FitFailure failure) noexcept {
  switch (failure) {
    case FitFailure::None:
      return "";
    case FitFailure::InvalidKnown:
      return "InvalidKnown";
    case FitFailure::TooFewPoints:
      return "TooFewPoints";
    case FitFailure::NonFiniteData:
      return "NonFiniteData";
    case FitFailure::NoIlluminatedQuadrant:
      return "NoIlluminatedQuadrant";
    case FitFailure::NoConvergence:
      return "NoConvergence";
    case FitFailure::InvalidOptions:
      return "InvalidOptions";
    case FitFailure::Cancelled:
      return "Cancelled";
  }
  // Reached only by a value outside the enumerators.
  return "FitFailure";
}

std::string FitWarningCodes(const FitResult& fit) {
  std::string codes;
  for (const FitWarning& w : fit.warnings) {
    if (!codes.empty()) codes += ';';
    codes += FitWarningName(w.code);
  }
  return codes;
}

std::array<double, kFitTableNumbers> FitTableNumbers(const FitResult& fit, std::size_t points) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::array<double, kFitTableNumbers> row;
  row.fill(kNaN);
  constexpr std::size_t m = kFitParameterCount;
  // With five parameters, 15 and 16 are the residual figures, 17 the iterations and 18 the points.
  // The last two are set before the ok() check so that a failed fit has them too.
  row[3 * m + 2] = 0;
  row[3 * m + 3] = static_cast<double>(points);
  if (!fit.ok()) return row;
  // As FitJson: an error that is not finite is no figure.
  const auto finite = [](double v) { return std::isfinite(v) ? v : kNaN; };
  for (std::size_t k = 0; k < m; ++k) {
    row[k] = fit.cell.*kFitParameterMembers[k];
    row[m + k] = finite(fit.standardError[k]);
    row[2 * m + k] = finite(fit.correlatedStandardError[k]);
  }
  row[3 * m] = fit.rmsResidual;
  row[3 * m + 1] = fit.maxResidual;
  row[3 * m + 2] = fit.iterations;
  return row;
}

void FitCurves(std::size_t n, unsigned threads, const std::atomic<bool>* cancel,
               const std::function<void(std::size_t, const std::atomic<bool>*)>& fit) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex mutex;
  const auto work = [&] {
    try {
      // The flags are tested before fetch_add, so no index is taken and then dropped by a stop.
      // Each worker ends on an index of n or more.
      for (std::size_t k;
           !failed.load() && (cancel == nullptr || !cancel->load()) && (k = next.fetch_add(1)) < n;)
        fit(k, cancel);
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it is kept here; the
      // lock lets only the first one in.
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      failed.store(true);
    }
  };
  std::vector<std::thread> helpers;
  // The calling thread is one of the workers: n = 3 with 8 threads gives a count of 3, hence two
  // helpers.
  const std::size_t count = std::min<std::size_t>(n, std::max(1u, threads));
  for (std::size_t t = 1; t < count; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  // Read without the lock, as every helper has been joined.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orvane::cli

// orvane-cli fit: the cell parameters fitted to a measured I-V curve.
//
// The curve is a measured-curve file as ReadCurve reads it (measured_curve.h),
// with the choices of `reading` (the area S for a density is --S; flipSign,
// --flip-sign, is reading.sign = Flip). S, T and any held parameter are texts converted exactly as
// the main command converts its parameters (ParseInput under the current decimal separator). The
// result:
// - summary: the reader's report (ReaderReportLines) and a blank line,
//   then each parameter "name = value ± standard error [unit]" ("(held)"
//   and "(known)" for the fixed ones), the RMS and largest residual, the
//   iterations and the number of points, then the exact key points of the
//   fitted cell as --exact prints them. Parameter values, their errors and
//   the residual figures are the fewest digits that convert back to the
//   same doubles under the current separator (FormatInput), so a value can
//   be passed back as --Jo … unchanged.
// - csv: "V,I,I_fit,residual", one row per point in input order (currents
//   after --flip-sign; I_fit empty where the fitted cell has no exact
//   current), shortest round-trip numbers with ".".
// For a module (Ns, Np: module_layout.h) the points are the module's and
// the parameters one cell's; the summary adds "Ns = … (known)" and
// "Np = … (known)" and heads the key points with the module's layout, the
// csv's I_fit and residual and the key points are the module's, and the
// json has "module" (FitJson).
//   After those, the fit's choices where taken (fitted_points with a window,
//   robust_scale and down_weighted with a robust loss), the lag-1
//   autocorrelation of the residuals, the standard errors for correlated
//   residuals (the larger of AR(1) and the block sandwich) with the AR(1) factor, and the warnings,
//   one "warning: " line each.
// - json: parameters (S … T), standard_errors (Jo … n; null where the data
//   do not determine a parameter, 0 for a held one), held, rms_residual,
//   max_residual, iterations, points, residuals, fitted_points,
//   standard_errors_correlated, autocorrelation, error_inflation,
//   robust_scale, down_weighted, warnings, exact (or null with
//   exact_reason), reader (ReaderJson): FitJson.
// With csv, the warnings go to err, "orvane-cli: fit: warning: " each.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>

#include "batch.h"
#include "cli.h"
#include "orvane/cell_inputs.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"

namespace orvane::cli {

enum class FitFormat { Summary, Csv, Json };

struct FitRequest {
  std::string file;  // "-" for standard input
  std::string S{InputOf(&CellParameters::S).defaultText};
  std::string T{InputOf(&CellParameters::T).defaultText};
  std::array<std::optional<std::string>, kFitParameterCount> held;  // texts, by FitParameter
  bool flipSign = false;
  // --Ns, --Np: texts, converted and checked by ConvertModuleCount.
  std::optional<std::string> Ns, Np;
  ReadCurveOptions reading;          // reading.S is set from S
  std::optional<std::string> range;  // "FROM:TO" (V), texts as those of S and T
  bool quadrant = false;             // only 0 <= V <= Voc
  FitLoss loss = FitLoss::Linear;
  bool strict = false;  // warnings make the exit code kExitWarnings
  FitFormat format = FitFormat::Summary;
  // Many curves (fit_batch.h): --batch FILE|- (a long table; `file` unused)
  // or --batch-files LIST, with `jobs` worker threads (0: one per core), the
  // result in `batchFormat`; a progress line on err when `progress`. S, T,
  // Ns and Np are then every curve's unless a column gives them (givenS,
  // givenT: --S, --T were on the command line).
  std::optional<std::string> batch, batchFiles;
  unsigned jobs = 0;
  BatchFormat batchFormat = BatchFormat::Csv;
  bool progress = false;
  bool givenS = false, givenT = false;
};

// Runs the fit and writes its result to out. Returns the exit code: 0,
// kExitWarnings when `strict` and the fit has warnings (the result is
// written all the same, and a line on err counts them), or 1
// with "orvane-cli: fit: " and the reason on err when a text does not
// convert, the file cannot be read, a row is bad ("FILE:LINE: …") or the fit
// fails (FitResult::reason). With --batch or --batch-files: 0, 1 when a
// curve failed ("N of M curves failed" on err), 2 for a header that does not
// name the columns or a list that cannot be read, 3 with `strict` when a
// curve has warnings. When stop->stop is raised the fit stops at its
// next evaluation, nothing is written to out, and the exit code is
// 128 + stop->signal.
int RunFit(const FitRequest& request, std::ostream& out, std::ostream& err,
           const StopRequest* stop = nullptr);

}  // namespace orvane::cli

// The JSON records of the command-line tool and the Python package, one
// layout each, written in this one place (the only user of nlohmann/json
// outside the tests). Numbers are JSON's shortest round-trip texts, which
// read back as the same doubles; a value that has none is null.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "execute.h"
#include "orvane/cell_model.h"
#include "orvane/conditions_fit.h"
#include "orvane/datasheet.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/module_layout.h"
#include "orvane/parameter_series.h"

namespace orvane::cli {

// A module's layout (module_layout.h) in every record: "module": {"Ns": …,
// "Np": …} right after "parameters" (which stay one cell's), only when the
// layout is not the single cell, so a cell's records read as before.
//
// orvane-cli --format=json: inputs, parameters, points, fields, figures,
// progress, error (kind, message, the input whose text failed), "stopped"
// when cancelled, evaluations and, when asked for, "exact" (the key points
// of kKeyPoints, or null with "exact_reason") and "exact_points"
// ([[V, I or null], …]), both of the module for a module. Indented by two,
// with a final newline.
std::string ExecutionJson(const Execution& record);

// orvane-cli --curve --format=json: {"parameters": {S … T}, "curve": [[V, I], …]},
// and "stopped": true after the curve when a signal cut it short.
std::string CurveJson(const CellParameters& p, std::span<const double> voltages,
                      std::span<const double> currents, const ModuleLayout& layout = {},
                      bool stopped = false);

// orvane-cli --vary --format=json: {"parameters": {S … T} with the varied
// input null, "module" (for a module), "vary": NAME, "rows": [{NAME: value,
// "exact": {Voc …} or null, and "exact_reason" where null}, …]}.
std::string VaryJson(const CellParameters& base, const ParameterSeries& series,
                     std::span<const ExactResult> results, const ModuleLayout& layout = {});

// orvane-cli fit --format=json and orvane.fit: parameters (S … T),
// standard_errors (Jo … n; null where not finite, 0 for a held one), held,
// rms_residual, max_residual, iterations, points, residuals (null unless
// `withResiduals`: the Python package puts its array there; null for a
// point outside the window where the fitted cell has no current),
// fitted_points, standard_errors_correlated (as standard_errors, for
// correlated residuals), autocorrelation (lag-1 of the residuals),
// error_inflation (the AR(1) part's factor), robust_scale (0 for least squares), down_weighted (the
// 1-based numbers of the points a robust loss down-weighted), warnings
// ([{code, message, figure, limit, and from and to (V) for current_falls,
// parameter for window_shift}]), exact (the key points of the fitted cell,
// or null with exact_reason) and, given a reader's report, reader
// (ReaderJson's object), and given each point's line in the file (`lines`),
// down_weighted_lines (the lines of the down-weighted points). For a module (`layout`): residuals
// and key points of the module, parameters and standard errors of one cell.
std::string FitJson(const FitResult& fit, bool withResiduals, const ModuleLayout& layout = {},
                    const ReaderReport* reader = nullptr, std::span<const std::size_t> lines = {});

// orvane-cli fit --format=csv and the window's fit report's CSV: "V,I,I_fit,residual" and a
// row per point in input order (the fitted cell's current at each voltage, the module's for a
// module; empty where it has none), ShortestText numbers, a final newline. (Not JSON, but the
// same record as FitJson, so kept beside it where every front end reaches it.)
std::string FitCsv(const FitResult& fit, const ModuleLayout& layout,
                   std::span<const MeasuredPoint> points);

// orvane-cli fit's "reader" and orvane.read_curve's "report": encoding,
// separator, decimal_comma, voltage {column, name, unit}, current {column,
// name, unit, density}, sigma {column, name, unit} (only with a sigma
// column), sign_flipped, sign_reason, points, lines [first,
// last], skipped [{first, last, why}]. Not indented, no final newline.
std::string ReaderJson(const ReaderReport& report);

// orvane-cli datasheet --format=json and orvane.from_datasheet: datasheet
// (the figures of kDatasheetFields as used, Eg_ref and dEgdT included),
// material (its name, or null when the band gap was given by hand),
// parameters (the cell's S … T at the reference conditions), alpha_Jsc
// (A/cm²/K), module (kModuleParameters: IL, I0, Rs, Rsh, nNsVth in module
// amperes, volts and ohms) and reproduced (kReproducedFigures). Indented by
// two, with a final newline.
std::string DatasheetJson(const Datasheet& sheet, std::string_view material,
                          const DatasheetSolution& solution);

// orvane-cli fit --conditions --format=json: parameters (the reference
// cell's S … T), alpha_Jsc, Eg_ref, dEgdT, standard_errors (Jo, Jph, Rs,
// Rsh, n, alpha_Jsc, Eg_ref; 0 for a held one, null where undetermined),
// weighted_rms, points, iterations, curves ([{curve, G, T, points, rms,
// flagged}] in input order). Indented by two, with a final newline.
std::string ConditionsFitJson(const ConditionsFitResult& fit, std::span<const std::string> ids,
                              std::span<const ConditionsCurve> curves);

// `text` as a JSON string literal, invalid UTF-8 replaced by U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace orvane::cli

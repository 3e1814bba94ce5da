/*
 * Turns the texts of a fit request into numbers, reads a measured curve, fits a cell to it and
 * writes the result as a summary, CSV or JSON. RunFit drives the sequence: options are converted
 * before the input is opened, then a single curve is read, fitted and written, while a batch
 * request branches off to worker-thread runners. Input problems on the single-curve path travel as
 * one local exception type and end as one line on err. A raised stop flag is looked at after each
 * long step, so that an interrupted run ends with the signal's exit code and not as bad input.
 * Nothing reaches out on the single-curve path until the fit has succeeded.
 */
#include "fit_command.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "cli.h"
#include "execute.h"
#include "fit_batch.h"
#include "input.h"
#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/exceptions.h"
#include "orvane/measured_curve.h"
#include "orvane/module_layout.h"
#include "orvane/number_text.h"
#include "orvane/trace.h"
#include "writers.h"

namespace orvane::cli {
namespace {

// A conversion or reading failure: what follows "orvane-cli: fit: ".
struct FitInputError {
  // Holds no program prefix and may quote raw option text or a file name; the handler in RunFit
  // adds the prefix and escapes control characters.
  std::string message;
};

// Rethrows a library exception as FitInputError with the option's name in front, so a bad --T text
// reads "--T: " and then the reason.
double Convert(const std::string& text, std::string_view name) {
  try {
    return ParseInput(text);
  } catch (const Exception& e) {
    throw FitInputError{"--" + std::string(name) + ": " + ErrorBoxText(e.Message())};
  }
}

// --range=FROM:TO: both ends converted as --S is.
void ConvertRange(const std::string& text, FitOptions& options) {
  const std::size_t colon = text.find(':');
  // Exactly one colon is accepted. "0.1:0.5" has it at index 3 and splits into "0.1" and "0.5";
  // "0.5" and "0:1:2" are both refused here, before any conversion.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
    throw FitInputError{"--range: '" + text + "' is not FROM:TO"};
  options.from = Convert(text.substr(0, colon), "range");
  options.to = Convert(text.substr(colon + 1), "range");
}

// Opening and reading fail in different ways, one by return value and one by exception; both
// become FitInputError here, so the caller has one kind of failure to handle.
std::string ReadAll(const std::string& file, const std::atomic<bool>* stop) {
  Input input;
  if (std::string problem; !input.Open(file, problem, stop))
    throw FitInputError{"cannot open " + input.Label() + ": " + problem};
  try {
    return input.ReadAll();
  } catch (const InputReadError& e) {
    throw FitInputError{"cannot read " + input.Label() + ": " + e.reason};
  }
}

// The summary's lines after the key points: the choices' report, the lag-1
// autocorrelation and the errors for correlated residuals, "name ± SE [unit]".
void WriteCorrelatedErrors(const FitResult& fit, std::span<const std::size_t> lines,
                           std::ostream& out) {
  // There is one residual per point of the curve, so a differing count means that some points were
  // left out of the fit.
  if (fit.fittedPoints != fit.residuals.size())
    out << "fitted_points = " << fit.fittedPoints << '\n';
  if (fit.robustScale > 0) {
    out << "robust_scale = " << FormatInput(fit.robustScale) << " [A]\n"
        << "down_weighted =";
    // Indices are 0-based and printed 1-based: indices 0 and 4 come out as "1 5".
    for (std::size_t i : fit.downWeighted) out << ' ' << i + 1;
    out << '\n';
    // The same points again as lines of the input file. When lines is not empty it must run
    // parallel to the points, since a point's index is used on it directly.
    if (!lines.empty()) {
      out << "down_weighted_lines =";
      for (std::size_t i : fit.downWeighted) out << ' ' << lines[i];
      out << '\n';
    }
  }
  out << "autocorrelation = " << FormatInput(fit.autocorrelation) << '\n'
      << "\nStandard errors for correlated residuals (the larger of AR(1) ×"
      << FormatInput(fit.errorInflation) << " and the block sandwich):\n";
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    if (!fit.fitted[k]) continue;
    const CellInput& input = InputOf(kFitParameterMembers[k]);
    std::string name(input.name);
    // Pads the name so that the signs line up: "Jo" becomes "Jo ". A name longer than three
    // characters would be cut.
    name.resize(3, ' ');
    out << name << " ± " << FormatInput(fit.correlatedStandardError[k]) << UnitSuffix(input.unit)
        << '\n';
  }
}

// The layout must be the one the fit was given, because the key points are computed from the
// fitted cell and this layout together.
void WriteFitSummary(const FitResult& fit, const ModuleLayout& layout, const ReaderReport& reader,
                     std::span<const std::size_t> lines, std::ostream& out) {
  for (const std::string& line : ReaderReportLines(reader)) out << line << '\n';
  out << '\n';
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    // The table entry supplies the name, the unit and the member pointer, so the label and the
    // value read from fit.cell cannot drift apart.
    const CellInput& input = InputOf(kFitParameterMembers[k]);
    std::string name(input.name);
    name.resize(3, ' ');
    out << name << " = " << FormatInput(fit.cell.*input.member);
    // A held parameter has no error to show and is marked "(held)" after its unit instead.
    if (fit.fitted[k]) out << " ± " << FormatInput(fit.standardError[k]);
    out << UnitSuffix(input.unit) << (fit.fitted[k] ? "" : " (held)") << '\n';
  }
  for (const CellInput* input : {&InputOf(&CellParameters::S), &InputOf(&CellParameters::T)}) {
    std::string name(input->name);
    name.resize(3, ' ');
    out << name << " = " << FormatInput(fit.cell.*input->member) << UnitSuffix(input->unit)
        << " (known)\n";
  }
  if (!layout.IsSingleCell()) {
    out << "Ns  = " << FormatInput(layout.Ns) << " (known)\n"
        << "Np  = " << FormatInput(layout.Np) << " (known)\n";
  }
  out << "\nrms_residual = " << FormatInput(fit.rmsResidual) << " [A]\n"
      << "max_residual = " << FormatInput(fit.maxResidual) << " [A]\n"
      << "iterations = " << fit.iterations << '\n'
      << "points = " << fit.residuals.size() << '\n'
      << "\nExact key points of the " << ModuleLabel(layout, "fitted cell") << ":\n";
  WriteExactKeyPoints(ComputeModuleKeyPoints(fit.cell, layout), out);
  out << '\n';
  WriteCorrelatedErrors(fit, lines, out);
  // The separating blank line is tied to the warnings, so a fit without them does not end in an
  // empty line.
  if (!fit.warnings.empty()) out << '\n';
  for (const FitWarning& w : fit.warnings) out << "warning: " << w.message << '\n';
}

// The exit code is the base of 128 plus the signal number, so SIGINT (2) gives 130.
int Stopped(const StopRequest& stop, std::ostream& err) {
  const int signal = stop.signal.load();
  err << "orvane-cli: fit: stopped by signal " << signal << '\n';
  return kExitSignalBase + signal;
}

// --batch and --batch-files, once the options have been converted.
int RunFitBatchMode(const FitRequest& request, const FitKnown& known, const FitOptions& fit,
                    std::ostream& out, std::ostream& err, const StopRequest* stop) {
  FitBatchOptions options;
  options.format = request.batchFormat;
  // Zero jobs means one per core. hardware_concurrency may itself return 0 when the count is
  // unknown, hence the floor of 1.
  options.jobs =
      request.jobs > 0 ? request.jobs : std::max(1u, std::thread::hardware_concurrency());
  options.progress = request.progress;
  options.stop = stop != nullptr ? &stop->stop : nullptr;
  options.known = known;
  // S and T have default texts, so their presence proves nothing and separate flags tell whether
  // the user gave them. Ns and Np are optional, and being set is proof enough.
  options.givenS = request.givenS;
  options.givenT = request.givenT;
  options.givenNs = request.Ns.has_value();
  options.givenNp = request.Np.has_value();
  options.fit = fit;
  // Flipping can be requested in two places; either one sets the flag, and both together do not
  // cancel out.
  options.flipSign = request.flipSign || request.reading.sign == CurveSign::Flip;
  options.reading = request.reading;
  FitBatchSummary summary;
  std::string label;
  if (request.batch) {
    Input input;
    if (std::string problem; !input.Open(*request.batch, problem, options.stop)) {
      err << "orvane-cli: fit: --batch: cannot open " << EscapeControlCharacters(input.Label())
          << ": " << problem << '\n';
      return kExitUsage;
    }
    // Copied out because input ends with this block, while the read error message further down
    // still needs the label.
    label = input.Label();
    options.inputBytes = input.RegularFileSize();
    // The stream borrows the buffer of input, so input has to outlive the whole batch run.
    std::istream in(&input.Buffer());
    summary = RunFitBatch(in, out, err, options);
  } else {
    std::vector<std::string> files;
    if (std::string problem; !ListCurveFiles(*request.batchFiles, files, problem, options.stop)) {
      err << "orvane-cli: fit: --batch-files: cannot read '"
          << EscapeControlCharacters(*request.batchFiles) << "': " << problem << '\n';
      return kExitUsage;
    }
    summary = RunFitBatchFiles(files, out, err, options);
  }
  // A signal while the header was awaited ends the input early: that is no
  // fault of the header.
  if (summary.headerError && stop != nullptr && stop->stop.load()) {
    // Recasting the error as a stop lets the checks below return the signal's exit code instead of
    // kExitUsage.
    summary.headerError.reset();
    summary.stopped = true;
  }
  // The first matching check decides the exit code, so the order is a ranking: header error, read
  // error, stop, failed curves, then strict warnings. With 10 curves, 1 failed and 3 with
  // warnings, the result is kExitFailed and the warnings are not counted on err, even under
  // strict.
  if (summary.headerError) {
    err << "orvane-cli: fit: --batch: " << EscapeControlCharacters(*summary.headerError) << '\n';
    return kExitUsage;
  }
  if (summary.readError) {
    err << "orvane-cli: fit: --batch: cannot read " << EscapeControlCharacters(label) << ": "
        << *summary.readError;
    if (summary.curves > 0) err << " (after " << summary.curves << " curves)";
    err << '\n';
    return kExitFailed;
  }
  if (summary.stopped) {
    const int signal = stop != nullptr ? stop->signal.load() : 0;
    err << "orvane-cli: fit: stopped by signal " << signal << " after " << summary.curves
        << " curves\n";
    return kExitSignalBase + signal;
  }
  if (summary.failed > 0) {
    err << "orvane-cli: fit: " << summary.failed << " of " << summary.curves << " curves failed\n";
    return kExitFailed;
  }
  if (request.strict && summary.warned > 0) {
    err << "orvane-cli: fit: " << summary.warned << " of " << summary.curves
        << " curves with warnings (--strict)\n";
    return kExitWarnings;
  }
  return kExitOk;
}

}  // namespace

// The stop pointer may be null, which is why each use tests it first.
int RunFit(const FitRequest& request, std::ostream& out, std::ostream& err,
           const StopRequest* stop) {
  FitKnown known;
  FitOptions options;
  options.quadrant = request.quadrant;
  options.loss = request.loss;
  std::vector<MeasuredPoint> points;
  ReaderReport reader;
  std::vector<std::size_t> lines;  // each point's line in the file
  try {
    if (request.range) ConvertRange(*request.range, options);
    known.S = Convert(request.S, "S");
    known.T = Convert(request.T, "T");
    // Texts, names and known values share one index, the fit parameter's. A parameter without a
    // text stays unset in known.held.
    for (std::size_t k = 0; k < kFitParameterCount; ++k) {
      if (request.held[k]) known.held[k] = Convert(*request.held[k], kFitParameterNames[k]);
    }
    // The tuples hold pointers, so the loop writes straight into known.layout, and a count that
    // was not given keeps its default.
    for (const auto& [text, name, count] : {std::tuple{&request.Ns, "Ns", &known.layout.Ns},
                                            std::tuple{&request.Np, "Np", &known.layout.Np}}) {
      if (!*text) continue;
      std::string problem;
      const std::optional<double> value = ConvertModuleCount(name, **text, problem);
      if (!value) throw FitInputError{problem};
      *count = *value;
    }
    // Branches off once the shared options are converted, so a bad --S or --range is reported the
    // same way for one curve and for many.
    if (request.batch || request.batchFiles)
      return RunFitBatchMode(request, known, options, out, err, stop);
    const std::string text = ReadAll(request.file, stop != nullptr ? &stop->stop : nullptr);
    // A signal while the input was awaited ends it early: not a bad file.
    if (stop != nullptr && stop->stop.load()) return Stopped(*stop, err);
    try {
      ReadCurveOptions readOptions = request.reading;
      // The area comes from the converted --S text and replaces whatever request.reading carried.
      readOptions.S = known.S;
      // The flag can turn flipping on but not off; without it the sign choice in request.reading
      // stands.
      if (request.flipSign) readOptions.sign = CurveSign::Flip;
      CurveReading reading = ReadCurve(text, readOptions);
      points = std::move(reading.points);
      lines = std::move(reading.lines);
      options.sigma = std::move(reading.sigma);
      reader = std::move(reading.report);
    } catch (const EMeasuredData& e) {
      throw FitInputError{(request.file == "-" ? std::string("<stdin>") : request.file) + ':' +
                          std::to_string(e.line()) + ": " + e.detail()};
    }
  } catch (const FitInputError& e) {
    err << "orvane-cli: fit: " << EscapeControlCharacters(e.message) << '\n';
    return kExitFailed;
  }
  FitResult fit = FitCell(points, known, options, stop != nullptr ? &stop->stop : nullptr);
  // Tested ahead of the general failure check, so that a cancelled fit returns the signal's exit
  // code and not kExitFailed.
  if (fit.failure == FitFailure::Cancelled) return Stopped(*stop, err);
  if (!fit.ok()) {
    err << "orvane-cli: fit: " << EscapeControlCharacters(fit.reason) << '\n';
    return kExitFailed;
  }
  // Added before any output, so the reader's sign warning appears in each format beside the fit's
  // own and counts under strict.
  if (std::optional<FitWarning> sign = SignFlipWarning(reader)) fit.warnings.push_back(*sign);
  switch (request.format) {
    case FitFormat::Summary:
      WriteFitSummary(fit, known.layout, reader, lines, out);
      break;
    case FitFormat::Csv:
      out << FitCsv(fit, known.layout, points);
      for (const FitWarning& w : fit.warnings)
        err << "orvane-cli: fit: warning: " << EscapeControlCharacters(w.message) << '\n';
      break;
    case FitFormat::Json:
      out << FitJson(fit, true, known.layout, &reader, lines);
      break;
  }
  // Comes after the output is written, so strict changes the exit code and adds a line on err but
  // does not withhold the result.
  if (request.strict && !fit.warnings.empty()) {
    err << "orvane-cli: fit: " << fit.warnings.size()
        << (fit.warnings.size() == 1 ? " warning" : " warnings") << " (--strict)\n";
    return kExitWarnings;
  }
  return kExitOk;
}

}  // namespace orvane::cli

// orvane-cli fit --conditions INDEX: one set of reference parameters fitted
// to many curves at their irradiances and temperatures (conditions_fit.h).
//
// INDEX (FILE of the fit subcommand, "-" for standard input) is a CSV file
// with a header, either
//   - a long table "curve,G,T,V,I" (any column order, more columns ignored):
//     one row per point, G in W/m², T in K (the same on every row of a
//     curve), V in volts, I in amperes into the cell; or
//   - an index "file,G,T": one curve file per row, read as the fit reads its
//     FILE (--columns, the units and --sign apply), relative paths taken from
//     INDEX's folder.
// Numbers with ".", comment lines ("#") and blank lines skipped. --S, --Ns,
// --Np as for one curve; --T and held parameters do not apply (usage
// errors). The band gap is --material's (default c-Si) or --Eg-ref and
// --dEgdT; --alpha-Jsc (default 0) is held unless --fit-alpha, Eg_ref
// unless --fit-Eg.
//
// Output: summary: the reference parameters "name = value ± standard error
// [unit]" ((known) for S and T, (held) for the held ones), the weighted RMS,
// points and iterations, then "curve,G,T,rms,flagged" and one row per curve
// in the order of the input. json: ConditionsFitJson. Exit codes: 0; 1 with
// "orvane-cli: fit: " and the reason (INDEX:LINE for a bad row, the curve
// file's name and line for a bad file, the fit's reason); 128 + the signal's
// number when stopped.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli.h"
#include "fit_command.h"
#include "orvane/operating_conditions.h"

namespace CLI {
class App;
}

namespace orvane::cli {

struct ConditionsFitOptions {
  bool enabled = false;  // --conditions
  std::string material{kDefaultMaterial.name};
  std::optional<std::string> alphaJsc, EgRef, dEgdT;
  bool fitAlpha = false, fitEg = false;
};

// Adds --conditions and its options to the fit subcommand.
void AddConditionsFitOptions(CLI::App& fit, ConditionsFitOptions& options);

// Runs the fit of the series named by request.file (see above).
int RunConditionsFit(const FitRequest& request, const ConditionsFitOptions& options,
                     std::ostream& out, std::ostream& err, const StopRequest* stop);

}  // namespace orvane::cli

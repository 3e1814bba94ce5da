// orvane-cli datasheet: a module's reference parameters from its datasheet
// (datasheet.h).
//
// The figures are the options of kDatasheetFields (--Isc, --Voc, --Imp,
// --Vmp, --alpha-Isc, --beta-Voc, --Ns required; --S, --Eg-ref, --dEgdT
// optional), texts converted exactly as the main command converts its
// parameters (ParseInput under the current decimal separator); --material
// names a preset of kMaterials (default c-Si) whose band gap --Eg-ref and
// --dEgdT override. The result:
// - summary: the cell's parameters at the reference conditions as
//   "name = value [unit]" (values that the main command's options convert
//   back to the same doubles, so they can be passed on as --Jo …), alpha_Jsc,
//   the module's five (kModuleParameters) and the figures the solved module
//   reproduces (kReproducedFigures); without --S a note that the densities
//   are per 1 cm².
// - json: DatasheetJson.
// Exit codes: 0; 1 with "orvane-cli: datasheet: " and the reason on err when
// a text does not convert or the datasheet has no solution (the figure at
// fault first: EDatasheetError); 2 for a usage error (a missing figure, an
// unknown material).
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>

#include "orvane/datasheet.h"

namespace CLI {
class App;
}

namespace orvane::cli {

struct DatasheetOptions {
  std::array<std::optional<std::string>, kDatasheetFields.size()> texts;  // by kDatasheetFields
  std::string material{kDefaultMaterial.name};
  std::string format = "summary";
  std::string separator;
};

// Adds the subcommand "datasheet" with its options to `app`.
CLI::App* AddDatasheetCommand(CLI::App& app, DatasheetOptions& options);

// Runs it once parsed (after the separator is set); returns the exit code.
int RunDatasheet(const DatasheetOptions& options, std::ostream& out, std::ostream& err);

}  // namespace orvane::cli

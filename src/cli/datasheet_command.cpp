/*
 * Collects the datasheet figures as texts, converts them into a Datasheet, has SolveDatasheet find
 * the reference parameters and prints these as JSON or a summary. The table kDatasheetFields
 * drives both halves: AddDatasheetCommand makes one option per entry and stores its text at the
 * entry's index, and RunDatasheet walks the same indices to convert it. Checks on missing or
 * malformed figures therefore happen in RunDatasheet, after parsing.
 */
#include "datasheet_command.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "writers.h"

namespace orvane::cli {
namespace {

// "alpha_Isc" → "--alpha-Isc".
std::string OptionName(std::string_view name) {
  std::string option = "--" + std::string(name);
  // Starts from the finished "--name" string; its leading dashes are unaffected, as only
  // underscores change.
  for (char& c : option) {
    if (c == '_') c = '-';
  }
  return option;
}

std::string MaterialNames() {
  std::string names;
  for (const Material& m : kMaterials) names += (names.empty() ? "" : ", ") + std::string(m.name);
  return names;
}

}  // namespace

// The callbacks write through a reference to options, which must outlive parsing. The index i is
// captured by value, since the loop variable is gone by the time a callback runs.
CLI::App* AddDatasheetCommand(CLI::App& app, DatasheetOptions& options) {
  CLI::App* command = app.add_subcommand(
      "datasheet",
      "Solves a module's reference parameters (1000 W/m^2, 298.15 K) from its datasheet: the "
      "model then reproduces Isc, Voc, the maximum power point and beta_Voc.");
  for (std::size_t i = 0; i < kDatasheetFields.size(); ++i) {
    const DatasheetField& f = kDatasheetFields[i];
    command
        ->add_option_function<std::string>(
            OptionName(f.name), [&options, i](const std::string& text) { options.texts[i] = text; },
            std::string(f.description) + UnitSuffix(f.unit) + (f.required ? " (required)" : ""))
        ->type_name("TEXT");
  }
  std::vector<std::string> names;
  for (const Material& m : kMaterials) names.emplace_back(m.name);
  command
      ->add_option("--material", options.material,
                   "band gap preset: " + MaterialNames() + " (default c-Si)")
      ->check(CLI::IsMember(names))
      ->type_name("NAME");
  command->add_option("--format", options.format, "output: summary, json")
      ->check(CLI::IsMember({"summary", "json"}))
      ->default_str("summary");
  // Only stored here; RunDatasheet does not look at it, so the caller has to apply it before the
  // texts are converted.
  command->add_option("--decimal-separator", options.separator,
                      "one character; default: the decimal point of the user's locale");
  return command;
}

// Fields are handled in table order and the first problem ends the run. A missing figure or value
// returns kExitUsage, a text that does not convert or an unsolvable sheet kExitFailed.
int RunDatasheet(const DatasheetOptions& options, std::ostream& out, std::ostream& err) {
  const Material& material = *FindMaterial(options.material);
  Datasheet sheet;
  // The preset's band gap goes in first, so that --Eg-ref and --dEgdT, if given, overwrite it in
  // the loop below. Giving just one keeps the preset's value for the other.
  sheet.EgRef = material.EgRef;
  sheet.dEgdT = material.dEgdT;
  bool byHand = false;
  for (std::size_t i = 0; i < kDatasheetFields.size(); ++i) {
    const DatasheetField& f = kDatasheetFields[i];
    const std::string option = OptionName(f.name);
    if (!options.texts[i]) {
      if (!f.required) continue;
      err << "orvane-cli: datasheet: " << option << " is required\n"
          << "Run with datasheet --help for more information.\n";
      return kExitUsage;
    }
    // A text starting with two dashes is taken for the next option, meaning the value was left
    // out. One dash passes, so a negative coefficient such as -0.12 reaches ParseInput.
    if (options.texts[i]->rfind("--", 0) == 0) {
      err << "orvane-cli: datasheet: " << option << " needs a value, not '" << *options.texts[i]
          << "'\nRun with datasheet --help for more information.\n";
      return kExitUsage;
    }
    try {
      sheet.*f.member = ParseInput(*options.texts[i]);
    } catch (const Exception& e) {
      err << "orvane-cli: datasheet: " << option << ": " << ErrorBoxText(e.Message()) << '\n';
      return kExitFailed;
    }
    // One overridden band gap figure is enough for the result to stop carrying the preset's name.
    if (f.member == &Datasheet::EgRef || f.member == &Datasheet::dEgdT) byHand = true;
  }
  // The sheet holds a value for S either way, so whether the user gave it can be seen only from
  // the texts.
  bool areaGiven = false;
  for (std::size_t i = 0; i < kDatasheetFields.size(); ++i) {
    if (kDatasheetFields[i].member == &Datasheet::S) areaGiven = options.texts[i].has_value();
  }
  DatasheetSolution solution;
  try {
    solution = SolveDatasheet(sheet);
  } catch (const EDatasheetError& e) {
    err << "orvane-cli: datasheet: " << e.Message() << '\n';
    return kExitFailed;
  }
  // The JSON record gets an empty name when the band gap is not purely the preset's; the summary
  // says "by hand" instead.
  const std::string_view materialName = byHand ? std::string_view() : material.name;
  if (options.format == "json") {
    out << DatasheetJson(sheet, materialName, solution);
    return kExitOk;
  }
  out << "Cell at the reference conditions (" << FormatInput(kReferenceIrradiance) << " W/m^2, "
      << FormatInput(kReferenceTemperature) << " K), material "
      << (byHand ? std::string("by hand") : std::string(material.name)) << " (Eg_ref "
      << FormatInput(sheet.EgRef) << " eV, dEgdT " << FormatInput(sheet.dEgdT) << " /K):\n";
  for (const CellInput& input : kCellInputs)
    out << input.name << " = " << FormatInput(solution.reference.cell.*input.member)
        << UnitSuffix(input.unit) << '\n';
  out << "alpha_Jsc = " << FormatInput(solution.reference.alphaJsc) << " [A/cm^2/K]\n";
  if (!areaGiven)
    out << "note: S is the default 1 cm^2: give --S, the area of one cell, for its true "
           "densities and efficiency\n";
  out << "\nModule of " << FormatInput(sheet.Ns) << " cells in series:\n";
  for (const SolutionField& f : kModuleParameters)
    out << f.name << " = " << FormatInput(solution.*f.member) << UnitSuffix(f.unit) << '\n';
  out << "\nReproduced by the solved module:\n";
  // NaN in the sheet stands for a gamma_Pmp that was not given. It needs isnan, because NaN
  // compares unequal even to itself.
  const bool gammaMatched = !std::isnan(sheet.gammaPmp);
  for (const SolutionField& f : kReproducedFigures) {
    // gamma_Pmp and adjust only where gamma_Pmp was matched.
    if (!gammaMatched &&
        (f.member == &DatasheetSolution::gammaPmp || f.member == &DatasheetSolution::adjust))
      continue;
    out << f.name << " = " << FormatInput(solution.*f.member) << UnitSuffix(f.unit) << '\n';
  }
  return kExitOk;
}

}  // namespace orvane::cli

// orvane-cli datasheet: a module's reference parameters from its datasheet,
// passed on to the main command, its json record and its errors; and the
// main command's translation to operating conditions (--G, --Tcell, …);
// fit --conditions over a series of curves.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "orvane/cell_inputs.h"
#include "orvane/datasheet.h"
#include "orvane/exact_keypoints.h"
#include "orvane/module_layout.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "support/condition_curves.h"
#include "support/measured_curves.h"

namespace orvane::cli {
namespace {

using nlohmann::json;

// Kyocera KC200GT's datasheet as the CEC module list gives it (tests/datasheet_test.cpp).
const std::vector<std::string> kSheet = {
    "datasheet",          "--Isc=8.21", "--Voc=32.9",
    "--Imp=7.61",         "--Vmp=26.3", "--alpha-Isc=4.926e-3",
    "--beta-Voc=-0.1168", "--Ns=54",    "--decimal-separator=."};

// The datasheet with options added or, for a figure it has, replaced.
std::vector<std::string> Sheet(const std::vector<std::string>& more) {
  // A copy is changed, so kSheet stays the same for the next test.
  std::vector<std::string> args = kSheet;
  for (const std::string& option : more) {
    // Each option must have the form --name=value. Without '=', find gives npos, npos + 1 wraps to
    // 0, and the empty name would match and erase every argument.
    const std::string name = option.substr(0, option.find('=') + 1);
    // The name keeps its '=', so "--Imp=" matches that option alone and not one whose name merely
    // starts the same. A replaced figure moves to the end: with "--Imp=9" the "--Imp=7.61" goes
    // and the new text is appended.
    std::erase_if(args, [&](const std::string& a) { return a.rfind(name, 0) == 0; });
    args.push_back(option);
  }
  return args;
}

// "name = value [unit]" lines of a summary, up to the first blank line.
std::vector<std::pair<std::string, std::string>> CellLines(const std::string& summary) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(summary);
  std::string line;
  std::getline(in, line);  // heading
  // The heading is already gone, so a blank line directly after it would give an empty list. Text
  // after the blank line is never looked at.
  while (std::getline(in, line) && !line.empty()) {
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const auto value = line.substr(eq + 3);
    // The value ends at its first space, which drops the unit: "Rs = 0.005 [ohm]" gives {"Rs",
    // "0.005"}. With no space, find gives npos and the whole rest is kept. The name is not
    // trimmed, so padding before " = " would stay in it.
    lines.emplace_back(line.substr(0, eq), value.substr(0, value.find(' ')));
  }
  return lines;
}

// A round trip through printed text: the summary's values become options of the main command,
// whose exact key points must be the datasheet's again. It passes only if the summary prints
// enough digits for a relative 1e-9, for example 3.29e-8 V on Voc = 32.9 V.
TEST(CliDatasheet, SummaryParametersRunTheModuleThroughTheMainCommand) {
  const CliRun run = RunTool(Sheet({"--S=243.36"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find("note:"), std::string::npos);
  std::vector<std::string> main = {"--exact", "--format=json", "--Ns=54", "--decimal-separator=."};
  for (const auto& [name, value] : CellLines(run.out)) {
    // The summary's names serve as option names as they stand. alpha_Jsc is left out, since this
    // run is given no operating conditions for it to act on.
    if (name != "alpha_Jsc") main.push_back("--" + name + "=" + value);
  }
  // Four fixed options and seven parameters. The main command has defaults for its parameters, so
  // a line lost from the summary would otherwise go unnoticed here and show up later as wrong key
  // points.
  ASSERT_EQ(main.size(), 4u + 7u) << run.out;
  const CliRun exact = RunTool(main);
  ASSERT_EQ(exact.code, 0) << exact.err;
  const json k = json::parse(exact.out)["exact"];
  EXPECT_NEAR(k["Voc"].get<double>(), 32.9, 1e-9 * 32.9);
  EXPECT_NEAR(k["Isc"].get<double>(), 8.21, 1e-9 * 8.21);
  EXPECT_NEAR(k["Vmp"].get<double>(), 26.3, 1e-9 * 26.3);
  EXPECT_NEAR(k["Imp"].get<double>(), 7.61, 1e-9 * 7.61);
}

TEST(CliDatasheet, JsonHoldsTheModulesFiveAndWhatTheyReproduce) {
  const CliRun run = RunTool(Sheet({"--format=json", "--material=c-Si"}));
  ASSERT_EQ(run.code, 0) << run.err;
  const json j = json::parse(run.out);
  EXPECT_EQ(j["material"], "c-Si");
  EXPECT_EQ(j["datasheet"]["Ns"], 54);
  // Sheet was given no --S, so the area recorded is the default of 1.
  EXPECT_EQ(j["datasheet"]["S"], 1);
  for (const SolutionField& f : kModuleParameters) EXPECT_GT(j["module"][f.name].get<double>(), 0);
  EXPECT_NEAR(j["reproduced"]["beta_Voc"].get<double>(), -0.1168, 1e-6 * 0.1168);
  // The module's five are the cell's in module terms.
  EXPECT_DOUBLE_EQ(j["module"]["Rs"].get<double>(), 54 * j["parameters"]["Rs"].get<double>());
  // With S = 1 the photocurrent density Jph and the module's current IL are the same number. The
  // cells are in series, so their resistances add up to 54 times Rs while the current stays that
  // of one cell.
  EXPECT_DOUBLE_EQ(j["module"]["IL"].get<double>(), j["parameters"]["Jph"].get<double>());
  // Without gamma_Pmp nothing is adjusted; with it, it is met.
  EXPECT_TRUE(j["reproduced"]["gamma_Pmp"].is_null());
  // Compared exactly: with no gamma_Pmp to meet, adjust has to be 0 itself, not merely small.
  EXPECT_EQ(j["reproduced"]["adjust"], 0);
  const CliRun gamma = RunTool(Sheet({"--format=json", "--gamma-Pmp=-1"}));
  ASSERT_EQ(gamma.code, 0) << gamma.err;
  EXPECT_NEAR(json::parse(gamma.out)["reproduced"]["gamma_Pmp"].get<double>(), -1, 1e-6);
  EXPECT_GT(json::parse(gamma.out)["reproduced"]["adjust"].get<double>(), 0);
  // A band gap by hand has no material name.
  const CliRun hand = RunTool(Sheet({"--format=json", "--Eg-ref=1.12", "--dEgdT=-0.00027"}));
  ASSERT_EQ(hand.code, 0) << hand.err;
  EXPECT_TRUE(json::parse(hand.out)["material"].is_null());
  EXPECT_EQ(json::parse(hand.out)["datasheet"]["Eg_ref"], 1.12);
}

// Exit code 1 stands for a figure that was read but cannot be used, 2 for a command line that is
// wrong in itself: an option missing, a choice unknown, or an option ahead of the subcommand.
TEST(CliDatasheet, Errors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the first line of stderr
  };
  // Sheet swaps single figures, so the rest of the datasheet stays valid and the one changed
  // figure causes the error. With --Imp=9, for instance, Isc is still 8.21, the limit that 9
  // breaks.
  const Case cases[] = {
      {Sheet({"--beta-Voc=0.1"}), 1,
       "orvane-cli: datasheet: beta_Voc: must be negative (the open-circuit voltage falls as the "
       "cells warm), not 0.1 V/K"},
      {Sheet({"--Imp=9"}), 1, "orvane-cli: datasheet: Imp: 9 A must be less than Isc = 8.21 A"},
      {Sheet({"--Voc=abc"}), 1,
       "orvane-cli: datasheet: --Voc: 'abc' は浮動小数点数ではありません."},
      {{"datasheet", "--Isc=8.21", "--Voc=32.9"}, 2, "orvane-cli: datasheet: --Imp is required"},
      {Sheet({"--material=silicon"}), 2, ""},
      {{"--S=1", "datasheet", "--Isc=1"},
       2,
       "orvane-cli: --S cannot be used with datasheet (datasheet's options follow it)"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunTool(c.args);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.code, c.code);
    EXPECT_TRUE(run.out.empty());
    // An empty err means that the case checks just the exit code and the empty stdout. Otherwise
    // the first line must match in full, and lines after it are free to change.
    if (!c.err.empty()) {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
    }
  }
}

// A 156 mm cell's reference parameters as options.
const std::vector<std::string> kReference = {
    "--S=243.36", "--Jo=2.1e-13", "--Jph=0.0381", "--Rs=0.0051",   "--Rsh=12",
    "--n=1.05",   "--Ns=60",      "--exact",      "--format=json", "--decimal-separator=."};

// Unlike Sheet, this appends and replaces nothing: an option that kReference already has would
// stand on the command line twice.
std::vector<std::string> Reference(const std::vector<std::string>& more) {
  std::vector<std::string> args = kReference;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The tool must give the doubles that the library gives when called directly. The comparisons are
// exact, so the options have to be read to the same values as the literals below, and the json
// must not round them.
TEST(CliConditions, TheRunIsTheTranslatedCellsWithTheEfficiencyAtG) {
  const CliRun run =
      RunTool(Reference({"--G=400", "--Tcell=320", "--alpha-Jsc=1.9e-5", "--material=CdTe"}));
  ASSERT_EQ(run.code, 0) << run.err;
  const json j = json::parse(run.out);
  ReferenceCell ref;
  // The values of kReference in the order S, Jo, Jph, Rs, Rsh, n, T. T is left at 0 here; the
  // cell's temperature comes with the conditions {400, 320}, which are G and Tcell.
  ref.cell = {243.36, 2.1e-13, 0.0381, 0.0051, 12, 1.05, 0};
  ref.alphaJsc = 1.9e-5;
  // The result is dereferenced unchecked, so the name must be one that FindMaterial knows. It has
  // to be the same name as in --material, or the two band gaps differ.
  ref.EgRef = FindMaterial("CdTe")->EgRef;
  ref.dEgdT = FindMaterial("CdTe")->dEgdT;
  const CellParameters p = TranslateCell(ref, {400, 320});
  for (const CellInput& input : kCellInputs) {
    EXPECT_EQ(j["parameters"][input.name].get<double>(), p.*input.member) << input.name;
  }
  // The 60 in the layout stands for --Ns=60 in kReference; change one and the other must follow.
  const ExactResult k = ComputeKeyPointsAt(ref, {60, 1}, {400, 320});
  ASSERT_TRUE(k.points);
  EXPECT_EQ(j["exact"]["Pmax"].get<double>(), k.points->Pmax);
  EXPECT_EQ(j["exact"]["u"].get<double>(), k.points->u);
  // At the reference conditions the run is the plain one at 298.15 K.
  const json plain = json::parse(RunTool(Reference({"--T=298.15"})).out);
  // Compared exactly below, so at 1000 W/m^2 and 298.15 K the translation must leave the
  // parameters untouched to the last bit. The exit codes are not checked, but a failed run leaves
  // stdout empty and json::parse then throws, which fails the test.
  const json at = json::parse(RunTool(Reference({"--G=1000", "--Tcell=298.15"})).out);
  EXPECT_EQ(plain["exact"], at["exact"]);
  EXPECT_EQ(plain["points"], at["points"]);
}

TEST(CliConditions, Errors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the first line of stderr
  };
  // G = -3 breaks the rule G >= 0. G = 0 keeps it and is still refused, with a message of its own,
  // because a dark cell has no key points. Options that contradict each other exit with 2 rather
  // than 1.
  const Case cases[] = {
      {Reference({"--G=-3"}), 1,
       "orvane-cli: operating conditions: G must be finite and >= 0 W/m^2, not -3"},
      {Reference({"--Tcell=0"}), 1,
       "orvane-cli: operating conditions: T must be finite and > 0 K, not 0"},
      {Reference({"--G=0"}), 1,
       "orvane-cli: --G: 0 W/m^2 is a dark cell, which has no illuminated curve or key points "
       "to compute"},
      {Reference({"--G=abc"}), 1, "orvane-cli: --G: 'abc' は浮動小数点数ではありません."},
      {Reference({"--G=800", "--T=300"}), 2,
       "orvane-cli: --T cannot be used with the operating conditions (the reference parameters "
       "are at 298.15 K; the cell's temperature is --Tcell)"},
      {{"--batch=-", "--G=800"}, 2, "orvane-cli: --G cannot be used with --batch"},
      {Reference({"--material=Si"}), 2, ""},
  };
  for (const Case& c : cases) {
    const CliRun run = RunTool(c.args);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.code, c.code);
    EXPECT_TRUE(run.out.empty());
    if (!c.err.empty()) {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
    }
  }
}

// A series of 6 noisy curves as a long table and as an index of files; the
// third curve measured 15 K warmer than its row says.
struct SeriesFiles {
  // T in here is the temperature stated for the curve, which for the third one is not the
  // temperature it was made at.
  std::vector<ConditionsCurve> curves;
  std::string longTable, index;
  // The index names these files by path, so they are kept together with it for as long as a run
  // may read it.
  std::vector<std::unique_ptr<testing_support::TempFile>> files;
};

SeriesFiles MakeSeries() {
  const ReferenceCell truth = testing_support::ConditionsTrueCell();
  // The fixed seed repeats the same noise on each run. The calls below share the generator, so
  // adding one or changing their order changes the noise of those after it.
  std::mt19937_64 random(11);
  SeriesFiles s;
  s.curves = testing_support::MakeConditionsSeries(truth, 6, 1e-3, random);
  // The curve is made at T + 15 while the last argument keeps the old T as the one stated. The
  // arguments are read from curves[2] before the result replaces it.
  s.curves[2] = testing_support::MakeConditionsCurve(truth, s.curves[2].G, s.curves[2].T + 15, 1e-3,
                                                     random, 50, s.curves[2].T);
  s.longTable = "curve,G,T,V,I\n";
  s.index = "# a comment line\nfile,G,T\n";
  for (std::size_t c = 0; c < s.curves.size(); ++c) {
    const ConditionsCurve& curve = s.curves[c];
    std::string file = "V,I\n";
    for (const MeasuredPoint& p : curve.points) {
      // One text serves both forms, so the long table and the curve's own file hold the same
      // digits and a difference between the two fits cannot come from number formatting.
      const std::string row = ShortestText(p.V) + "," + ShortestText(p.I) + "\n";
      s.longTable += "c" + std::to_string(c) + "," + ShortestText(curve.G) + "," +
                     ShortestText(curve.T) + "," + row;
      file += row;
    }
    // The file has to exist before the index row is built, since the row takes its path from
    // files.back().
    s.files.push_back(std::make_unique<testing_support::TempFile>(file));
    s.index +=
        s.files.back()->path() + "," + ShortestText(curve.G) + "," + ShortestText(curve.T) + "\n";
  }
  return s;
}

TEST(CliConditionsFit, LongTableAndIndexGiveTheSameFitAndFlagTheWrongCurve) {
  const SeriesFiles s = MakeSeries();
  const testing_support::TempFile table(s.longTable), index(s.index);
  const std::vector<std::string> options = {"--S=1", "--alpha-Jsc=1.5e-5", "--format=json",
                                            "--decimal-separator=."};
  std::vector<std::string> a = {"fit", "--conditions", table.path()};
  std::vector<std::string> b = {"fit", "--conditions", index.path()};
  a.insert(a.end(), options.begin(), options.end());
  b.insert(b.end(), options.begin(), options.end());
  const CliRun fromTable = RunTool(a), fromIndex = RunTool(b);
  ASSERT_EQ(fromTable.code, 0) << fromTable.err;
  ASSERT_EQ(fromIndex.code, 0) << fromIndex.err;
  const json jt = json::parse(fromTable.out), ji = json::parse(fromIndex.out);
  // Exact equality: both ways of giving the series must lead to the same points in the same order.
  EXPECT_EQ(jt["parameters"], ji["parameters"]);
  EXPECT_EQ(jt["standard_errors"], ji["standard_errors"]);
  ASSERT_EQ(jt["curves"].size(), 6u);
  for (std::size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(jt["curves"][c]["curve"], "c" + std::to_string(c));
    // Curve c2 is the one made 15 K too warm. The other five must stay unflagged, so the misfit
    // may not spill over to them.
    EXPECT_EQ(jt["curves"][c]["flagged"], c == 2);
  }
  const ReferenceCell truth = testing_support::ConditionsTrueCell();
  // The estimate must stay within three standard errors of the true n although the wrong curve is
  // in the series.
  EXPECT_NEAR(jt["parameters"]["n"].get<double>(), truth.cell.n,
              3 * jt["standard_errors"]["n"].get<double>());
  // alpha_Jsc was given and --fit-alpha was not, so it is a constant of the fit and its standard
  // error is exactly 0.
  EXPECT_EQ(jt["standard_errors"]["alpha_Jsc"], 0);
}

TEST(CliConditionsFit, Errors) {
  const testing_support::TempFile noHeader("a,b\n1,2\n");
  const testing_support::TempFile badNumber("curve,G,T,V,I\nx,800,300,0.1,abc\n");
  const testing_support::TempFile changing(
      "curve,G,T,V,I\nx,800,300,0.1,-0.02\nx,800,301,0.2,-0.02\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // In the last three cases noHeader is just a FILE to name. Its header would give exit code 1, so
  // the expected 2 also shows that the options are checked before the file's contents.
  const Case cases[] = {
      {{"fit", "--conditions", noHeader.path()},
       1,
       "orvane-cli: fit: " + noHeader.path() + ": the header must name curve,G,T,V,I or file,G,T"},
      {{"fit", "--conditions", badNumber.path()},
       1,
       "orvane-cli: fit: " + badNumber.path() + ":2: I: not a number: 'abc'"},
      {{"fit", "--conditions", changing.path()},
       1,
       "orvane-cli: fit: " + changing.path() +
           ":3: curve x: G and T must be the same on every row of a curve"},
      {{"fit", "--conditions", noHeader.path(), "--Rs=1"},
       2,
       "orvane-cli: fit: --Rs cannot be used with --conditions (each curve has its T; the fit is "
       "of all five)"},
      {{"fit", noHeader.path(), "--fit-alpha"},
       2,
       "orvane-cli: fit: --fit-alpha needs --conditions"},
      {{"fit", "--conditions", "--batch", noHeader.path()},
       2,
       "orvane-cli: fit: --conditions takes FILE, the series' table or index, not --batch or "
       "--batch-files"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunTool(c.args);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.code, c.code);
    EXPECT_TRUE(run.out.empty());
    // No case here leaves err empty, so the first line is compared each time.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
  }
}

}  // namespace
}  // namespace orvane::cli

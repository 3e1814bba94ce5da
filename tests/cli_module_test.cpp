// orvane-cli with --Ns and --Np: the module's exact parts (--exact, --curve),
// the batch's optional columns, the fit of a module's curve, and the
// option's errors. Without them every output stays the cell's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "orvane/exact_keypoints.h"
#include "orvane/module_layout.h"
#include "orvane/number_text.h"
#include "support/cells.h"
#include "support/measured_curves.h"

namespace orvane::cli {
namespace {

using nlohmann::json;
using testing_support::kDefaultCell;
using testing_support::TempFile;

// A 156 mm cell as modules use them, and its parameters as options.
constexpr CellParameters kModuleCell{243, 2e-11, 0.038, 0.004, 400, 1.3, 298};
// These texts repeat kModuleCell number for number, and the two must be changed together: the
// tests compare the tool's output with the core's results for kModuleCell without tolerance.
const std::vector<std::string> kModuleCellOptions = {
    "--S=243", "--Jo=2e-11", "--Jph=0.038", "--Rs=0.004", "--Rsh=400", "--n=1.3", "--T=298"};

// The cell's options go after the given ones, so whatever a test puts first stays first on the
// command line.
std::vector<std::string> With(std::vector<std::string> args) {
  args.insert(args.end(), kModuleCellOptions.begin(), kModuleCellOptions.end());
  return args;
}

// A newline at the end of the text adds no empty last entry, so the size is the heading plus the
// rows of data.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CliModule, ExactPartsAreTheModulesAndTheSweepStaysTheCells) {
  // The three layouts cover series only, parallel only, and both together, so a mix-up of Ns and
  // Np cannot go unnoticed.
  for (const ModuleLayout L : {ModuleLayout{36, 1}, ModuleLayout{1, 3}, ModuleLayout{60, 2}}) {
    const std::string Ns = "--Ns=" + ShortestText(L.Ns), Np = "--Np=" + ShortestText(L.Np);
    SCOPED_TRACE(Ns + " " + Np);
    // The same command without a layout is the reference for the parts a module must leave
    // unchanged.
    const CliRun cell = RunTool(With({"--exact", "--format=json"}));
    const CliRun module = RunTool(With({"--exact", "--format=json", Ns, Np}));
    ASSERT_EQ(module.code, 0) << module.err;
    const json c = json::parse(cell.out), m = json::parse(module.out);
    EXPECT_FALSE(c.contains("module"));
    // nlohmann turns a list of pairs that start with a string into an object, so this compares
    // with {"Ns": ..., "Np": ...}.
    EXPECT_EQ(m["module"], json({{"Ns", L.Ns}, {"Np", L.Np}}));
    EXPECT_EQ(m["points"], c["points"]);
    EXPECT_EQ(m["figures"], c["figures"]);
    // The reference comes straight from the core. points is dereferenced without a check, which
    // relies on these layouts having a solution.
    const ExactKeyPoints k = *ComputeModuleKeyPoints(kModuleCell, L).points;
    for (const KeyPointField& f : kKeyPoints)
      EXPECT_EQ(m["exact"][std::string(f.name)].get<double>(), k.*f.member) << f.name;
    for (const json& point : m["exact_points"]) {
      // The current is recomputed at the voltage as printed, so equality also requires both
      // numbers to survive being written as json and read back.
      const double V = point[0].get<double>();
      EXPECT_EQ(point[1].get<double>(), ModuleExactCurrent(kModuleCell, L, V)) << V;
    }

    const CliRun curve = RunTool(With({"--curve=-1:30:4", Ns, Np}));
    ASSERT_EQ(curve.code, 0) << curve.err;
    const std::vector<std::string> rows = Lines(curve.out);
    // The 4 in --curve is the number of points, and the heading makes five lines.
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // V is read from the row and written again for the comparison, so the row matches only if
      // its text gives back the very double the tool used.
      const double V = std::stod(rows[i].substr(0, rows[i].find(',')));
      EXPECT_EQ(rows[i], FullPrecisionText(V) + ',' +
                             FullPrecisionText(ModuleExactCurrent(kModuleCell, L, V)));
    }
  }
  // Only --Ns is given here; the heading must show the other count as 1.
  const CliRun summary = RunTool(With({"--exact", "--Ns=36"}));
  EXPECT_NE(summary.out.find("\nExact key points of the module (Ns = 36, Np = 1):\nVoc = "),
            std::string::npos)
      << summary.out;
  // --Ns=1 --Np=1 is the cell, byte for byte.
  EXPECT_EQ(RunTool(With({"--exact", "--format=json", "--Ns=1", "--Np=1"})).out,
            RunTool(With({"--exact", "--format=json"})).out);
}

TEST(CliModule, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The part shared by the range messages; the cases add the option before it and the refused
  // number after it.
  const std::string rule = " must be a whole number from 1 to 1000000, not ";
  const TempFile curve(testing_support::SyntheticCurveCsv(kDefaultCell));
  // Exit code 2 is for a layout with nothing to apply to and for a missing value, 1 for a value
  // that is no number or breaks the rule. The message shows the parsed number, not the text typed,
  // so 1e7 comes back as 1e+07. Under fit the same messages carry the subcommand's prefix.
  const Case cases[] = {
      {{"--Ns=36"},
       2,
       "orvane-cli: --Ns needs --exact, --curve, --vary or --batch (the sweep computes"},
      {{"--Np=2", "--format=csv"}, 2, "orvane-cli: --Np needs --exact"},
      {{"--exact", "--Ns", "--Np=2"}, 2, "orvane-cli: --Ns needs a value, not '--Np=2'"},
      {{"--exact", "--Ns=1.5"}, 1, "orvane-cli: --Ns: Ns" + rule + "1.5\n"},
      {{"--exact", "--Np=0"}, 1, "orvane-cli: --Np: Np" + rule + "0\n"},
      {{"--curve=0:1:3", "--Ns=-1"}, 1, "orvane-cli: --Ns: Ns" + rule + "-1\n"},
      {{"--exact", "--Ns=abc"}, 1, "orvane-cli: --Ns: 'abc' "},
      {{"fit", curve.path(), "--Ns=2.5"}, 1, "orvane-cli: fit: --Ns: Ns" + rule + "2.5\n"},
      {{"fit", curve.path(), "--Np=1e7"}, 1, "orvane-cli: fit: --Np: Np" + rule + "1e+07\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunTool(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << ' ' << c.args[1];
    // A prefix test, so a case may stop short: the one for 'abc' ends before the wording of the
    // number error.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(CliModule, BatchTakesOptionalLayoutColumns) {
  // Rows a and b are good. Row c holds a number that breaks the whole-number rule, and row d holds
  // text that is no number, so they fail in different ways.
  const std::string input =
      "id,S,Jo,Jph,Rs,Rsh,n,T,Ns,Np\n"
      "a,243,2e-11,0.038,0.004,400,1.3,298,36,1\n"
      "b,243,2e-11,0.038,0.004,400,1.3,298,72,2\n"
      "c,243,2e-11,0.038,0.004,400,1.3,298,1.5,1\n"
      "d,243,2e-11,0.038,0.004,400,1.3,298,36,x\n";
  const CliRun run = RunTool({"--batch", "-"}, input);
  // Two failing rows make the exit code 1, yet they do not stop the batch: the output still has a
  // line for each of the four rows.
  EXPECT_EQ(run.code, 1);
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].rfind("id,Ns,Np,Voc,Isc,", 0), 0u) << rows[0];
  for (const auto& [row, L] :
       {std::pair{1, ModuleLayout{36, 1}}, std::pair{2, ModuleLayout{72, 2}}}) {
    // The expected line starts with the id, the layout and the first two key points. For row a
    // that is "a,36,1," followed by Voc and Isc; substr(0, 1) takes the one-letter id.
    const ExactKeyPoints k = *ComputeModuleKeyPoints(kModuleCell, L).points;
    EXPECT_EQ(rows[row].rfind(rows[row].substr(0, 1) + ',' + ShortestText(L.Ns) + ',' +
                                  ShortestText(L.Np) + ',' + ShortestText(k.Voc) + ',' +
                                  ShortestText(k.Isc) + ',',
                              0),
              0u)
        << rows[row];
  }
  // The message contains a comma, so it has to be quoted to remain one csv field.
  EXPECT_NE(rows[3].find(",EDomainError,\"Ns must be a whole number from 1 to 1000000, not 1.5\""),
            std::string::npos)
      << rows[3];
  EXPECT_NE(rows[4].find(",EConvertError,Np: "), std::string::npos) << rows[4];

  // --Ns for every row where the file has no such column; not both.
  const std::string plain = "S,Jo,Jph,Rs,Rsh,n,T\n243,2e-11,0.038,0.004,400,1.3,298\n";
  const CliRun option = RunTool({"--batch", "-", "--Ns=36"}, plain);
  ASSERT_EQ(option.code, 0) << option.err;
  // Skips the 7 characters "a,36,1,". This file has no id or layout columns, and giving the layout
  // as an option must not add any, so what is left of row a is the whole line.
  EXPECT_EQ(Lines(option.out)[1], rows[1].substr(7));
  const CliRun both = RunTool({"--batch", "-", "--Np=2"}, input);
  // Two sources for Np are refused as a usage error instead of one silently overriding the other.
  EXPECT_EQ(both.code, 2);
  EXPECT_EQ(both.err, "orvane-cli: --batch: column 'Np' and the option --Np both give Np\n");
}

// The curve of a 36-cell module, as a tracer would record it.
std::string ModuleCurveCsv(const ModuleLayout& L) {
  // Voc is needed first, because the voltage range is laid out from it.
  const double Voc = ComputeModuleKeyPoints(kModuleCell, L).points->Voc;
  std::string csv = "V,I\n";
  for (int i = 0; i < 80; ++i) {
    // Runs evenly from -2 at i = 0 to 3 % beyond Voc at i = 79; a Voc of 20 would end at 20.6.
    // Both the reverse part and the crossing of zero current are thus in the curve.
    const double V = -2 + (Voc * 1.03 + 2) * i / 79;
    csv += ShortestText(V) + ',' + ShortestText(ModuleExactCurrent(kModuleCell, L, V)) + '\n';
  }
  return csv;
}

TEST(CliModule, FitOfAModulesCurve) {
  const ModuleLayout L{36, 2};
  const TempFile file(ModuleCurveCsv(L));
  const CliRun run =
      RunTool({"fit", file.path(), "--S=243", "--T=298", "--Ns=36", "--Np=2", "--format=json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const json j = json::parse(run.out);
  // nlohmann compares numbers by value, so it does not matter whether the tool writes 36 or 36.0.
  EXPECT_EQ(j["module"], json({{"Ns", 36}, {"Np", 2}}));
  // The fitted parameters are those of one cell, not totals of the module. The curve has no noise,
  // hence the narrow tolerances.
  EXPECT_NEAR(j["parameters"]["n"].get<double>(), 1.3, 1e-6);
  EXPECT_NEAR(j["parameters"]["Jph"].get<double>(), 0.038, 1e-8);
  // Rebuilds the fitted cell from the json, with S and T as given. The core must then yield the
  // very key points the tool printed, which checks that they belong to the fitted cell and not to
  // the one the curve was made from.
  const CellParameters fitted{243,
                              j["parameters"]["Jo"].get<double>(),
                              j["parameters"]["Jph"].get<double>(),
                              j["parameters"]["Rs"].get<double>(),
                              j["parameters"]["Rsh"].get<double>(),
                              j["parameters"]["n"].get<double>(),
                              298};
  const ExactKeyPoints k = *ComputeModuleKeyPoints(fitted, L).points;
  EXPECT_EQ(j["exact"]["Voc"].get<double>(), k.Voc);
  EXPECT_EQ(j["exact"]["Pmax"].get<double>(), k.Pmax);

  const CliRun csv =
      RunTool({"fit", file.path(), "--S=243", "--T=298", "--Ns=36", "--Np=2", "--format=csv"});
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 81u);
  // One row from the middle of the curve; rows[0] is the heading, so this is the 40th point.
  const std::string& row = rows[40];
  const double V = std::stod(row.substr(0, row.find(',')));
  // The commas on both sides make the whole field match, not part of a longer number. The csv
  // comes from a second run, so the fit must arrive at the same doubles again.
  EXPECT_NE(row.find(',' + ShortestText(ModuleExactCurrent(fitted, L, V)) + ','), std::string::npos)
      << row;

  const CliRun summary = RunTool({"fit", file.path(), "--S=243", "--T=298", "--Ns=36", "--Np=2"});
  EXPECT_NE(summary.out.find("T   = 298 [K] (known)\nNs  = 36 (known)\nNp  = 2 (known)\n"),
            std::string::npos)
      << summary.out;
  EXPECT_NE(summary.out.find("\nExact key points of the module (Ns = 36, Np = 2):\n"),
            std::string::npos);

  // Ns = Np = 1 given is the cell's fit, byte for byte.
  const TempFile cellCurve(testing_support::SyntheticCurveCsv(kDefaultCell));
  // A layout of one cell must leave no trace in any of the three formats, so the output is
  // compared as text and not as parsed values.
  for (const char* format : {"--format=json", "--format=summary", "--format=csv"}) {
    EXPECT_EQ(RunTool({"fit", cellCurve.path(), "--Ns=1", "--Np=1", format}).out,
              RunTool({"fit", cellCurve.path(), format}).out);
  }
}

}  // namespace
}  // namespace orvane::cli

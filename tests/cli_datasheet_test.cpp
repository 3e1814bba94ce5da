// orvane-cli datasheet: a module's reference parameters from its datasheet,
// passed on to the main command, its json record and its errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "orvane/datasheet.h"

namespace orvane::cli {
namespace {

using nlohmann::json;

// Kyocera KC200GT's datasheet.
const std::vector<std::string> kSheet = {
    "datasheet",           "--Isc=8.21",        "--Voc=32.9", "--Imp=7.61",           "--Vmp=26.3",
    "--alpha-Isc=3.18e-3", "--beta-Voc=-0.123", "--Ns=54",    "--decimal-separator=."};

// The datasheet with options added or, for a figure it has, replaced.
std::vector<std::string> Sheet(const std::vector<std::string>& more) {
  std::vector<std::string> args = kSheet;
  for (const std::string& option : more) {
    const std::string name = option.substr(0, option.find('=') + 1);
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
  while (std::getline(in, line) && !line.empty()) {
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const auto value = line.substr(eq + 3);
    lines.emplace_back(line.substr(0, eq), value.substr(0, value.find(' ')));
  }
  return lines;
}

TEST(CliDatasheet, SummaryParametersRunTheModuleThroughTheMainCommand) {
  const CliRun run = RunTool(Sheet({"--S=243.36"}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find("note:"), std::string::npos);
  std::vector<std::string> main = {"--exact", "--format=json", "--Ns=54", "--decimal-separator=."};
  for (const auto& [name, value] : CellLines(run.out)) {
    if (name != "alpha_Jsc") main.push_back("--" + name + "=" + value);
  }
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
  EXPECT_EQ(j["datasheet"]["S"], 1);
  for (const SolutionField& f : kModuleParameters) EXPECT_GT(j["module"][f.name].get<double>(), 0);
  EXPECT_NEAR(j["reproduced"]["beta_Voc"].get<double>(), -0.123, 1e-6 * 0.123);
  // The module's five are the cell's in module terms.
  EXPECT_DOUBLE_EQ(j["module"]["Rs"].get<double>(), 54 * j["parameters"]["Rs"].get<double>());
  EXPECT_DOUBLE_EQ(j["module"]["IL"].get<double>(), j["parameters"]["Jph"].get<double>());
  // A band gap by hand has no material name.
  const CliRun hand = RunTool(Sheet({"--format=json", "--Eg-ref=1.12", "--dEgdT=-0.00027"}));
  ASSERT_EQ(hand.code, 0) << hand.err;
  EXPECT_TRUE(json::parse(hand.out)["material"].is_null());
  EXPECT_EQ(json::parse(hand.out)["datasheet"]["Eg_ref"], 1.12);
}

TEST(CliDatasheet, Errors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the first line of stderr
  };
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
    if (!c.err.empty()) {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
    }
  }
}

}  // namespace
}  // namespace orvane::cli

#include "cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli_run.h"
#include "support/read_file.h"

namespace orvane::cli {
namespace {

CliRun Cli(std::vector<std::string> args) {
  return RunTool(std::move(args));
}

TEST(CliTrace, DefaultInputsMatchTheReference) {
  for (const char* solver : {"--solver=fast", "--solver=scan"}) {
    CliRun r = Cli({"--trace", "--decimal-separator=.", solver});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, testing_support::ReadFile(ORVANE_TEST_DATA_DIR "/default.trace")) << solver;
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliSummary, ShowsTheFieldsWithUnits) {
  // With "," the default texts "0.5" and "0.01" would not convert.
  CliRun r = Cli({"--decimal-separator", ",", "--S", "0,5", "--Jph=0,01"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Voc = 0,66 [V]\nIsc = 0,005 [A]\nPmax = 0,002512 [W]\nFF = 0,761413\n"
            "u = 5,024824 [%]\nRoc = 15,186029 [Ω]\nRsc = 50000 [Ω]\n");
}

TEST(CliSummary, DefaultTextsFailUnderACommaSeparator) {
  CliRun r = Cli({"--decimal-separator=,"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "orvane-cli: --S: '0.5' は浮動小数点数ではありません.\n");
}

TEST(CliSummary, SeparatorComesFromTheLocaleByDefault) {
  ::setenv("LC_ALL", "C", 1);
  CliRun r = Cli({"--S", "0.5"});
  ::unsetenv("LC_ALL");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Voc = 0.66 [V]"), std::string::npos);
}

TEST(CliCsv, HeaderAndOneRowPerPoint) {
  CliRun r = Cli({"--format=csv", "--decimal-separator=,", "--S=0,5", "--Jph=0,01"});
  ASSERT_EQ(r.code, 0);
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "V,I");
  std::getline(in, line);
  EXPECT_EQ(line, "-0.20000000000000001,-0.0050034800000593668");  // always "." in CSV
  int rows = 1;
  while (std::getline(in, line)) ++rows;
  EXPECT_EQ(rows, 99);
}

TEST(CliJson, CarriesInputsPointsFieldsFiguresAndErrors) {
  CliRun ok = Cli({"--format=json", "--decimal-separator=."});
  ASSERT_EQ(ok.code, 0);
  auto j = nlohmann::json::parse(ok.out);
  EXPECT_EQ(j["inputs"]["Jo"], "1e-13");
  EXPECT_EQ(j["parameters"]["Rsh"].get<double>(), 50000.0);
  EXPECT_EQ(j["points"].size(), 99u);
  EXPECT_EQ(j["fields"]["FF"], "0.761413");
  EXPECT_EQ(j["figures"]["Pmax"].get<double>(), 0.0025124120000322944);
  EXPECT_EQ(j["figures"]["Isc"].get<double>(), 0.0049995000000593905);
  EXPECT_EQ(j["progress"], 990);
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_GT(j["evaluations"].get<unsigned long>(), 0u);

  CliRun bad = Cli({"--format=json", "--decimal-separator=.", "--Jph", "abc"});
  EXPECT_EQ(bad.code, 1);
  auto b = nlohmann::json::parse(bad.out);
  EXPECT_EQ(b["error"]["kind"], "EConvertError");
  EXPECT_EQ(b["error"]["message"], "'abc' は浮動小数点数ではありません.");
  EXPECT_EQ(b["parameters"]["Jo"].get<double>(), 1e-13);  // read before the bad field
  EXPECT_TRUE(b["parameters"]["Rs"].is_null());           // never read
  EXPECT_EQ(b["fields"]["Voc"], " ");
  EXPECT_EQ(b["progress"], 0);
  EXPECT_EQ(b["evaluations"], 0);
}

TEST(CliErrors, FailuresExitOneWithTheErrorBoxText) {
  struct Case {
    std::vector<std::string> args;
    std::string lastTraceLine;
    std::string errPrefix;  // a text that did not convert names its option
  };
  const Case cases[] = {
      {{"--Rs="}, "error EConvertError '' は浮動小数点数ではありません.", "--Rs: "},
      {{"--Rs", ""}, "error EConvertError '' は浮動小数点数ではありません.", "--Rs: "},
      {{"--S", " 0.5 x"}, "error EConvertError ' 0.5 x' は浮動小数点数ではありません.", "--S: "},
      {{"--T=1e400"}, "error EOverflow 浮動小数点数のオーバーフロー.", "--T: "},
      {{"--n=0"}, "error EZeroDivide 0 による浮動小数点数除算.", ""},
      {{"--S=0"}, "error EInvalidOp 不正な浮動小数点数演算命令.", ""},
      {{"--Jph=1e9"},
       "error EScanStalled 試行電流に 2e-8 A を加えても値が変わらないため、電流の走査が進みません.",
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--trace");
    args.push_back("--decimal-separator=.");
    CliRun r = Cli(args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    ASSERT_FALSE(r.out.empty());
    std::string out = r.out;
    out.pop_back();
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.lastTraceLine) << c.args[0];
    const std::string message = c.lastTraceLine.substr(c.lastTraceLine.find(' ', 6) + 1);
    EXPECT_EQ(r.err, "orvane-cli: " + c.errPrefix + message + "\n") << c.args[0];
  }
}

TEST(CliErrors, UsageErrorsExitTwo) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"--format=xml"},
                                             {"--solver=newton"},
                                             {"--decimal-separator=ab"},
                                             {"--decimal-separator="},
                                             {"--S"},
                                             {"extra"},
                                             // a value may not begin with "--"
                                             {"--S", "--format=csv"},
                                             {"--Jo=--1"},
                                             // separators that change what a text means
                                             {"--decimal-separator=7"},
                                             {"--decimal-separator=-"},
                                             {"--decimal-separator=+"},
                                             {"--decimal-separator=e"},
                                             {"--decimal-separator=E"},
                                             {"--decimal-separator", " "},
                                             {"--decimal-separator", "\t"}}) {
    CliRun r = Cli(args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("orvane-cli: "), std::string::npos) << args[0];
  }
}

TEST(CliInfo, HelpVersionAndStats) {
  CliRun help = Cli({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--Jph"), std::string::npos);
  CliRun version = Cli({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("orvane-cli ", 0), 0u);

  CliRun stats = Cli({"--stats", "--solver=scan", "--decimal-separator=."});
  EXPECT_EQ(stats.code, 0);
  EXPECT_EQ(stats.err.rfind("evaluations 58450489\nfallback-voltages 100\ncalculation-seconds ", 0),
            0u);
}

TEST(CliExact, AddsTheKeyPointsOfTheModelEquation) {
  CliRun json = Cli({"--format=json", "--exact", "--decimal-separator=."});
  ASSERT_EQ(json.code, 0);
  auto j = nlohmann::json::parse(json.out);
  EXPECT_NEAR(j["exact"]["Voc"].get<double>(), 0.654962, 1e-6);
  EXPECT_GT(j["exact"]["Isc"].get<double>(), 0.0);
  for (const char* key : {"Voc", "Isc", "Pmax", "Vmp", "Imp", "FF", "u", "Roc", "Rsc"})
    EXPECT_TRUE(j["exact"][key].is_number()) << key;
  EXPECT_EQ(j["fields"]["Voc"], "0.66");  // the sweep's figures are unchanged

  CliRun outside = Cli({"--format=json", "--exact", "--decimal-separator=.", "--n=-1"});
  auto o = nlohmann::json::parse(outside.out);
  EXPECT_TRUE(o["exact"].is_null());
  EXPECT_FALSE(o["exact_reason"].get<std::string>().empty());

  CliRun summary = Cli({"--exact", "--decimal-separator=."});
  EXPECT_NE(summary.out.find("\nExact key points of the model equation:\nVoc = 0.65496"),
            std::string::npos);
  EXPECT_NE(summary.out.find("\nRsc = 50009.9"), std::string::npos);

  CliRun unconverted = Cli({"--exact", "--decimal-separator=.", "--T=x"});
  EXPECT_EQ(unconverted.code, 1);
  EXPECT_NE(unconverted.out.find("none: the inputs did not convert"), std::string::npos);
}

// With --exact, csv has one row per grid voltage: the sweep's current where
// it kept a point (empty elsewhere) beside the exact current; json adds the
// exact current at every grid voltage.
TEST(CliExact, AddsTheExactCurrentAtEachGridVoltage) {
  // Rs = 1000: the scan's acceptance window is narrower than its step on
  // most of the curve, so it keeps only some of the 100 points.
  CliRun csv = Cli({"--format=csv", "--exact", "--decimal-separator=.", "--Rs=1000"});
  ASSERT_EQ(csv.code, 0);
  std::istringstream in(csv.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "V,I,I_exact");
  int rows = 0, swept = 0;
  while (std::getline(in, line)) {
    ++rows;
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    const double V = std::strtod(line.c_str(), nullptr);
    const std::string I = line.substr(a + 1, b - a - 1), exact = line.substr(b + 1);
    ASSERT_FALSE(exact.empty()) << line;
    if (!I.empty()) {
      ++swept;  // the kept points lie within 5e-7 A of the model (residual tolerance)
      EXPECT_NEAR(std::strtod(I.c_str(), nullptr), std::strtod(exact.c_str(), nullptr), 1e-6)
          << line;
    }
    if (rows == 21) {
      EXPECT_EQ(V, 3.122502256758253e-17);  // the grid as the sweep builds it
    }
  }
  EXPECT_EQ(rows, 100);
  EXPECT_GT(swept, 0);
  EXPECT_LT(swept, 100);

  CliRun json = Cli({"--format=json", "--exact", "--decimal-separator=."});
  ASSERT_EQ(json.code, 0);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["exact_points"].size(), 100u);
  EXPECT_EQ(j["exact_points"][0][0].get<double>(), -0.2);
  EXPECT_NEAR(j["exact_points"][20][1].get<double>(), -j["exact"]["Isc"].get<double>(), 1e-15);

  // Without --exact, the csv is as before.
  EXPECT_EQ(Cli({"--format=csv", "--decimal-separator=."}).out.rfind("V,I\n", 0), 0u);
}

TEST(CliCurve, WritesTheExactCurveOverTheRange) {
  CliRun csv = Cli({"--decimal-separator=.", "--S=100", "--Jo=1e-12", "--Jph=0.035", "--Rs=0.005",
                    "--Rsh=1000", "--n=1.2", "--T=298", "--curve=-0.2:0.8:5"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  std::istringstream in(csv.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "V,I");
  std::vector<double> volts, amps;
  while (std::getline(in, line)) {
    volts.push_back(std::strtod(line.c_str(), nullptr));
    amps.push_back(std::strtod(line.c_str() + line.find(',') + 1, nullptr));
  }
  // FROM + (TO − FROM)·i/(N − 1), TO itself at the end.
  EXPECT_EQ(volts, (std::vector<double>{-0.2, -0.2 + 1.0 * 1 / 4, -0.2 + 1.0 * 2 / 4,
                                        -0.2 + 1.0 * 3 / 4, 0.8}));
  ASSERT_EQ(amps.size(), 5u);
  EXPECT_NEAR(amps[0], -3.5, 0.01);  // the full-size cell at reverse bias
  EXPECT_GT(amps[4], 0);             // past its Voc of about 0.748 V
  for (std::size_t i = 1; i < amps.size(); ++i) EXPECT_GT(amps[i], amps[i - 1]);

  CliRun json = Cli({"--decimal-separator=.", "--format=json", "--curve=0:0.7:8"});
  ASSERT_EQ(json.code, 0);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["curve"].size(), 8u);
  EXPECT_EQ(j["curve"][7][0].get<double>(), 0.7);  // TO itself, not a rounded sum
  EXPECT_EQ(j["parameters"]["Rs"].get<double>(), 10.0);
}

// Near the largest double the width of the range overflows; the voltages
// must not. (Where the exact solution computes in double-double, arm64 and
// WebAssembly, the current at 1e308 V lies beyond its range: that is the
// one other answer allowed, never "V must be a finite number".)
TEST(CliCurve, RangesNearTheLargestDoubleStayFinite) {
  for (const char* range : {"--curve=0:1e308:5", "--curve=-1e308:1e308:3"}) {
    CliRun r = Cli({"--decimal-separator=.", range});
    if (r.code == 1 && r.err.find("the current at this voltage exceeds the range of a double") !=
                           std::string::npos)
      continue;
    EXPECT_EQ(r.code, 0) << range << ": " << r.err;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    std::vector<double> volts;
    while (std::getline(in, line)) volts.push_back(std::strtod(line.c_str(), nullptr));
    ASSERT_FALSE(volts.empty()) << range;
    EXPECT_EQ(volts.back(), 1e308) << range;
    for (std::size_t i = 1; i < volts.size(); ++i) EXPECT_LT(volts[i - 1], volts[i]) << range;
  }
}

TEST(CliCurve, BadRangesAreUsageErrors) {
  for (const char* range :
       {"--curve=0.5:0.5:10", "--curve=1:0:10", "--curve=0:1:1", "--curve=0:1:1000001",
        "--curve=0:1:-3", "--curve=a:1:10", "--curve=0:1", "--curve=0:1:2:3", "--curve=0:nan:10",
        "--curve=0,1:1:3"}) {
    CliRun r = Cli({"--decimal-separator=.", range});
    EXPECT_EQ(r.code, 2) << range;
    EXPECT_EQ(r.out, "") << range;
    EXPECT_EQ(r.err.rfind("orvane-cli: --curve: ", 0), 0u) << range << ": " << r.err;
  }
  EXPECT_EQ(Cli({"--decimal-separator=.", "--curve=0:1:1000000", "--trace"}).code, 2);
  EXPECT_EQ(Cli({"--decimal-separator=.", "--curve=0:1:3", "--exact"}).code, 2);
  // Failures of the calculation exit 1, as everywhere.
  CliRun unconverted = Cli({"--decimal-separator=.", "--curve=0:1:3", "--T=x"});
  EXPECT_EQ(unconverted.code, 1);
  EXPECT_EQ(unconverted.err.rfind("orvane-cli: --T: ", 0), 0u) << unconverted.err;
  CliRun overflow = Cli({"--decimal-separator=.", "--curve=0:1:3", "--Rs=0", "--T=4.2"});
  EXPECT_EQ(overflow.code, 1);
  EXPECT_NE(overflow.err.find("exceeds the range of a double"), std::string::npos);
}

// --vary: one row of exact key points per value, the varied input first,
// in each format; the same numbers as --exact gives for each cell alone.
TEST(CliVary, OneRowOfKeyPointsPerValue) {
  CliRun csv = Cli({"--decimal-separator=.", "--format=csv", "--vary=Rs:0:20:3"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  std::istringstream in(csv.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Rs,Voc,Isc,Pmax,Vmp,Imp,FF,u,Roc,Rsc,error");
  std::vector<std::string> rows;
  while (std::getline(in, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u);  // 0, 10, 20: linear spacing
  EXPECT_EQ(rows[1].substr(0, rows[1].find(',')), "10");
  EXPECT_EQ(rows[2].substr(0, rows[2].find(',')), "20");
  // The row of Rs = 10 is the default cell's --exact key points.
  const auto exact = nlohmann::json::parse(
      Cli({"--decimal-separator=.", "--format=json", "--exact"}).out)["exact"];
  const auto column = [](const std::string& row, int k) {
    std::size_t at = 0;
    for (int i = 0; i < k; ++i) at = row.find(',', at) + 1;
    return std::strtod(row.c_str() + at, nullptr);
  };
  EXPECT_EQ(column(rows[1], 1), exact["Voc"].get<double>());
  EXPECT_EQ(column(rows[1], 3), exact["Pmax"].get<double>());
  EXPECT_GT(column(rows[0], 3), column(rows[2], 3));  // less power at a larger Rs

  CliRun json = Cli({"--decimal-separator=.", "--format=json", "--vary=Jo:1e-13,1e-12"});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["vary"], "Jo");
  EXPECT_TRUE(j["parameters"]["Jo"].is_null());
  ASSERT_EQ(j["rows"].size(), 2u);
  EXPECT_EQ(j["rows"][1]["Jo"].get<double>(), 1e-12);
  EXPECT_LT(j["rows"][1]["exact"]["Voc"].get<double>(), j["rows"][0]["exact"]["Voc"].get<double>());

  // The summary: a header with units, one aligned line per value.
  CliRun summary = Cli({"--decimal-separator=.", "--vary=n:1,1.5"});
  ASSERT_EQ(summary.code, 0) << summary.err;
  std::istringstream table(summary.out);
  std::getline(table, line);
  EXPECT_EQ(line.rfind("  n    Voc [V]", 0), 0u) << line;
  std::string first, second;
  std::getline(table, first);
  std::getline(table, second);
  EXPECT_EQ(first.size(), line.size());
  EXPECT_EQ(second.size(), line.size());

  // A module's key points.
  const auto module = nlohmann::json::parse(
      Cli({"--decimal-separator=.", "--format=json", "--vary=Rs:10", "--Ns=2"}).out);
  EXPECT_EQ(module["module"]["Ns"].get<double>(), 2);
  EXPECT_EQ(module["rows"][0]["exact"]["Voc"].get<double>(), 2 * exact["Voc"].get<double>());
}

TEST(CliVary, BadSeriesAreUsageErrorsAndUnsolvedRowsFail) {
  for (const char* vary : {"--vary=Rs:1:2:1", "--vary=Rs:1:inf:3", "--vary=Rs:1,x", "--vary=rs:1",
                           "--vary=Rs", "--vary=Rs:1:1:4"}) {
    CliRun r = Cli({"--decimal-separator=.", vary});
    EXPECT_EQ(r.code, 2) << vary;
    EXPECT_EQ(r.out, "") << vary;
    EXPECT_EQ(r.err.rfind("orvane-cli: --vary: ", 0), 0u) << vary << ": " << r.err;
  }
  // The varied input may not be given too; nor the options of other modes.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--vary=Rs:1", "--Rs=3"},
                                               {"--vary=Rs:1", "--curve=0:1:3"},
                                               {"--vary=Rs:1", "--trace"},
                                               {"--vary=Rs:1", "--batch=-"},
                                               {"--vary=Rs:1", "--G=800"}}) {
    std::vector<std::string> all = args;
    all.push_back("--decimal-separator=.");
    EXPECT_EQ(Cli(all).code, 2) << args[1];
  }
  // A cell without an exact solution: its row says why, the others are
  // written, exit 1.
  CliRun r = Cli({"--decimal-separator=.", "--format=csv", "--vary=n:1,-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\n-1,,,,,,,,,,n must be a finite number > 0\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("1 of 2 values have no exact solution"), std::string::npos);
  // Another input's text that does not convert: exit 1 naming it.
  CliRun text = Cli({"--decimal-separator=.", "--vary=Rs:1", "--T=x"});
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(text.err.rfind("orvane-cli: --T: ", 0), 0u) << text.err;
}

TEST(CliErrors, NegativeNumbersAreValuesNotOptions) {
  CliRun r = Cli({"--Jph", "-0.05", "--format=json", "--decimal-separator=."});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["parameters"]["Jph"].get<double>(), -0.05);
}

TEST(CliTrace, ErrorLineStaysOneLastLineWhateverTheText) {
  // Newline, carriage return, tab, backslash and other control bytes are
  // written as \n, \r, \t, \\ and \xHH.
  CliRun r = Cli({"--trace", "--decimal-separator=.", "--Jo", "a\nb\r\tc\\d\x01\x7f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "error EConvertError 'a\\nb\\r\\tc\\\\d\\x01\\x7f' は浮動小数点数ではありません.\n");
}

// A stream whose every write fails, as on a full disk.
class FailingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CliErrors, FailedWritesExitOne) {
  FailingBuffer failing;
  const char* defaults[] = {"orvane-cli", "--decimal-separator=."};
  const char* help[] = {"orvane-cli", "--help"};
  {
    std::ostream out(&failing);
    std::ostringstream err;
    EXPECT_EQ(RunCli(2, defaults, out, err), kExitFailed);
    EXPECT_EQ(err.str().rfind("orvane-cli: cannot write the output", 0), 0u) << err.str();
  }
  {
    std::ostream out(&failing);
    std::ostringstream err;
    EXPECT_EQ(RunCli(2, help, out, err), kExitFailed);
  }
  {
    std::ostringstream out;
    std::ostream err(&failing);
    const char* stats[] = {"orvane-cli", "--decimal-separator=.", "--stats"};
    EXPECT_EQ(RunCli(3, stats, out, err), kExitFailed);
  }
}

TEST(CliExact, WrittenWhenTheSweepFaultsOrIsStopped) {
  CliRun stalled = Cli({"--exact", "--decimal-separator=.", "--Jph=1e9", "--Jo=1e-3"});
  EXPECT_EQ(stalled.code, 1);
  EXPECT_NE(stalled.out.find("\nExact key points of the model equation:\nVoc = "),
            std::string::npos);

  // A stop already requested: no voltage is swept, the exact key points are
  // written, and the exit code says which signal stopped it.
  StopRequest stop;
  stop.signal = 2;
  stop.stop = true;
  const char* argv[] = {"orvane-cli", "--decimal-separator=.", "--exact", "--format=json"};
  std::ostringstream out, err;
  EXPECT_EQ(RunCli(4, argv, out, err, &stop), kExitSignalBase + 2);
  const auto j = nlohmann::json::parse(out.str());
  EXPECT_TRUE(j["stopped"].get<bool>());
  EXPECT_TRUE(j["exact"]["Voc"].is_number());
  EXPECT_EQ(j["points"].size(), 0u);
  EXPECT_EQ(err.str(), "orvane-cli: stopped by signal 2 before the last voltage\n");
}

}  // namespace
}  // namespace orvane::cli

/*
 * Runs the fit subcommand inside the test process and checks its exit code, stdout and stderr.
 * Curves are computed from a known cell, and results are held against two yardsticks: that cell's
 * parameters, within a relative 1e-4, and a direct FitCell call on the same points, whose numbers
 * and messages the tool must repeat. Most runs go through Cli; tests that need a stop request or a
 * special std::cin call RunCli themselves. Runs that read or compare numbers mostly name their
 * decimal separator, so the outcome does not hang on the locale. Files, pipes and error texts
 * assume a POSIX system, in one case /proc.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "orvane/cell_inputs.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "support/cells.h"
#include "support/measured_curves.h"
#include "support/separator_scope.h"
#include "support/synthetic_curves.h"

namespace orvane::cli {
namespace {

using nlohmann::json;
using testing_support::kDefaultCell;
using testing_support::TempFile;

// The second argument is the text that the run finds on its standard input, empty unless given.
CliRun Cli(std::vector<std::string> args, const std::string& input = "") {
  return RunTool(std::move(args), input);
}

// The fitted parameters of a json result agree with the cell's (noise-free
// data: well within 1e-4), S and T exactly as given.
void ExpectRecovered(const json& j, const CellParameters& p, const std::string& what) {
  for (const CellInput& input : kCellInputs) {
    const double want = p.*input.member;
    // The tolerance is relative because the parameters lie many powers of ten apart, from around
    // 1e-12 up to 1000. For Rs = 2.5 it allows 2.5e-4; for a parameter of 0 it would allow
    // nothing.
    EXPECT_NEAR(j["parameters"][std::string(input.name)].get<double>(), want, 1e-4 * std::abs(want))
        << what << ": " << input.name;
  }
  // S and T are inputs of the fit and not results, so they must come back to the bit.
  EXPECT_EQ(j["parameters"]["S"].get<double>(), p.S) << what;
  EXPECT_EQ(j["parameters"]["T"].get<double>(), p.T) << what;
}

// What FitCell itself says about the points of a CSV text.
FitResult DirectFit(const std::string& csv, const CellParameters& p = kDefaultCell) {
  // With false the currents keep the sign they have in the text. S and T are the cell's own, and
  // the empty last member holds no parameter, as in a run without such options.
  return FitCell(ReadMeasuredCurve(csv, false), FitKnown{p.S, p.T, {}});
}

// One curve goes through the three output formats in turn. The json is checked against the cell,
// the summary against the json, and the csv against the input rows.
TEST(FitCommand, RecoversTheCellInEachFormat) {
  const std::string csv = testing_support::SyntheticCurveCsv(kDefaultCell);
  const TempFile file(csv);

  const CliRun js = Cli({"fit", file.path(), "--format=json", "--decimal-separator=."});
  ASSERT_EQ(js.code, 0) << js.err;
  EXPECT_EQ(js.err, "");
  const json j = json::parse(js.out);
  std::vector<std::string> keys;
  // The plain json type sorts its keys, so the order in which the tool wrote them can be seen only
  // through ordered_json.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(js.out);
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "parameters", "standard_errors", "held", "rms_residual", "max_residual",
                "iterations", "points", "residuals", "fitted_points", "standard_errors_correlated",
                "autocorrelation", "error_inflation", "robust_scale", "down_weighted", "warnings",
                "exact", "reader", "down_weighted_lines"}));
  ExpectRecovered(j, kDefaultCell, "json");
  for (const std::string_view name : kFitParameterNames) {
    const auto& se = j["standard_errors"][std::string(name)];
    // A standard error may be null, but if it is a number it cannot be negative.
    EXPECT_TRUE(se.is_null() || (se.is_number() && se.get<double>() >= 0)) << name;
  }
  EXPECT_TRUE(j["held"].empty());
  EXPECT_EQ(j["points"], 60);
  EXPECT_EQ(j["residuals"].size(), 60u);
  // Holds for any set of residuals: a root mean square never exceeds the largest magnitude.
  EXPECT_LE(j["rms_residual"].get<double>(), j["max_residual"].get<double>());
  // The exact key points of the fitted cell, under --exact's names.
  const json exact = json::parse(Cli({"--format=json", "--exact", "--decimal-separator=."}).out);
  // With the sizes equal, finding each of the main command's keys in the loop shows that both
  // records have the same set of keys.
  ASSERT_EQ(j["exact"].size(), exact["exact"].size());
  for (const auto& item : exact["exact"].items()) {
    EXPECT_NEAR(j["exact"][item.key()].get<double>(), item.value().get<double>(),
                1e-4 * std::abs(item.value().get<double>()))
        << item.key();
  }

  // The summary's parameter texts read back as the json's doubles.
  const CliRun summary = Cli({"fit", file.path(), "--decimal-separator=,", "--S=0,5"});
  ASSERT_EQ(summary.code, 0) << summary.err;
  // ParseInput reads with the separator of this process, so it must be the comma while the
  // summary's texts are read back. The scope lasts to the end of the test.
  testing_support::SeparatorScope comma(',');
  for (const std::string_view name : kFitParameterNames) {
    std::string label(name);
    // The summary pads its labels to three characters: "Rs" is looked up as "Rs  = ". Label and "
    // = " together make six characters, which is the 6 added to and taken off the position below.
    label.resize(3, ' ');
    const auto at = summary.out.find(label + " = ");
    ASSERT_NE(at, std::string::npos) << summary.out;
    const std::string text = summary.out.substr(at + 6, summary.out.find(" ± ", at) - at - 6);
    // Compared to the bit, so the summary must print enough digits for the double. The json run
    // gave no --S, so this also needs 0,5 to be read as the default area; another area would
    // change the current densities.
    EXPECT_EQ(ParseInput(text), j["parameters"][std::string(name)].get<double>()) << text;
  }
  EXPECT_NE(summary.out.find("\nS   = 0,5 [cm^2] (known)\nT   = 300 [K] (known)\n"),
            std::string::npos)
      << summary.out;
  EXPECT_NE(summary.out.find("\npoints = 60\n\nExact key points of the fitted cell:\nVoc = "),
            std::string::npos)
      << summary.out;

  // csv: the points as read, the fitted current beside them.
  const CliRun table = Cli({"fit", file.path(), "--format=csv", "--decimal-separator=."});
  ASSERT_EQ(table.code, 0) << table.err;
  // Output and input are read in step, one row of each per turn, after both headers have been
  // taken off.
  std::istringstream rows(table.out), given(csv);
  std::string row, point;
  std::getline(rows, row);
  std::getline(given, point);
  EXPECT_EQ(row, "V,I,I_fit,residual");
  int count = 0;
  while (std::getline(rows, row) && std::getline(given, point)) {
    ++count;
    ASSERT_EQ(row.rfind(point + ',', 0), 0u) << row;
    const double I = ReadMeasuredCurve("V,I\n" + point, false)[0].I;
    // The remaining two fields, I_fit and the residual, read as one point.
    const MeasuredPoint fit = ReadMeasuredCurve("V,I\n" + row.substr(point.size() + 1), false)[0];
    // Here fit.V is really I_fit and fit.I the residual. The second check fixes the residual's
    // sign as measured minus fitted current.
    EXPECT_NEAR(fit.V, I, 1e-9) << row;
    EXPECT_NEAR(fit.I, I - fit.V, 1e-12) << row;
  }
  // The loop ends with the shorter of the two texts, so a table cut short would pass without this
  // count.
  EXPECT_EQ(count, 60);
}

TEST(FitCommand, ReadsStandardInputAndFlipsTheSign) {
  // The tool's own exact curve, piped in.
  const CliRun curve = Cli({"--curve=-0.2:0.7:50", "--decimal-separator=."});
  ASSERT_EQ(curve.code, 0);
  // The curve's output is piped in unedited, so what the main command prints must stay readable
  // for fit.
  const CliRun piped = Cli({"fit", "-", "--format=json", "--decimal-separator=."}, curve.out);
  ASSERT_EQ(piped.code, 0) << piped.err;
  ExpectRecovered(json::parse(piped.out), kDefaultCell, "stdin");

  // Currents positive at short circuit, up to below Voc: negated by the
  // reader's own judgement, by --sign=flip and by its old spelling
  // --flip-sign; as they are, no point has V > 0 and I < 0.
  const std::string pv = testing_support::SyntheticCurveCsv(kDefaultCell, 60, true, -0.05);
  for (const char* sign : {"--sign=auto", "--sign=flip", "--flip-sign"}) {
    const CliRun flipped = Cli({"fit", "-", sign, "--format=json", "--decimal-separator=."}, pv);
    ASSERT_EQ(flipped.code, 0) << flipped.err;
    const json j = json::parse(flipped.out);
    ExpectRecovered(j, kDefaultCell, sign);
    EXPECT_EQ(j["reader"]["sign_flipped"], true) << sign;
    // Only the reader's own judgement is a warning; a sign given is not.
    const bool warned = std::any_of(j["warnings"].begin(), j["warnings"].end(),
                                    [](const json& w) { return w["code"] == "sign_flipped"; });
    EXPECT_EQ(warned, std::string_view(sign) == "--sign=auto") << sign;
  }
  // The direct fit on the unchanged signs supplies the expected message, so its wording is not
  // repeated here.
  const FitResult unflipped = DirectFit(pv);
  EXPECT_EQ(unflipped.failure, FitFailure::NoIlluminatedQuadrant);
  EXPECT_EQ(Cli({"fit", "-", "--sign=as-is", "--decimal-separator=."}, pv).err,
            "orvane-cli: fit: " + unflipped.reason + "\n");
}

// A lab's file as it comes (tab-separated, CRLF, millivolts and milliamperes
// in other columns, generated current positive) fits as its plain twin does,
// and the result says how it was read.
TEST(FitCommand, ReadsALabsFileAndSaysHow) {
  const std::string twin = testing_support::SyntheticCurveCsv(kDefaultCell, 40);
  std::string lab = "# cell 7\r\nT\tI [mA]\tU [mV]\r\n", density = "V,J\n";
  std::istringstream rows(twin);
  std::string row;
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    const std::string V = row.substr(0, row.find(',')), I = row.substr(row.find(',') + 1);
    // Multiplies by 1000 in the text, by raising the exponent: "0.7" becomes "0.7e3" and "1.9e-05"
    // becomes "1.9e-2". The digits stay as they are, whereas multiplying doubles could round and
    // spoil the exact comparison with the twin below.
    const auto milli = [](const std::string& x) {
      const auto e = x.find('e');
      return e == std::string::npos
                 ? x + "e3"
                 : x.substr(0, e) + "e" + std::to_string(std::stoi(x.substr(e + 1)) + 3);
    };
    // The sign is changed in the text as well, again to leave the digits alone.
    const std::string negated = I[0] == '-' ? I.substr(1) : "-" + I;
    lab += "25\t" + milli(negated) + "\t" + milli(V) + "\r\n";
    density += V + "," + I + "e0\n";
  }
  const TempFile plainFile(twin), labFile(lab), densityFile(density);
  const CliRun plain = Cli({"fit", plainFile.path(), "--format=json", "--decimal-separator=."});
  ASSERT_EQ(plain.code, 0) << plain.err;
  const json want = json::parse(plain.out);
  // The density cases run with --S=1, which changes the fitted densities, so they need a reference
  // fit of their own at that area.
  const json wantAtS1 = json::parse(
      Cli({"fit", plainFile.path(), "--S=1", "--format=json", "--decimal-separator=."}).out);
  // The lab file is read first with everything detected, then with a column by number and one by
  // its full header, then with the bare names u and i and the units given. The density is told
  // once by the header J and once by --current-density.
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"fit", labFile.path()}},
      {{"fit", labFile.path(), "--columns=3,I [mA]", "--sign=flip"}},
      {{"fit", labFile.path(), "--columns=u,i", "--voltage-unit=mV", "--current-unit=mA"}},
      // a density in A/cm^2 at S = 1 is the current in A
      {{"fit", densityFile.path(), "--S=1"}},
      {{"fit", plainFile.path(), "--current-density", "--S=1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format=json", "--decimal-separator=."});
    const CliRun r = Cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    // The file named in args[1] decides which reference applies. The lab file is also the one
    // whose sign is flipped and the one that holds no density.
    const bool lab = c.args[1] == labFile.path();
    EXPECT_EQ(j["parameters"], (lab ? want : wantAtS1)["parameters"]) << c.args.back();
    EXPECT_EQ(j["standard_errors"], (lab ? want : wantAtS1)["standard_errors"]) << c.args.back();
    EXPECT_EQ(j["reader"]["sign_flipped"], lab) << c.args.back();
    EXPECT_EQ(j["reader"]["current"]["density"], !lab) << c.args.back();
  }
  const CliRun summary = Cli({"fit", labFile.path(), "--decimal-separator=."});
  ASSERT_EQ(summary.code, 0) << summary.err;
  EXPECT_EQ(summary.out.substr(0, summary.out.find("\nJo  = ")),
            "read 40 points from lines 3-42 (UTF-8, tab-separated)\n"
            "voltage: column 3 'U [mV]' [mV]\n"
            "current: column 2 'I [mA]' [mA]\n"
            "sign: flipped (the current fell with the voltage)\n")
      << summary.out;
}

// A stop already requested (Ctrl-C): the fit ends at once, nothing on
// stdout, and the exit code says which signal stopped it.
TEST(FitCommand, StopRequestEndsTheFit) {
  const TempFile good(testing_support::SyntheticCurveCsv(kDefaultCell));
  StopRequest stop;
  stop.signal = 15;
  stop.stop = true;
  // Kept in a named string because argv stores a bare pointer into it, which must stay valid
  // during the run.
  const std::string file = good.path();
  const char* argv[] = {"orvane-cli", "fit", file.c_str()};
  std::ostringstream out, err;
  // RunCli is called directly because Cli has no way to pass a StopRequest. For signal 15 the exit
  // code is 128 + 15 = 143.
  EXPECT_EQ(RunCli(3, argv, out, err, &stop), kExitSignalBase + 15);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "orvane-cli: fit: stopped by signal 15\n");
}

// Ctrl-C while a FIFO given by its path waits for a writer (open(2) would
// wait, and the kernel restarts it after the signal handler): the run ends
// as for standard input, with 128 + the signal. A run that does not stop is
// released by a writer after a while, so the test fails instead of hanging.
TEST(FitCommand, StopEndsTheWaitForAFifo) {
  // A writable array and not a string literal, since mkdtemp writes the final name over the X's.
  // The folder is new, so the FIFO's name cannot clash with an existing file.
  char folder[] = "/tmp/orvane_fifo_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/curve";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each way of naming an input file must give up the wait. The batch forms also say how far they
  // got, which is 0 because no data ever arrives.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"fit", fifo}, "orvane-cli: fit: stopped by signal 2\n"},
      {{"fit", "--batch", fifo}, "orvane-cli: fit: stopped by signal 2 after 0 curves\n"},
      {{"fit", "--batch-files", fifo}, "orvane-cli: fit: stopped by signal 2 after 0 curves\n"},
      {{"--batch", fifo, "--format=json"}, "orvane-cli: stopped by signal 2 after 0 rows\n"},
      {{"fit", "--conditions", fifo, "--S", "1"}, "orvane-cli: fit: stopped by signal 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "orvane-cli");
    std::vector<const char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until the run
    // has ended.
    for (const std::string& a : args) argv.push_back(a.c_str());
    StopRequest stop;
    std::ostringstream out, err;
    // The run needs its own thread because this one has to raise the stop while the other waits.
    // The lambda works on the locals by reference; they outlive it because run.get() below waits
    // for its end.
    auto run = std::async(std::launch::async, [&] {
      return RunCli(static_cast<int>(argv.size()), argv.data(), out, err, &stop);
    });
    // Gives the run time to reach the FIFO, so that the stop usually meets it while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The signal number is stored before the flag, so a run that sees the flag finds the number
    // already there.
    stop.signal = 2;
    stop.stop = true;
    if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the stop did not end the wait";
      // Opening the write end lets a reader stuck in open go on, and closing it gives that reader
      // the end of the file. With O_NONBLOCK the call fails at once if there is no reader, instead
      // of blocking the test itself.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(run.get(), kExitSignalBase + 2);
    EXPECT_EQ(err.str(), c.err);
    // A header may already have been written, but no result row, which would begin with the number
    // 1.
    EXPECT_EQ(out.str().find("\n1,"), std::string::npos) << out.str();
  }
  // The FIFO goes first, as rmdir removes only an empty folder.
  std::remove(fifo.c_str());
  ::rmdir(folder);
}

// Holding Rs at its true value must leave the other parameters as well determined as before. The
// options also mix both spellings, --Rs=2,5 and --S 0,5, under a decimal comma.
TEST(FitCommand, HeldParameterKeepsItsValue) {
  const CellParameters cell = testing_support::With({{&CellParameters::Rs, 2.5}});
  const TempFile file(testing_support::SyntheticCurveCsv(cell));
  const CliRun r =
      Cli({"fit", file.path(), "--format=json", "--decimal-separator=,", "--Rs=2,5", "--S", "0,5"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out);
  ExpectRecovered(j, cell, "held Rs");
  EXPECT_EQ(j["held"], json::array({"Rs"}));
  // Exactly 2.5, where ExpectRecovered would allow 2.5e-4: a held value may not drift, and as a
  // constant it has a standard error of 0.
  EXPECT_EQ(j["parameters"]["Rs"].get<double>(), 2.5);
  EXPECT_EQ(j["standard_errors"]["Rs"].get<double>(), 0.0);
  const CliRun summary = Cli({"fit", file.path(), "--decimal-separator=.", "--Rs=2.5"});
  EXPECT_NE(summary.out.find("\nRs  = 2.5 [ohm] (held)\n"), std::string::npos) << summary.out;
}

TEST(FitCommand, FailuresExitOneWithTheReason) {
  const std::string fewPoints = testing_support::SyntheticCurveCsv(kDefaultCell, 5);
  const std::string dark = testing_support::DarkCurveCsv(kDefaultCell);
  // Makes sure that the two curves fail in FitCell for the intended reason before its messages
  // serve as expected output.
  ASSERT_EQ(DirectFit(fewPoints).failure, FitFailure::TooFewPoints);
  ASSERT_EQ(DirectFit(dark).failure, FitFailure::NoIlluminatedQuadrant);
  const TempFile badRow("V,I\n0,-0.005\n# a note\n0.1,x\n"), few(fewPoints), darkFile(dark),
      good(testing_support::SyntheticCurveCsv(kDefaultCell)),
      controls("V,I\n0,-0.005\n0.1,-0.004\nab\x1b[2J\a\\,x\n0.2,-0.003\n");
  // The five-point file fails in two places. With --sign=as-is it reaches FitCell, which finds too
  // few points; without it the reader stops earlier, as it needs 6 points to judge the sign.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"fit", badRow.path()}, badRow.path() + ":4: I: not a number: 'x'"},
      {{"fit", "-"}, "<stdin>:4: I: not a number: 'x'"},  // the same rows on stdin
      {{"fit", few.path(), "--sign=as-is"}, DirectFit(fewPoints).reason},
      {{"fit", few.path()},
       few.path() + ":2: cannot tell the sign convention from 5 points (fewer than 6): give "
                    "--sign=as-is or --sign=flip"},
      {{"fit", darkFile.path()}, DirectFit(dark).reason},
      {{"fit", "/nonexistent/curve.csv"},
       "cannot open '/nonexistent/curve.csv': No such file or directory"},
      {{"fit", good.path(), "--T", "abc"}, "--T: 'abc' は浮動小数点数ではありません."},
      {{"fit", good.path(), "--n=1e400"}, "--n: 浮動小数点数のオーバーフロー."},
      {{"fit", "/"}, "cannot read '/': Is a directory"},
      {{"fit", "/proc/self/mem"}, "cannot read '/proc/self/mem': Input/output error"},
      // Text from the file stays one line of printable text.
      {{"fit", controls.path()},
       controls.path() + ":4: not a row of numbers, between rows of data: 'ab\\x1b[2J\\x07\\\\,x'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--decimal-separator=.");
    // Every case gets the same standard input, but only the one with "-" as its file reads it. The
    // text equals that of badRow, so the two messages differ just in the name.
    const CliRun r = Cli(args, "V,I\n0,-0.005\n# a note\n0.1,x\n");
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, "orvane-cli: fit: " + c.err + "\n");
    EXPECT_EQ(r.out, "") << c.err;
  }
  // Standard input that is a directory, as the tool's own file buffer reads it.
  std::filebuf directory;
  // Opening a directory for reading succeeds here, and the error comes with the first read. That
  // is the path under test, so a failed open would make the rest pointless.
  ASSERT_NE(directory.open("/", std::ios::in), nullptr);
  std::streambuf* saved = std::cin.rdbuf(&directory);
  const char* argv[] = {"orvane-cli", "fit", "-"};
  std::ostringstream out, err;
  const int code = RunCli(3, argv, out, err);
  // Put back before the checks, so that std::cin does not point at a local buffer once the test
  // ends. Setting the buffer also clears the error state that the failed read left on std::cin.
  std::cin.rdbuf(saved);
  EXPECT_EQ(code, kExitFailed);
  EXPECT_EQ(err.str(), "orvane-cli: fit: cannot read the standard input: Is a directory\n");
}

// The choices reach FitCell as the core's options: the same fit as the
// direct call, to the bit. Warnings: in the json (their codes), as summary
// lines, on stderr with csv; --strict makes them exit 3 with the result
// written all the same.
TEST(FitCommand, ChoicesAndWarnings) {
  const CellParameters p{1, 1e-12, 0.035, 0.5, 1000, 1.3, 300};
  testing_support::SeededRandom rng(4);
  // 80 noisy points from a fixed seed. The two changes that follow make the curve depart from the
  // model, so that there is something to warn about and to down-weight.
  auto curve = testing_support::MakeCurve(p, 80, 1e-3, rng);
  for (MeasuredPoint& q : curve.points)
    if (q.V < 0) q.I += 0.2 * q.V * q.V * p.Jph * p.S;  // breakdown under reverse bias
  curve.points[50].I += 0.05 * curve.Isc;
  // A third column: each current's standard deviation, for --sigma.
  std::string csv = "V,I,sigma\n";
  FitOptions quadrant, range, huber, sigma;
  for (std::size_t k = 0; k < curve.points.size(); ++k) {
    const MeasuredPoint& q = curve.points[k];
    // The deviations cycle through 1e-5, 2e-5 and 3e-5. Equal ones would weigh all points alike,
    // and a --sigma that was ignored could give the same parameters.
    sigma.sigma.push_back(1e-5 * static_cast<double>(1 + k % 3));
    csv += testing_support::CsvNumber(q.V) + ',' + testing_support::CsvNumber(q.I) + ',' +
           testing_support::CsvNumber(sigma.sigma.back()) + '\n';
  }
  const TempFile file(csv);
  const FitKnown known{p.S, p.T, {}};
  quadrant.quadrant = true;
  range.from = 0;
  range.to = 0.5;
  huber.loss = FitLoss::Huber;
  // direct is a reference. The named options above outlive the loop, and the unnamed FitOptions{}
  // lives as long as cases because it is bound in a braced initializer.
  const struct {
    std::vector<std::string> options;
    const FitOptions& direct;
  } cases[] = {
      {{}, FitOptions{}},        {{"--quadrant"}, quadrant}, {{"--range=0:0.5"}, range},
      {{"--loss=huber"}, huber}, {{"--sigma=sigma"}, sigma},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fit", file.path(), "--format=json", "--S=1",
                                     "--decimal-separator=."};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = Cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    // This fit takes the points from memory while the tool reads them from the file, so the
    // numbers agree to the bit only if the csv texts read back as the same doubles.
    const FitResult d = FitCell(curve.points, known, c.direct);
    ASSERT_TRUE(d.ok());
    for (std::size_t k = 0; k < kFitParameterCount; ++k) {
      const std::string name(kFitParameterNames[k]);
      EXPECT_EQ(j["parameters"][name].get<double>(), d.cell.*kFitParameterMembers[k]) << name;
    }
    EXPECT_EQ(j["fitted_points"], d.fittedPoints);
    std::vector<std::size_t> down;
    // FitCell counts points from 0, the json from 1.
    for (std::size_t i : d.downWeighted) down.push_back(i + 1);
    EXPECT_EQ(j["down_weighted"], json(down));
    std::vector<std::string> codes;
    for (const FitWarning& w : d.warnings) codes.emplace_back(FitWarningName(w.code));
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(j["warnings"].size(), codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) {
      EXPECT_EQ(j["warnings"][k]["code"], codes[k]);
      EXPECT_EQ(j["warnings"][k]["message"], d.warnings[k].message);
    }
  }
  // Huber down-weights the spike (point 51, line 52) and the worst of the
  // breakdown.
  const json robust = json::parse(
      Cli({"fit", file.path(), "--format=json", "--S=1", "--loss=huber", "--decimal-separator=."})
          .out);
  // The list runs in rising order, so the spike comes last; the loop below then requires the rest
  // to lie at reverse bias, where the breakdown was added.
  EXPECT_EQ(robust["down_weighted"].back(), 51);
  EXPECT_EQ(robust["down_weighted_lines"].back(), 52);
  ASSERT_EQ(robust["down_weighted_lines"].size(), robust["down_weighted"].size());
  for (const auto& number : robust["down_weighted"])
    if (number != 51) {
      EXPECT_LT(curve.points[number.get<std::size_t>() - 1].V, 0);
    }

  const FitResult plain = FitCell(curve.points, known);
  // warnings[0] is used three times below, which needs at least one warning.
  ASSERT_FALSE(plain.warnings.empty());
  const CliRun summary = Cli({"fit", file.path(), "--S=1", "--decimal-separator=."});
  // Without --strict a warning does not change the exit code.
  EXPECT_EQ(summary.code, 0);
  EXPECT_NE(summary.out.find("\nwarning: " + plain.warnings[0].message + "\n"), std::string::npos)
      << summary.out;
  const CliRun table = Cli({"fit", file.path(), "--S=1", "--format=csv", "--strict"});
  EXPECT_EQ(table.code, kExitWarnings);
  // The table on stdout stays pure csv even when --strict turns the exit code, because the
  // warnings go to stderr.
  EXPECT_EQ(table.out.rfind("V,I,I_fit,residual\n", 0), 0u);
  EXPECT_EQ(table.err.rfind("orvane-cli: fit: warning: " + plain.warnings[0].message + "\n", 0), 0u)
      << table.err;
  EXPECT_NE(table.err.find(" (--strict)\n"), std::string::npos) << table.err;
  // A clean curve passes --strict.
  const TempFile clean(testing_support::SyntheticCurveCsv(kDefaultCell));
  const CliRun strictClean = Cli({"fit", clean.path(), "--strict", "--decimal-separator=."});
  EXPECT_EQ(strictClean.code, 0) << strictClean.out;

  // The first range has no colon and cannot be split, the second can but runs from 0.5 down to
  // 0.1. Both count as bad values with exit code 1, while a --range with no value at all is a
  // usage error.
  for (const auto& [range, message] :
       {std::pair<std::string, std::string>{"--range=0.1", "--range: '0.1' is not FROM:TO"},
        {"--range=0.5:0.1", "the voltage window is empty: FROM must be below TO"}}) {
    const CliRun r = Cli({"fit", file.path(), range, "--decimal-separator=."});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "orvane-cli: fit: " + message + "\n");
  }
}

TEST(FitCommand, UsageErrorsExitTwoAndTheMainCommandStaysAsItWas) {
  const TempFile file(testing_support::SyntheticCurveCsv(kDefaultCell));
  // err is a piece of the expected message that may stand anywhere in stderr. In the case --S
  // --T=300 the next option must not be taken as the value of --S, or the temperature would be
  // lost.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"fit"}, "needs FILE, --batch FILE or --batch-files LIST"},
      {{"--Jo=1e-13", "fit", file.path()}, "--Jo cannot be used with fit"},
      {{"fit", file.path(), "--trace"}, "--trace"},
      {{"fit", file.path(), "--format=xml"}, "--format"},
      {{"fit", file.path(), "--S", "--T=300"}, "--S needs a value, not '--T=300'"},
      {{"fit", file.path(), "--decimal-separator=e"}, "--decimal-separator cannot be"},
      {{"fit", file.path(), "--columns=V"}, "--columns: 'V' is not two columns V,I"},
      {{"fit", file.path(), "--columns=V,I,T"}, "--columns: 'V,I,T' is not two columns V,I"},
      {{"fit", file.path(), "--sign=up"}, "--sign"},
      {{"fit", file.path(), "--sign=as-is", "--flip-sign"}, "excludes"},
      {{"fit", file.path(), "--current-unit=kA"}, "--current-unit"},
      {{"fit", file.path(), "--voltage-unit=uV"}, "--voltage-unit"},
      {{"fit", file.path(), "--loss=cauchy"}, "--loss"},
      {{"fit", file.path(), "--range", "--quadrant"}, "--range needs a value"},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.code, 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Without the subcommand, "fit" is only ever an option's text.
  const CliRun text = Cli({"--S", "fit", "--decimal-separator=."});
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(text.err, "orvane-cli: --S: 'fit' は浮動小数点数ではありません.\n");
  // Both helps name their options.
  EXPECT_NE(Cli({"--help"}).out.find("\n  fit "), std::string::npos);
  const CliRun help = Cli({"fit", "--help"});
  EXPECT_EQ(help.code, 0);
  // Checks that the help mentions each of these options, not how it describes them.
  for (const char* option : {"--S", "--T", "--Jo", "--n", "--flip-sign", "--format", "--columns",
                             "--voltage-unit", "--current-unit", "--current-density", "--sign",
                             "--range", "--quadrant", "--loss", "--strict"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace orvane::cli

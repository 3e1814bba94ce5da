// orvane-cli fit --batch and --batch-files, run in-process: each row is the
// single-curve fit of its curve, bit for bit, in input order on any number
// of jobs; a bad curve keeps its row with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "fit_table.h"
#include "orvane/fit.h"
#include "support/cells.h"
#include "support/measured_curves.h"
#include "support/random.h"
#include "support/synthetic_curves.h"

namespace orvane::cli {
namespace {

using nlohmann::json;
using testing_support::CsvNumber;
using testing_support::TempFile;

// The same curves in two forms, one table for --batch and one file each for the single fits. The
// vectors run in parallel: index k is the same curve in each. S and T are kept as text so that an
// option carries exactly the digits of the table.
struct Archive {
  std::string longCsv;                           // curve,V,I,S,T,G
  std::vector<std::string> ids, S, T;            // per curve
  std::vector<std::unique_ptr<TempFile>> files;  // one "V,I" file per curve
};

// Seeded noisy curves of cells from the validation's regimes, each with its
// own S and T; curve "dark" (the fourth) has no illuminated point.
const Archive& TestArchive() {
  // Built on the first call and shared by the tests that follow; it is const, so one test cannot
  // change the input of another.
  static const Archive archive = [] {
    Archive a;
    a.longCsv = "curve,V,I,S,T,G\n";
    // A fixed seed, so that the same cells and noise are drawn each time.
    testing_support::SeededRandom rng(2028);
    for (int k = 0; k < 8; ++k) {
      const CellParameters p = testing_support::DrawCell(rng);
      std::vector<MeasuredPoint> points = testing_support::MakeCurve(p, 30, 1e-3, rng).points;
      const std::string id = k == 3 ? "dark" : "c" + std::to_string(k);
      if (k == 3) {
        // Illuminated points have a negative current in this sign convention. Taking the absolute
        // value leaves none, and the fit has to refuse the curve.
        for (MeasuredPoint& pt : points) pt.I = std::abs(pt.I);
      }
      std::string file = "V,I\n";
      for (const MeasuredPoint& pt : points) {
        // The same text goes into the table and into the curve's file. Formatting the numbers
        // twice in different ways could break the bit-for-bit comparison.
        const std::string row = CsvNumber(pt.V) + ',' + CsvNumber(pt.I);
        // The G column is no input to the fit; it is there to show that a further column is
        // carried through to the output.
        a.longCsv += id + ',' + row + ',' + CsvNumber(p.S) + ',' + CsvNumber(p.T) + ",1000\n";
        file += row + '\n';
      }
      a.ids.push_back(id);
      a.S.push_back(CsvNumber(p.S));
      a.T.push_back(CsvNumber(p.T));
      a.files.push_back(std::make_unique<TempFile>(file));
    }
    return a;
  }();
  return archive;
}

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> rows;
  std::istringstream in(text);
  // One json object per line. A blank or broken line makes parse throw, which fails the test.
  for (std::string line; std::getline(in, line);) rows.push_back(json::parse(line));
  return rows;
}

TEST(FitBatch, RowsAreTheSingleCurveFitsInInputOrder) {
  const Archive& a = TestArchive();
  const TempFile table(a.longCsv);
  // Three jobs for eight curves, so that a later curve may finish before an earlier one; the rows
  // must still come out in input order.
  const CliRun batch = RunTool(
      {"fit", "--batch", table.path(), "--format=json", "--jobs=3", "--decimal-separator=."});
  // One failed curve sets the exit code, although the rows of the other seven are complete.
  EXPECT_EQ(batch.code, kExitFailed);
  EXPECT_EQ(batch.err, "orvane-cli: fit: 1 of 8 curves failed\n");
  const std::vector<json> rows = JsonLines(batch.out);
  ASSERT_EQ(rows.size(), a.ids.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const json& row = rows[k];
    EXPECT_EQ(row["curve"], a.ids[k]);
    // Carried through as text, not as a number.
    EXPECT_EQ(row["G"], "1000");
    // The reference for the row: the curve's own file with the S and T its table rows hold.
    // --sign=as-is keeps the currents as written, which matters for the dark curve, whose currents
    // are all >= 0.
    const CliRun one = RunTool({"fit", a.files[k]->path(), "--S=" + a.S[k], "--T=" + a.T[k],
                                "--sign=as-is", "--format=json", "--decimal-separator=."});
    // The dark curve must fail alone for the same reason as in the batch. Its fitted columns are
    // null, but its 30 points are still counted.
    if (a.ids[k] == "dark") {
      EXPECT_EQ(one.code, kExitFailed);
      EXPECT_EQ(row["error_kind"], "NoIlluminatedQuadrant");
      EXPECT_EQ("orvane-cli: fit: " + row["error_message"].get<std::string>() + "\n", one.err);
      EXPECT_TRUE(row["Jo"].is_null() && row["rms_residual"].is_null());
      EXPECT_EQ(row["points"], 30);
      continue;
    }
    ASSERT_EQ(one.code, kExitOk) << one.err;
    const json single = json::parse(one.out);
    // The single fit nests its results in three objects; the row flattens them into name, name_se
    // and name_se_correlated.
    for (const std::string_view n : kFitParameterNames) {
      const std::string name(n);
      EXPECT_EQ(row[name], single["parameters"][name]) << a.ids[k] << ' ' << name;
      EXPECT_EQ(row[name + "_se"], single["standard_errors"][name]) << name;
      EXPECT_EQ(row[name + "_se_correlated"], single["standard_errors_correlated"][name]) << name;
    }
    for (const char* key : {"rms_residual", "max_residual", "iterations", "points"})
      EXPECT_EQ(row[key], single[key]) << a.ids[k] << ' ' << key;
    // The single fit lists warnings as an array, the row joins their codes with ";", so codes A
    // and B become "A;B". No warnings is null in the row and is compared here as an empty text.
    std::string codes;
    for (const json& w : single["warnings"])
      codes += (codes.empty() ? "" : ";") + w["code"].get<std::string>();
    EXPECT_EQ(row["warnings"].is_null() ? "" : row["warnings"].get<std::string>(), codes);
    EXPECT_TRUE(row["error_kind"].is_null());
  }

  // The same rows as CSV on one job, and from the curves' own files.
  const CliRun one =
      RunTool({"fit", "--batch", "-", "--jobs=1", "--decimal-separator=."}, a.longCsv);
  const CliRun three =
      RunTool({"fit", "--batch", "-", "--jobs=3", "--decimal-separator=."}, a.longCsv);
  // The whole CSV output is compared, so neither the order nor a digit may depend on the number of
  // jobs.
  EXPECT_EQ(one.out, three.out);
  std::string list;
  for (const auto& file : a.files) list += file->path() + '\n';
  // One --S and one --T apply to all listed files, while the curves have different ones. Only the
  // first file's row is therefore compared with the table's.
  const CliRun files = RunTool({"fit", "--batch-files", "-", "--format=json", "--sign=as-is",
                                "--S=" + a.S[0], "--T=" + a.T[0], "--decimal-separator=."},
                               list);
  const std::vector<json> fromFiles = JsonLines(files.out);
  ASSERT_EQ(fromFiles.size(), rows.size()) << files.err;
  // Without a curve column the file's path serves as the id, so it is compared apart from the
  // columns below.
  EXPECT_EQ(fromFiles[0]["curve"], a.files[0]->path());
  for (const std::string& column : FitTableColumns())
    EXPECT_EQ(fromFiles[0][column], rows[0][column]) << column;
}

// A folder: its regular files in name order, hidden ones and folders left
// out; a file the reader refuses fails its own row.
TEST(FitBatch, FolderOfCurveFiles) {
  namespace fs = std::filesystem;
  // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
  // buffer.
  std::string dir = "/tmp/orvane_test_XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // a.csv and b.csv get the same curve, so their fits must be equal. b.csv is written first, so
  // that name order differs from the order of creation.
  const std::string curve = testing_support::SyntheticCurveCsv(testing_support::kDefaultCell);
  for (const auto& [name, text] :
       {std::pair{"b.csv", curve}, std::pair{"a.csv", curve}, std::pair{".hidden", curve},
        std::pair{"c.txt", std::string("V,I\n1,x\n")}})
    std::ofstream(dir + '/' + name) << text;
  fs::create_directory(dir + "/sub");
  const CliRun run =
      RunTool({"fit", "--batch-files", dir, "--format=json", "--S=0.5", "--decimal-separator=."});
  // Removed before the checks, as a failing ASSERT returns from the test at once and would leave
  // the folder behind.
  fs::remove_all(dir);
  EXPECT_EQ(run.code, kExitFailed);
  const std::vector<json> rows = JsonLines(run.out);
  // Three of the five entries: .hidden and sub give no row, while the unreadable c.txt keeps one.
  ASSERT_EQ(rows.size(), 3u) << run.out;
  EXPECT_EQ(rows[0]["curve"], dir + "/a.csv");
  EXPECT_EQ(rows[1]["curve"], dir + "/b.csv");
  EXPECT_EQ(rows[0]["Rs"], rows[1]["Rs"]);
  EXPECT_TRUE(rows[0]["error_kind"].is_null());
  EXPECT_EQ(rows[2]["error_kind"], "EMeasuredData");
  EXPECT_TRUE(rows[2]["error_message"].get<std::string>().starts_with(dir + "/c.txt:")) << rows[2];
}

struct RowProblem {
  const char* table;
  const char* error;  // the bad curve's error_message
};

class FitBatchRows : public testing::TestWithParam<RowProblem> {};

// Curves a and b of eight good points each (lines 2 to 17), then the bad
// curve, then c: only the bad one fails.
TEST_P(FitBatchRows, ABadCurveKeepsItsRowAndTheOthersAreFitted) {
  const std::string good = testing_support::SyntheticCurveCsv(testing_support::kDefaultCell, 8);
  const auto curve = [&](const std::string& id) {
    std::string rows;
    // The curve's own header is cut off; each remaining "V,I" line gets the id in front and S = 1
    // behind.
    std::istringstream in(good.substr(good.find('\n') + 1));
    for (std::string line; std::getline(in, line);) rows += id + ',' + line + ",1\n";
    return rows;
  };
  // Curve c comes after the bad rows and shows that reading picks up again behind them.
  const std::string text =
      "curve,V,I,S\n" + curve("a") + curve("b") + GetParam().table + curve("c");
  const CliRun run =
      RunTool({"fit", "--batch", "-", "--format=json", "--decimal-separator=."}, text);
  EXPECT_EQ(run.code, kExitFailed) << run.err;
  // Four curves in each case: in the one where a comes back, the second run of a counts as a
  // failed curve of its own and does not spoil the first.
  EXPECT_EQ(run.err, "orvane-cli: fit: 1 of 4 curves failed\n");
  const std::vector<json> rows = JsonLines(run.out);
  ASSERT_EQ(rows.size(), 4u) << run.out;
  EXPECT_EQ(rows[2]["error_message"], GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, FitBatchRows,
    testing::Values(
        RowProblem{"x,0,-0.01,1\nx,0.1,x,1\n", "line 19: I 'x' is not a number"},
        RowProblem{"x,0,-0.01,1\nx,0.1,-0.01,2\n",
                   "line 19: S '2' differs from the curve's first row ('1'): it must be the same "
                   "on each row of a curve"},
        RowProblem{"x,0,-0.01,1\nx,0.1\n",
                   "line 19: 2 fields where the header names a column in field 4"},
        RowProblem{"a,0,-0.01,1\n",
                   "line 18: curve 'a' appears again after other curves (a curve's rows must be "
                   "one run)"},
        // CRLF and a lone CR end one line each.
        RowProblem{"x,0,-0.01,1\r\nx,0.1,x,1\r\n", "line 19: I 'x' is not a number"},
        RowProblem{"x,0,-0.01,1\rx,0.1,x,1\r", "line 19: I 'x' is not a number"},
        // A line break inside a quoted id counts as a line.
        RowProblem{"\"x\ny\",0,-0.01,1\n\"x\ny\",0.1,1e999,1\n",
                   "line 20: I '1e999' is beyond the double range"}));

// Faults that concern the whole run, a header or the options, end it with the usage code and no
// rows, whereas a fault in one curve costs just that curve.
TEST(FitBatch, HeaderAndUsageErrorsExitTwo) {
  // input is given to the tool on stdin, and err is the start of the expected message. x.csv is
  // not created by this test: the options are refused before a file would matter.
  const struct {
    std::vector<std::string> args;
    std::string input, err;
  } cases[] = {
      {{"--batch", "-"}, "curve,V\n", "orvane-cli: fit: --batch: missing column 'I'\n"},
      {{"--batch", "-"}, "curve,v,I\n", "orvane-cli: fit: --batch: column 'v': is 'V' meant?\n"},
      {{"--batch", "-", "--S=1"},
       "curve,V,I,S\n",
       "orvane-cli: fit: --batch: column 'S' and the option --S both give S\n"},
      {{"--batch", "-"}, "", "orvane-cli: fit: --batch: the input has no header line\n"},
      {{"--batch", "-", "x.csv"},
       "",
       "orvane-cli: fit: takes one of FILE, --batch and --batch-files\n"},
      {{"--batch", "-", "--columns=1,2"},
       "",
       "orvane-cli: fit: --columns cannot be used with --batch (the table's columns are curve, V "
       "[V], I [A] and sigma [A])\n"},
      {{"--batch", "-", "--format=summary"},
       "",
       "orvane-cli: fit: --format=summary cannot be used with --batch or --batch-files (csv or "
       "json)\n"},
      {{"x.csv", "--jobs=2"}, "", "orvane-cli: fit: --jobs needs --batch or --batch-files\n"},
      {{"--jobs=2"}, "", "orvane-cli: fit: needs FILE, --batch FILE or --batch-files LIST\n"},
      {{"--batch-files", "/nonexistent/list"},
       "",
       "orvane-cli: fit: --batch-files: cannot read '/nonexistent/list': No such file or "
       "directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Added at the end for all cases, so it must stay an option that none of them gives itself.
    args.emplace_back("--decimal-separator=.");
    const CliRun run = RunTool(args, c.input);
    EXPECT_EQ(run.code, kExitUsage) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    // Compared as a prefix, since more text may follow the message.
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
  }
}

// A stop already requested: no curve is fitted, and the exit code says
// which signal stopped the run.
TEST(FitBatch, StopRequestEndsTheRun) {
  // The table is a valid one with curves to fit, so the count of 0 below comes from the stop and
  // not from empty input.
  const TempFile table(TestArchive().longCsv);
  StopRequest stop;
  // The request is in place before the run begins. RunCli is called directly because the request
  // has to be passed in.
  stop.signal = 15;
  stop.stop = true;
  const char* argv[] = {"orvane-cli", "fit", "--batch", table.path().c_str()};
  std::ostringstream out, err;
  // The first argument is the length of argv and must change with it. The exit code is the base
  // plus the signal's number, 15.
  EXPECT_EQ(RunCli(4, argv, out, err, &stop), kExitSignalBase + 15);
  EXPECT_EQ(err.str(), "orvane-cli: fit: stopped by signal 15 after 0 curves\n");
}

}  // namespace
}  // namespace orvane::cli

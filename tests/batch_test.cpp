// orvane-cli --batch: header checks, rows that fail amid good ones, order
// across worker threads, standard input, and the CSV reader on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ios>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch.h"
#include "cli.h"
#include "cli_run.h"
#include "orvane/exact_keypoints.h"
#include "support/cells.h"

namespace orvane::cli {
namespace {

using testing_support::kDefaultCell;
using testing_support::kFullSizeCell;

using BatchRun = CliRun;

// Runs orvane-cli --batch - with `input` on standard input.
BatchRun Batch(const std::string& input, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"--batch", "-"});
  return RunTool(std::move(args), input);
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::istringstream in(text);
  CsvReader reader(in);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> fields;
  bool unterminated = false;
  while (reader.Read(fields, unterminated) == CsvReader::Status::Record) rows.push_back(fields);
  return rows;
}

double Number(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
  return v;
}

constexpr const char* kHeader = "S,Jo,Jph,Rs,Rsh,n,T";

TEST(BatchHeader, ErrorsExitTwoWithoutOutput) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"", "the input has no header line"},
      {"\xEF\xBB\xBF", "the input has no header line"},
      {"S,Jo,Jph,Rs,Rsh,n\n", "missing column 'T'"},
      {"S,Jo,Jph,rs,Rsh,n,T\n", "missing column 'Rs' (is 'rs' meant?)"},
      {"S,Jo,Jph,Rs,Rsh,n,T,S\n", "duplicate column 'S'"},
      {"id,S,Jo,Jph,Rs,Rsh,n,T,id\n", "duplicate column 'id'"},
      {"S,Jo,Jph,Rs,Rsh,n,T,Voc\n", "column 'Voc' has the name of an output column"},
      {"S,Jo,Jph,Rs,Rsh,n,T,error_kind\n", "column 'error_kind' has the name of an output column"},
      {"S,Jo,\"Jph,Rs,Rsh,n,T\n", "the header ends inside a quoted field"},
      // Unnamed columns: trailing ones are ignored, two elsewhere collide.
      {"a,,S,Jo,Jph,Rs,Rsh,n,T,,b,,\n", "columns 2 and 10 have no name"},
      // Text from the file stays one line of printable text.
      {kHeader + std::string(",\"x\x1b[2J\a\ny\\\",\"x\x1b[2J\a\ny\\\"\n"),
       "duplicate column 'x\\x1b[2J\\x07\\ny\\\\'"},
      {kHeader + std::string(",a\0b,a\0b\n", 9), "duplicate column 'a\\x00b'"},
  };
  for (const Case& c : cases) {
    const BatchRun r = Batch(c.input);
    EXPECT_EQ(r.code, kExitUsage) << c.input;
    EXPECT_EQ(r.out, "") << c.input;
    EXPECT_EQ(r.err, std::string("orvane-cli: --batch: ") + c.message + "\n") << c.input;
  }
  // sweep_Voc is an output column only with --sweep.
  EXPECT_EQ(Batch("S,Jo,Jph,Rs,Rsh,n,T,sweep_Voc\n", {"--sweep"}).code, kExitUsage);
  EXPECT_EQ(Batch("S,Jo,Jph,Rs,Rsh,n,T,sweep_Voc\n").code, kExitOk);
}

// What R's write.csv and spreadsheets write: a byte order mark before a
// quoted first name, a trailing comma on every line.
TEST(BatchHeader, ByteOrderMarkAndTrailingCommas) {
  const std::string row = "0.5,1e-13,0.01,10,50000,1,300";
  const std::string trailing = std::string(kHeader) + ",,\n";
  struct Case {
    std::string input;
    std::string kind, message;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF\"S\",\"Jo\",\"Jph\",\"Rs\",\"Rsh\",\"n\",\"T\"\n" + row + "\n", "", ""},
      {trailing + row + ",,\n", "", ""},
      {trailing + row + "\n", "", ""},  // a row may stop before the unnamed columns
      {trailing + row + ",,x\n", "ERowFormat", "a value in column 9, which has no name"},
      {trailing + row + ",,,\n", "ERowFormat", "10 fields where the header has 9"},
      {trailing + "1,2\n", "ERowFormat", "2 fields where the header has 7"},
  };
  for (const Case& c : cases) {
    const BatchRun r = Batch(c.input, {"--decimal-separator=."});
    EXPECT_EQ(r.code, c.kind.empty() ? kExitOk : kExitFailed) << c.input << r.err;
    const auto rows = ParseCsv(r.out);
    ASSERT_EQ(rows.size(), 2u) << c.input << r.err;
    EXPECT_EQ(rows[0], BatchResultColumns(false)) << c.input;  // nothing passed through
    EXPECT_EQ(rows[1][9], c.kind) << c.input;
    EXPECT_EQ(rows[1][10], c.message) << c.input;
  }
}

TEST(BatchRows, BadRowsAmidGoodOnesFailAloneAndInOrder) {
  const std::string input =
      "\xEF\xBB\xBF"
      "T,n,Rsh,Rs,Jph,Jo,S,id\r\n"  // any order, a byte order mark, CRLF
      "300,1,50000,10,0.01,1e-13,0.5,first\r\n"
      "300,1,50000,10,0.01,abc,0.5,text\r\n"
      "300,-1,50000,10,0.01,1e-13,0.5,domain\r\n"
      "\r\n"  // blank lines are skipped
      "300,1,50000,10,0.01,1e-400,0.5,underflow\n"
      "300,1,50000,10,0.01,1e400,0.5,overflow\n"
      "300,1,2\n"
      " 298 , 1.2,1000,0.005,0.035,1e-12,100,last\n";  // spaces, as a field allows
  const BatchRun r = Batch(input, {"--decimal-separator=."});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_EQ(r.err, "orvane-cli: 5 of 7 rows failed\n");
  const auto rows = ParseCsv(r.out);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "Voc", "Isc", "Pmax", "Vmp", "Imp", "FF", "u",
                                               "Roc", "Rsc", "error_kind", "error_message"}));
  struct Expect {
    const char* id;
    const char* kind;
    const char* message;
  };
  const Expect expected[] = {
      {"first", "", ""},
      {"text", "EConvertError", "Jo: 'abc' は浮動小数点数ではありません."},
      {"domain", "EDomainError", "n must be a finite number > 0"},
      {"underflow", "EDomainError", "Jo must be a finite number > 0"},
      {"overflow", "EOverflow", "Jo: 浮動小数点数のオーバーフロー."},
      {"", "ERowFormat", "3 fields where the header has 8"},  // no id field
      {"last", "", ""},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& row = rows[i + 1];
    ASSERT_EQ(row.size(), 12u) << i;
    EXPECT_EQ(row[0], expected[i].id);
    EXPECT_EQ(row[10], expected[i].kind) << row[0];
    EXPECT_EQ(row[11], expected[i].message) << row[0];
    if (*expected[i].kind != '\0') {
      for (int c = 1; c <= 9; ++c) EXPECT_EQ(row[c], "") << row[0];
    }
  }
  // The good rows carry the exact key points bit for bit.
  for (const auto& [row, cell] : {std::pair{rows[1], kDefaultCell}, {rows[7], kFullSizeCell}}) {
    const ExactKeyPoints k = *ComputeExactKeyPoints(cell).points;
    const double want[] = {k.Voc, k.Isc, k.Pmax, k.Vmp, k.Imp, k.FF, k.u, k.Roc, k.Rsc};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(Number(row[c + 1]), want[c]) << row[0] << " " << c;
  }
}

TEST(BatchRows, ManyRowsKeepTheirOrderAcrossWorkers) {
  // More rows than the blocks in flight hold, so blocks finish out of order.
  std::string input = "row,S,Jo,Jph,Rs,Rsh,n,T\n";
  constexpr int kRows = 5000;
  for (int i = 0; i < kRows; ++i)
    input += std::to_string(i) + ",0.5,1e-13,0.01," + std::to_string(i % 97) + ",50000,1,300\n";
  for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=7"}) {
    const BatchRun r = Batch(input, {jobs, "--decimal-separator=."});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const auto rows = ParseCsv(r.out);
    ASSERT_EQ(rows.size(), kRows + 1u) << jobs;
    for (int i = 0; i < kRows; ++i) {
      ASSERT_EQ(rows[i + 1][0], std::to_string(i)) << jobs;
      const double Isc =
          ComputeExactKeyPoints(testing_support::With({{&CellParameters::Rs, i % 97}})).points->Isc;
      ASSERT_EQ(Number(rows[i + 1][2]), Isc) << jobs << " row " << i;
    }
  }
}

TEST(BatchRows, DecimalCommaFieldsAreQuoted) {
  // Under "," a number needs quotes; an unquoted 0,5 splits into two fields.
  const BatchRun r = Batch(
      "name,S,Jo,Jph,Rs,Rsh,n,T\n"
      "\"a \"\"quoted\"\", multi\nline name\",\"0,5\",1e-13,\"0,01\",10,50000,1,300\n"
      "split,0,5,1e-13,\"0,01\",10,50000,1,300\n",
      {"--decimal-separator=,", "--sweep"});
  EXPECT_EQ(r.code, kExitFailed);
  const auto rows = ParseCsv(r.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], "a \"quoted\", multi\nline name");
  EXPECT_EQ(Number(rows[1][1]), ComputeExactKeyPoints(kDefaultCell).points->Voc);
  // The sweep texts are the window's, with its separator.
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 10, rows[1].begin() + 17),
            (std::vector<std::string>{"0,66", "0,005", "0,002512", "0,761413", "5,024824",
                                      "15,186029", "50000"}));
  EXPECT_EQ(rows[2][17], "ERowFormat");
}

TEST(BatchRows, JsonLinesCarryTheSameColumns) {
  const BatchRun r = Batch(
      "id,S,Jo,Jph,Rs,Rsh,n,T\n"
      "ok,0.5,1e-13,0.01,10,50000,1,300\n"
      "zero,0.5,1e-13,0.01,10,50000,0,300\n",
      {"--format=json", "--sweep", "--decimal-separator=."});
  EXPECT_EQ(r.code, kExitFailed);
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  const auto ok = nlohmann::json::parse(line);
  EXPECT_EQ(ok["id"], "ok");
  EXPECT_EQ(ok["Voc"].get<double>(), ComputeExactKeyPoints(kDefaultCell).points->Voc);
  EXPECT_EQ(ok["sweep_FF"], "0.761413");
  EXPECT_TRUE(ok["error_kind"].is_null());
  std::getline(lines, line);
  const auto zero = nlohmann::json::parse(line);
  EXPECT_TRUE(zero["Voc"].is_null());
  // Outside the exact key points' domain comes first; the sweep also ran.
  EXPECT_EQ(zero["error_kind"], "EDomainError");
  EXPECT_EQ(zero["sweep_Voc"], " ");
  EXPECT_FALSE(std::getline(lines, line));
  // --legacy, the flag's former name, still works.
  EXPECT_EQ(Batch("id,S,Jo,Jph,Rs,Rsh,n,T\nok,0.5,1e-13,0.01,10,50000,1,300\n",
                  {"--format=json", "--legacy", "--decimal-separator=."})
                .out,
            r.out.substr(0, r.out.find('\n') + 1));
}

TEST(BatchRows, StopRequestEndsTheRunWithTheSignalsCode) {
  StopRequest stop;
  stop.signal = 15;
  stop.stop = true;
  std::istringstream in(std::string(kHeader) + "\n0.5,1e-13,0.01,10,50000,1,300\n");
  std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
  const char* argv[] = {"orvane-cli", "--batch", "-", "--decimal-separator=."};
  std::ostringstream out, err;
  EXPECT_EQ(RunCli(4, argv, out, err, &stop), kExitSignalBase + 15);
  std::cin.rdbuf(saved);
  EXPECT_EQ(out.str().find('\n'), out.str().size() - 1);  // the header only
  EXPECT_EQ(err.str(), "orvane-cli: stopped by signal 15 after 0 rows\n");
}

TEST(BatchOptions, MisusedOptionsExitTwo) {
  const std::string input = std::string(kHeader) + "\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--S=1"}, {"--trace"}, {"--stats"}, {"--format=summary"}, {"--jobs=0"}}) {
    const BatchRun r = Batch(input, args);
    EXPECT_EQ(r.code, kExitUsage) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--jobs=2"}, {"--sweep"}, {"--batch", "/nonexistent/cells.csv"}, {"--batch="}}) {
    std::vector<const char*> argv{"orvane-cli"};
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(static_cast<int>(argv.size()), argv.data(), out, err), kExitUsage) << args[0];
  }
}

// A stream whose every write fails, as on a full disk.
class FailingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(BatchOptions, AFailedWriteExitsOne) {
  std::string input = std::string(kHeader) + "\n";
  for (int i = 0; i < 2000; ++i) input += "0.5,1e-13,0.01,10,50000,1,300\n";
  std::istringstream in(input);
  std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
  FailingBuffer failing;
  std::ostream out(&failing);
  std::ostringstream err;
  const char* argv[] = {"orvane-cli", "--batch", "-", "--decimal-separator=."};
  EXPECT_EQ(RunCli(4, argv, out, err), kExitFailed);
  std::cin.rdbuf(saved);
  EXPECT_EQ(err.str().rfind("orvane-cli: cannot write the output", 0), 0u) << err.str();
}

TEST(BatchInput, ReadsAFile) {
  char path[] = "/tmp/orvane_batch_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << kHeader << "\n0.5,1e-13,0.01,10,50000,1,300\n";
  const char* argv[] = {"orvane-cli", "--batch", path, "--decimal-separator=."};
  std::ostringstream out, err;
  EXPECT_EQ(RunCli(4, argv, out, err), kExitOk) << err.str();
  std::remove(path);
  EXPECT_EQ(ParseCsv(out.str()).size(), 2u);
}

// Pipes cannot seek: a process substitution's /dev/fd/N and a FIFO read as
// a file does.
TEST(BatchInput, ReadsPipes) {
  const std::string text = std::string(kHeader) + "\n0.5,1e-13,0.01,10,50000,1,300\n";
  char dir[] = "/tmp/orvane_batch_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/cells";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  struct Case {
    std::string path;
    std::function<void()> write;  // run on a thread of its own
  };
  const Case cases[] = {
      {"/dev/fd/" + std::to_string(fds[0]),
       [&] {
         EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
         ::close(fds[1]);
       }},
      {fifo, [&] { std::ofstream(fifo) << text; }},  // opens once the tool does
  };
  for (const Case& c : cases) {
    std::thread writer(c.write);
    const char* argv[] = {"orvane-cli", "--batch", c.path.c_str(), "--decimal-separator=."};
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(4, argv, out, err), kExitOk) << c.path << ": " << err.str();
    writer.join();
    EXPECT_EQ(ParseCsv(out.str()).size(), 2u) << c.path;
  }
  ::close(fds[0]);
  std::remove(fifo.c_str());
  ::rmdir(dir);
}

// Hands out `text`, then fails as a failing disk does (the way a
// std::filebuf reports a failed read).
class FailingReadBuffer : public std::streambuf {
 public:
  explicit FailingReadBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override {
    throw std::ios_base::failure("read", std::error_code(EIO, std::system_category()));
  }

 private:
  std::string text_;
};

// A directory or a failing read is "cannot read" with the reason, exit 1;
// the rows read before it are written, the one it cut short is not.
TEST(BatchInput, UnreadableInputsExitOneWithTheReason) {
  const std::string row = "0.5,1e-13,0.01,10,50000,1,300\n";
  std::filebuf directory;
  ASSERT_NE(directory.open("/", std::ios::in), nullptr);
  FailingReadBuffer failing(std::string(kHeader) + "\n" + row + row + "0.5,1e-13,0.0");
  struct Case {
    std::string file;
    std::streambuf* stdinBuffer;
    std::size_t outputLines;
    std::string err;
  };
  const Case cases[] = {
      {"/", nullptr, 0, "cannot read '/': Is a directory"},
      {"/proc/self/mem", nullptr, 0, "cannot read '/proc/self/mem': Input/output error"},
      {"-", &directory, 0, "cannot read the standard input: Is a directory"},
      {"-", &failing, 3, "cannot read the standard input: Input/output error (after 2 rows)"},
  };
  for (const Case& c : cases) {
    std::streambuf* saved = c.stdinBuffer != nullptr ? std::cin.rdbuf(c.stdinBuffer) : nullptr;
    const char* argv[] = {"orvane-cli", "--batch", c.file.c_str(), "--decimal-separator=."};
    std::ostringstream out, err;
    const int code = RunCli(4, argv, out, err);
    if (saved != nullptr) std::cin.rdbuf(saved);
    EXPECT_EQ(code, kExitFailed) << c.err;
    EXPECT_EQ(err.str(), "orvane-cli: --batch: " + c.err + "\n");
    const std::string written = out.str();
    EXPECT_EQ(static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n')),
              c.outputLines)
        << c.err;
  }
}

// Hands out `text` 4 KiB at a time, as a file buffer does, counting what
// was taken.
class CountingBuffer : public std::streambuf {
 public:
  explicit CountingBuffer(std::string text) : text_(std::move(text)) {}
  std::size_t Taken() const { return taken_; }

 protected:
  int_type underflow() override {
    if (taken_ == text_.size()) return traits_type::eof();
    char* begin = text_.data() + taken_;
    taken_ += std::min<std::size_t>(4096, text_.size() - taken_);
    setg(begin, begin, text_.data() + taken_);
    return traits_type::to_int_type(*begin);
  }

 private:
  std::string text_;
  std::size_t taken_ = 0;
};

// Notes how much of the input had been taken when the first rows (the
// second write, after the header's) were written.
class FirstRowsBuffer : public std::streambuf {
 public:
  explicit FirstRowsBuffer(const CountingBuffer& input) : input_(input) {}
  std::size_t TakenAtFirstRows() const { return takenAtFirstRows_; }

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    if (writes_++ == 1) takenAtFirstRows_ = input_.Taken();
    return count;
  }
  int_type overflow(int_type c) override { return c; }

 private:
  const CountingBuffer& input_;
  std::size_t writes_ = 0, takenAtFirstRows_ = 0;
};

TEST(BatchRows, ManyJobsHoldABoundedPartOfTheInput) {
  // Rows of one field where the header has seven fail at once; in flight,
  // each holds room for seven strings, some 250 bytes.
  std::string text = std::string(kHeader) + "\n";
  constexpr std::size_t kRows = 1000000;
  for (std::size_t i = 0; i < kRows; ++i) text += "x\n";
  CountingBuffer input(text);
  std::istream in(&input);
  FirstRowsBuffer output(input);
  std::ostream out(&output);
  std::ostringstream err;
  BatchOptions options;
  options.jobs = 1024;
  const BatchSummary summary = RunBatch(in, out, err, options);
  EXPECT_EQ(summary.rows, kRows);
  EXPECT_EQ(summary.failed, kRows);
  // Rows are written once some 8 MiB of them are in flight (about 34,000
  // here), not once 1024 jobs have 4 blocks each (every row of the input).
  EXPECT_GT(output.TakenAtFirstRows(), 0u);
  EXPECT_LT(output.TakenAtFirstRows(), text.size() / 4);
}

TEST(CsvReader, QuotesLineEndsAndTheEnd) {
  struct Case {
    std::string input;
    std::vector<std::vector<std::string>> records;
  };
  const Case cases[] = {
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},                // no final line end
      {"a,,\r\n\n\r\n,b\n", {{"a", "", ""}, {"", "b"}}},     // empty fields, blank lines
      {"\"x,y\",\"a\"\"b\",\"\"\n", {{"x,y", "a\"b", ""}}},  // quoted comma, quote, empty
      {"\"two\r\nlines\",z\n", {{"two\r\nlines", "z"}}},     // line break inside quotes
      {"\"ab\"cd,e\n", {{"abcd", "e"}}},                     // text after a closing quote
      {"a\rb\n", {{"a"}, {"b"}}},                            // a lone CR ends a line
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCsv(c.input), c.records) << c.input;

  std::istringstream in("a,\"open\nrest");
  CsvReader reader(in);
  std::vector<std::string> fields;
  bool unterminated = false;
  ASSERT_EQ(reader.Read(fields, unterminated), CsvReader::Status::Record);
  EXPECT_TRUE(unterminated);
  EXPECT_EQ(fields, (std::vector<std::string>{"a", "open\nrest"}));
  EXPECT_EQ(reader.Read(fields, unterminated), CsvReader::Status::End);
}

}  // namespace
}  // namespace orvane::cli

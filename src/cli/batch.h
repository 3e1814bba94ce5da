// Many cells in one run: a CSV of cell parameters in, one result row per
// cell out, computed on worker threads in input order.
//
// Input: RFC 4180 CSV. The first record is the header; it must name each of
// the seven inputs (S, Jo, Jph, Rs, Rsh, n, T) exactly once, in any order;
// every other column is passed through to the output. Fields may be quoted
// ("…", with "" for a quote inside), and must be when they hold a comma, a
// quote or a line break: under a decimal comma, write "0,5". Lines end with
// LF or CRLF; blank lines are skipped; a UTF-8 byte order mark at the start
// of the input is ignored (also before a quoted first name). Empty names at
// the end of the header (trailing commas) are ignored: the fields under them
// must be empty, and a row may stop before them; any other column without a
// name is passed through, and two of them are refused. Each field text is converted exactly as a
// window field is (ParseInput under the current decimal separator, nothing trimmed).
//
// Modules: optional columns Ns and Np (module_layout.h, exact case, converted
// as the other fields and whole numbers from 1 to kMaxModuleCount) give each
// row's layout, and are passed through; without them the layout is that of
// BatchOptions (default one cell). The exact key points are then the
// module's; the sweep stays one cell's.
//
// Output: one row per input row, in input order: the passed-through columns,
// the exact key points (exact_keypoints.h), with `sweep` the seven result
// texts of the sweep, and error_kind, error_message (empty when the row
// worked). Numbers are the shortest text that reads back to the same double,
// always with ".". As JSON lines, each row is one object with the same keys.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/module_layout.h"
#include "orvane/sweep.h"

namespace orvane::cli {

enum class BatchFormat { Csv, JsonLines };

struct BatchOptions {
  BatchFormat format = BatchFormat::Csv;
  bool sweep = false;  // also run the sweep and write its seven result texts
  SolverKind solver = SolverKind::Fast;
  unsigned jobs = 1;  // worker threads, at least 1
  // Draw a progress line on err while rows are written (meant for a
  // terminal: it rewrites one line with "\r").
  bool progress = false;
  // The size of the input in bytes when known (a regular file), for the
  // percentage of the progress line; 0 when unknown.
  std::uint64_t inputBytes = 0;
  // When raised, no further rows are read, the sweeps under way stop
  // (their rows fail with EStopped), and the rows not yet begun are left
  // out: the output holds the input's first rows, up to the first left out.
  const std::atomic<bool>* stop = nullptr;
  // --Ns, --Np: the layout of every row's module, where given (a column of
  // the same name may not be there too).
  std::optional<double> Ns, Np;
};

struct BatchSummary {
  std::uint64_t rows = 0;    // rows written
  std::uint64_t failed = 0;  // of them, rows with an error
  // Set when the header does not name the inputs properly; no row is then
  // read or written. Text from the input is quoted as it is (escape it for a
  // terminal).
  std::optional<std::string> headerError;
  // Set when reading the input failed (the system's reason): the rows read
  // before are written, the record the failure cut short is not.
  std::optional<std::string> readError;
  bool stopped = false;  // `stop` was raised during the run
};

// Reads the CSV from in and writes the result rows to out (and the progress
// line to err when asked for). The current decimal separator is read by
// every conversion; it must not change during the run.
BatchSummary RunBatch(std::istream& in, std::ostream& out, std::ostream& err,
                      const BatchOptions& options);

// The fields of CSV records, read from a stream's buffer in large chunks,
// front to back (a pipe reads as a file does). A UTF-8 byte order mark at
// the start is skipped. Kept here, rather than hidden in batch.cpp, so that
// the tests can reach it.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in), buffer_(1 << 16) {}

  enum class Status { Record, End, Failed };
  // Appends the next record's fields to fields (clearing it first). Sets
  // unterminated when the input ended inside a quoted field (the record then
  // holds what was read). End at the end of the input; Failed when reading
  // failed (ReadError() says why; the record cut short is not returned).
  Status Read(std::vector<std::string>& fields, bool& unterminated);
  std::uint64_t BytesConsumed() const noexcept { return consumed_; }
  // The 1-based line on which the last record read began (LF, CRLF and a
  // lone CR end a line; a quoted line break counts too).
  std::uint64_t RecordLine() const noexcept { return recordLine_; }
  const std::optional<std::string>& ReadError() const noexcept { return error_; }

 private:
  int Peek();
  int Get();

  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t newlines_ = 0, recordLine_ = 0;
  bool started_ = false, ended_ = false, afterCr_ = false;
  std::optional<std::string> error_;
};

// Reads the header, the first record: true with its fields in `header`;
// false with headerError (no header, or one that ends inside a quoted
// field) or readError (reading failed) set.
bool ReadHeader(CsvReader& reader, std::vector<std::string>& header,
                std::optional<std::string>& headerError, std::optional<std::string>& readError);

// The output columns that follow the passed-through ones.
std::vector<std::string> BatchResultColumns(bool sweep);

}  // namespace orvane::cli

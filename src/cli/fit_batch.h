// orvane-cli fit --batch and --batch-files: many measured curves fitted in
// one run, on worker threads, one result row per curve in input order.
//
// --batch: a long table, RFC 4180 CSV as --batch of cells reads it
// (CsvReader). The header names the columns, in any order and exact case:
// curve, V [V] and I [A] (positive into the cell; --flip-sign negates them),
// optionally sigma [A] per point, and S, T, Ns, Np and G per curve (the
// same on each of its rows; G, the irradiance in any unit, is not used by
// the fit and is written to the result). Other columns are ignored, but a
// name that differs from these only in case is a header error. A curve is
// a run of rows with the same curve text; its id appearing again after
// another curve's rows is an error for that run (its row names the line),
// never a silent merge. V, I and sigma are numbers as the curve reader
// reads them (correctly rounded, "." as the decimal point); S, T, Ns and Np
// texts converted as --S is. Memory stays bounded: the curves under way
// and the ids seen, whatever the table's length.
//
// --batch-files: a file listing curve files, one path per line (blank lines
// skipped; "-" reads the list from standard input), or a folder (its
// regular files, by name; hidden ones left out). Each file is one curve
// through ReadCurve with the fit's reading options; its id is the path.
//
// Output: one row per curve: curve, G (when the table has it), then the
// columns of FitTableColumns (fit_table.h). CSV: shortest round-trip
// numbers, empty for none; JSON lines: one object per curve with the same
// keys, null for none. A curve whose rows cannot be read fails with
// error_kind EMeasuredData and "line N: …" (or "FILE:N: …").
#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"

namespace orvane::cli {

struct FitBatchOptions {
  BatchFormat format = BatchFormat::Csv;
  unsigned jobs = 1;
  bool progress = false;         // the progress line on err (a terminal)
  std::uint64_t inputBytes = 0;  // for the progress line's percentage
  const std::atomic<bool>* stop = nullptr;
  // The known values of every curve, and which of them an option gave (a
  // column of the same name may not be there too).
  FitKnown known;
  bool givenS = false, givenT = false, givenNs = false, givenNp = false;
  FitOptions fit;  // the window, quadrant and loss of every curve
  bool flipSign = false;
  ReadCurveOptions reading;  // --batch-files: each file's reading
};

struct FitBatchSummary {
  std::uint64_t curves = 0, failed = 0, warned = 0;
  std::optional<std::string> headerError;  // nothing is written then
  std::optional<std::string> readError;
  bool stopped = false;
};

// --batch: the long table from in.
FitBatchSummary RunFitBatch(std::istream& in, std::ostream& out, std::ostream& err,
                            const FitBatchOptions& options);

// --batch-files: each of `files` one curve.
FitBatchSummary RunFitBatchFiles(const std::vector<std::string>& files, std::ostream& out,
                                 std::ostream& err, const FitBatchOptions& options);

// The curve files a --batch-files LIST names: the list's lines, or a
// folder's files. False with the reason in `problem` when LIST cannot be
// read. A stop ends a wait for a FIFO's writer or data (Input::Open).
bool ListCurveFiles(const std::string& list, std::vector<std::string>& files, std::string& problem,
                    const std::atomic<bool>* stop = nullptr);

}  // namespace orvane::cli

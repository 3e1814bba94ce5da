/*
 * Fits many curves in parallel and writes their rows, as CSV or JSON, in input order. The curves
 * come from the rows of one long table or from a list of files. The calling thread groups them
 * into blocks, worker threads fit a block and build its text, and Pipeline writes the texts in the
 * order submitted. A curve that cannot be read or fitted becomes a row with its error and does not
 * end the run. A raised stop flag or a failing output stream ends the work early.
 */
#include "fit_batch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "batch_support.h"
#include "execute.h"
#include "fit_table.h"
#include "input.h"
#include "json_records.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"

namespace orvane::cli {
namespace {

// A block of curves handed to a worker ends at kBlockPoints points or
// kBlockCurves curves; kBlocksPerJob blocks per worker are in flight, so
// the memory held is bounded whatever the table's length (and by the
// longest curve).
constexpr std::size_t kBlockPoints = 8192;
constexpr std::size_t kBlockCurves = 64;
// Files are blocked by number, since their point counts are unknown until a worker has read them.
constexpr std::size_t kBlockFiles = 8;
constexpr std::size_t kBlocksPerJob = 4;

// The long table's columns, in the order of kLongTableColumns.
enum Column : std::size_t { kCurve, kV, kI, kSigma, kS, kT, kNs, kNp, kG, kColumns };
static_assert(kColumns == kLongTableColumns.size());
constexpr std::array<std::string_view, kColumns> kColumnNames = [] {
  std::array<std::string_view, kColumns> names;
  for (std::size_t k = 0; k < kColumns; ++k) names[k] = kLongTableColumns[k].name;
  return names;
}();
// Column values index kLongTableColumns, so the two orders must match; the length and these two
// names are checked at compile time.
static_assert(kColumnNames[kSigma] == "sigma" && kColumnNames[kG] == "G");
// The per-curve columns, and the known value each sets.
constexpr std::array<Column, 5> kPerCurve = {kS, kT, kNs, kNp, kG};

struct LongLayout {
  std::array<std::optional<std::size_t>, kColumns> at;
  // For the header "curve,V,I,note" it is 3: the unknown last column may be absent from a row.
  std::size_t fields = 0;  // a row needs at least this many
};

std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

// Returns the problem, or nullopt once layout is filled. Names are case-sensitive, but one that
// differs only in case is reported, so "v" is not silently ignored as an unknown column such as
// "note" is.
std::optional<std::string> ResolveLongHeader(const std::vector<std::string>& names,
                                             const FitBatchOptions& options, LongLayout& layout) {
  for (std::size_t c = 0; c < names.size(); ++c) {
    for (std::size_t k = 0; k < kColumns; ++k) {
      if (names[c] == kColumnNames[k]) {
        if (layout.at[k]) return "duplicate column '" + names[c] + "'";
        layout.at[k] = c;
        layout.fields = std::max(layout.fields, c + 1);
      } else if (Lower(names[c]) == Lower(kColumnNames[k])) {
        return "column '" + names[c] + "': is '" + std::string(kColumnNames[k]) + "' meant?";
      }
    }
  }
  for (const Column k : {kCurve, kV, kI}) {
    if (!layout.at[k]) return "missing column '" + std::string(kColumnNames[k]) + "'";
  }
  // A value given both ways would leave open which one applies. G is not in the list: it is only
  // copied to the output.
  for (const auto& [k, given] :
       {std::pair{kS, options.givenS}, std::pair{kT, options.givenT},
        std::pair{kNs, options.givenNs}, std::pair{kNp, options.givenNp}}) {
    if (layout.at[k] && given) {
      const std::string name(kColumnNames[k]);
      return "column '" + name + "' and the option --" + name + " both give " + name;
    }
  }
  return std::nullopt;
}

// A number field of a point: correctly rounded, "." as the decimal point,
// blanks around it allowed. Nullopt with why in `problem`.
std::optional<double> PointNumber(std::string_view text, std::string& problem) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) {
    problem = "is empty";
    return std::nullopt;
  }
  std::string_view digits = text;
  // from_chars does not accept a '+', so one is dropped. "+-5" keeps it and is refused below as
  // not a number.
  if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-') digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    problem = "'" + std::string(text) + "' is beyond the double range";
    return std::nullopt;
  }
  // from_chars also accepts "inf" and "nan", hence the isfinite test.
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    problem = "'" + std::string(text) + "' is not a number";
    return std::nullopt;
  }
  return value;
}

// One curve to fit: its points and known values, or why its rows cannot be
// read (the first problem); or a file to read.
struct Curve {
  std::string id;
  std::vector<MeasuredPoint> points;
  std::vector<double> sigma;
  FitKnown known;
  std::array<std::string, kPerCurve.size()> texts;  // the first row's per-curve fields
  // Kept as text for the output column; the fit does not use it.
  std::string G;
  // A non-empty error means that the curve is not fitted and that both texts go into its row.
  std::string errorKind, error;
};

struct BlockOutput {
  std::string text;
  std::uint64_t curves = 0, failed = 0, warned = 0;
  bool cut = false;  // a stop came before the last curve was fitted
};

// Appends one row, field by field. The calls must follow the order of Output::header, because a
// field's JSON key is looked up by its position alone.
class RowWriter {
 public:
  RowWriter(std::string& out, const std::vector<std::string>& keys, bool json)
      : out_(out), keys_(keys), json_(json) {}
  void Text(std::string_view text) {
    Key();
    if (json_) {
      AppendJsonString(out_, text);
    } else {
      AppendCsvField(out_, text);
    }
  }
  // JSON has no infinity or NaN, so such a value becomes null there and an empty field in CSV.
  void Number(double v) {
    Key();
    if (std::isfinite(v)) {
      out_ += ShortestText(v);
    } else if (json_) {
      out_ += "null";
    }
  }
  void OptionalText(std::string_view text) {
    if (text.empty() && json_) {
      Key();
      out_ += "null";
    } else {
      Text(text);
    }
  }
  void End() { out_ += json_ ? "}\n" : "\n"; }

 private:
  // Runs before each value. For the keys "curve" and "G" the first call adds {"curve": and the
  // second adds ,"G": while in CSV only the commas appear.
  void Key() {
    if (column_ > 0) out_ += ',';
    if (json_) {
      if (column_ == 0) out_ += '{';
      out_ += keys_[column_];
    }
    ++column_;
  }
  std::string& out_;
  const std::vector<std::string>& keys_;
  bool json_;
  std::size_t column_ = 0;
};

struct Output {
  std::vector<std::string> header;
  std::vector<std::string> jsonKeys;
  bool withG = false;
  bool json = false;
};

// The column order set here is the one FitAndWrite must follow: the id, G when the table has it,
// then the numbers, warnings, kind and message under FitTableColumns. The JSON keys are escaped
// once, with their colon, and reused for every row.
Output MakeOutput(bool withG, BatchFormat format) {
  Output o;
  o.withG = withG;
  o.json = format == BatchFormat::JsonLines;
  o.header.emplace_back("curve");
  if (withG) o.header.emplace_back("G");
  for (std::string& name : FitTableColumns()) o.header.push_back(std::move(name));
  for (const std::string& name : o.header) {
    std::string key;
    AppendJsonString(key, name);
    o.jsonKeys.push_back(key + ':');
  }
  return o;
}

void WriteHeader(const Output& o, std::ostream& out) {
  if (o.json) return;
  std::string line;
  for (const std::string& name : o.header) {
    if (!line.empty()) line += ',';
    AppendCsvField(line, name);
  }
  out << line << '\n';
}

// Fits the curve (or reads its file first) and writes its row; false when
// a stop cut the fit short (no row then).
bool FitAndWrite(Curve& curve, const std::string* file, const Output& o,
                 const FitBatchOptions& options, BlockOutput& output) {
  FitResult fit;
  if (file != nullptr && curve.error.empty()) {
    Input input;
    std::string text;
    if (std::string problem; !input.Open(*file, problem, options.stop)) {
      curve.errorKind = "EMeasuredData";
      curve.error = "cannot open " + input.Label() + ": " + problem;
    } else {
      try {
        text = input.ReadAll();
        ReadCurveOptions reading = options.reading;
        // The known S replaces the one in the reading options, so that reading the file and
        // fitting it use the same value.
        reading.S = options.known.S;
        if (options.flipSign) reading.sign = CurveSign::Flip;
        CurveReading r = ReadCurve(text, reading);
        curve.points = std::move(r.points);
        curve.sigma = std::move(r.sigma);
        if (std::optional<FitWarning> sign = SignFlipWarning(r.report))
          fit.warnings.push_back(*sign);
      } catch (const InputReadError& e) {
        curve.errorKind = "EMeasuredData";
        curve.error = "cannot read " + input.Label() + ": " + e.reason;
      } catch (const EMeasuredData& e) {
        curve.errorKind = "EMeasuredData";
        curve.error = *file + ':' + std::to_string(e.line()) + ": " + e.detail();
      }
    }
  }
  std::string_view kind = curve.errorKind;
  std::string_view message = curve.error;
  if (curve.error.empty()) {
    FitOptions fitOptions = options.fit;
    fitOptions.sigma = std::move(curve.sigma);
    // FitCell's result replaces fit as a whole, so the sign warning is set aside first and
    // appended after the fit's own.
    std::vector<FitWarning> sign = std::move(fit.warnings);
    fit = FitCell(curve.points, curve.known, fitOptions, options.stop);
    if (fit.failure == FitFailure::Cancelled) return false;
    if (fit.ok()) fit.warnings.insert(fit.warnings.end(), sign.begin(), sign.end());
    kind = FitFailureName(fit.failure);
    message = fit.reason;
  } else {
    // FitCell was not called for this curve. The failure value serves only to mark fit as
    // unsuccessful; the row shows curve.errorKind, since kind is not reassigned on this path.
    fit.failure = FitFailure::InvalidOptions;  // no figures
    fit.warnings.clear();
  }
  RowWriter w(output.text, o.jsonKeys, o.json);
  w.Text(curve.id);
  if (o.withG) w.OptionalText(curve.G);
  const auto numbers = FitTableNumbers(fit, curve.points.size());
  for (double v : numbers) w.Number(v);
  w.OptionalText(fit.ok() ? FitWarningCodes(fit) : std::string());
  w.OptionalText(kind);
  w.OptionalText(message);
  w.End();
  ++output.curves;
  if (!kind.empty()) ++output.failed;
  if (!fit.warnings.empty() && fit.ok()) ++output.warned;
  return true;
}

// Runs on a worker thread. files, when given, is parallel to curves. The rows finished before a
// stop stay in the output, and cut tells Pipeline that the rest is missing.
BlockOutput FitBlock(std::vector<Curve>& curves, const std::vector<std::string>* files,
                     const Output& o, const FitBatchOptions& options) {
  BlockOutput output;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    if ((options.stop != nullptr && options.stop->load()) ||
        !FitAndWrite(curves[k], files != nullptr ? &(*files)[k] : nullptr, o, options, output)) {
      output.cut = true;
      break;
    }
  }
  return output;
}

// Blocks fitted on the pool and written in the order submitted, with at
// most kBlocksPerJob per worker in flight.
class Pipeline {
 public:
  Pipeline(std::ostream& out, std::ostream& err, const FitBatchOptions& options,
           FitBatchSummary& summary)
      : out_(out),
        summary_(summary),
        jobs_(std::max(1u, options.jobs)),
        pool_(jobs_),
        progress_(err, options.progress, options.inputBytes, "curves") {}

  // Blocks the caller while the queue is full, which bounds memory: with 4 jobs the limit is 16
  // blocks, so the sixteenth makes it wait for the oldest and return with 15 in flight.
  void Submit(std::function<BlockOutput()> task, std::uint64_t bytesRead) {
    bytesRead_ = bytesRead;
    inFlight_.push_back(pool_.Submit(std::move(task)));
    while (inFlight_.size() >= jobs_ * kBlocksPerJob) WriteFirst();
  }
  void Drain() {
    while (!inFlight_.empty()) WriteFirst();
  }
  // Must be called before the pipeline goes out of scope: the blocks still in flight would
  // otherwise not be written, and the counts in summary_ are complete only afterwards.
  void Finish(std::uint64_t bytesRead) {
    Drain();
    progress_.Update(summary_.curves, bytesRead, true);
    progress_.Finish();
  }
  bool Cut() const { return cut_; }

 private:
  void WriteFirst() {
    // get() waits for the oldest block even when later ones are done, which keeps the input order.
    // It also rethrows an exception that the task threw.
    BlockOutput done = inFlight_.front().get();
    inFlight_.pop_front();
    // The block that was cut still gets its finished rows written, because cut_ is set after this
    // test. The ones after it are dropped, so the output is an unbroken run from the first curve.
    if (cut_) return;
    cut_ = done.cut;
    out_ << done.text;
    summary_.curves += done.curves;
    summary_.failed += done.failed;
    summary_.warned += done.warned;
    progress_.Update(summary_.curves, bytesRead_);
  }

  std::ostream& out_;
  FitBatchSummary& summary_;
  unsigned jobs_;
  WorkerPool<BlockOutput> pool_;
  ProgressLine progress_;
  std::deque<std::future<BlockOutput>> inFlight_;
  std::uint64_t bytesRead_ = 0;
  bool cut_ = false;
};

bool Stopping(const FitBatchOptions& options) {
  return options.stop != nullptr && options.stop->load();
}

// Reads the long table's rows into curves, one contiguous run of a curve id
// each.
class CurveAssembler {
 public:
  CurveAssembler(const LongLayout& layout, const FitBatchOptions& options)
      : layout_(layout), options_(options) {}

  // Adds the record (on `line`) to the current curve, or ends that and
  // begins another: true when a curve was ended (into `ended`).
  bool Add(const std::vector<std::string>& fields, bool unterminated, std::uint64_t line,
           Curve& ended) {
    const std::size_t curveAt = *layout_.at[kCurve];
    // A row too short to reach the curve column counts as the id "". It ends a run under another
    // id and is then failed by the field count check below.
    const std::string id = curveAt < fields.size() ? fields[curveAt] : std::string();
    bool endedOne = false;
    if (!current_ || id != current_->id) {
      if (current_) {
        seen_.insert(current_->id);
        ended = std::move(*current_);
        endedOne = true;
      }
      Begin(id, fields, line);
    } else {
      CheckSame(fields, line);
    }
    Curve& c = *current_;
    // After the first error the curve's remaining rows are skipped, but endedOne must still be
    // returned, or the curve just moved into ended would be lost.
    if (!c.error.empty()) return endedOne;
    if (unterminated) {
      Fail("line " + std::to_string(line) + ": the input ends inside a quoted field");
      return endedOne;
    }
    if (fields.size() < layout_.fields) {
      Fail("line " + std::to_string(line) + ": " + std::to_string(fields.size()) +
           " fields where the header names a column in field " + std::to_string(layout_.fields));
      return endedOne;
    }
    MeasuredPoint p;
    for (const auto& [column, value] : {std::pair{kV, &p.V}, std::pair{kI, &p.I}}) {
      std::string problem;
      const std::optional<double> v = PointNumber(fields[*layout_.at[column]], problem);
      if (!v) {
        Fail("line " + std::to_string(line) + ": " + std::string(kColumnNames[column]) + " " +
             problem);
        return endedOne;
      }
      *value = *v;
    }
    if (options_.flipSign) p.I = -p.I;
    // sigma is parsed before either vector grows, so a bad one adds neither and c.sigma stays
    // parallel to c.points.
    if (layout_.at[kSigma]) {
      std::string problem;
      const std::optional<double> v = PointNumber(fields[*layout_.at[kSigma]], problem);
      if (!v) {
        Fail("line " + std::to_string(line) + ": sigma " + problem);
        return endedOne;
      }
      c.sigma.push_back(*v);
    }
    c.points.push_back(p);
    return endedOne;
  }

  // The last curve, when there is one.
  bool Last(Curve& ended) {
    if (!current_) return false;
    ended = std::move(*current_);
    current_.reset();
    return true;
  }

 private:
  // Keeps the first problem only. It does not leave the calling method, so each caller returns by
  // itself.
  void Fail(std::string message, std::string kind = "EMeasuredData") {
    Curve& c = *current_;
    if (!c.error.empty()) return;
    c.errorKind = std::move(kind);
    c.error = std::move(message);
  }

  void Begin(const std::string& id, const std::vector<std::string>& fields, std::uint64_t line) {
    current_.emplace();
    Curve& c = *current_;
    c.id = id;
    c.known = options_.known;
    // seen_ holds the ids of the runs that have ended. For rows with the ids a, a, b, a the last
    // one starts a second curve a, which gets its own output row with this error.
    if (seen_.contains(id)) {
      Fail("line " + std::to_string(line) + ": curve '" + id +
           "' appears again after other curves (a curve's rows must be one run)");
      return;
    }
    for (std::size_t k = 0; k < kPerCurve.size(); ++k) {
      const Column column = kPerCurve[k];
      if (!layout_.at[column] || *layout_.at[column] >= fields.size()) continue;
      const std::string& text = fields[*layout_.at[column]];
      c.texts[k] = text;
      const std::string name(kColumnNames[column]);
      if (column == kG) {
        c.G = text;
        continue;
      }
      if (column == kNs || column == kNp) {
        std::string problem;
        const std::optional<double> count = ConvertModuleCount(name, text, problem);
        if (!count) {
          Fail("line " + std::to_string(line) + ": " + problem, "EDomainError");
          return;
        }
        (column == kNs ? c.known.layout.Ns : c.known.layout.Np) = *count;
        continue;
      }
      try {
        (column == kS ? c.known.S : c.known.T) = ParseInput(text);
      } catch (const Exception& e) {
        Fail("line " + std::to_string(line) + ": " + name + ": " + ErrorBoxText(e.Message()),
             std::string(e.ClassName()));
        return;
      }
    }
  }

  // The per-curve fields must be those of the curve's first row.
  void CheckSame(const std::vector<std::string>& fields, std::uint64_t line) {
    Curve& c = *current_;
    if (!c.error.empty()) return;
    for (std::size_t k = 0; k < kPerCurve.size(); ++k) {
      const Column column = kPerCurve[k];
      if (!layout_.at[column] || *layout_.at[column] >= fields.size()) continue;
      const std::string& text = fields[*layout_.at[column]];
      if (text == c.texts[k]) continue;
      bool same = false;
      // G is compared as text, so "1000" and "1000.0" differ. The others may differ in text when
      // they convert to the same number; one that does not convert counts as different.
      if (column != kG) {
        try {
          same = ParseInput(text) == ParseInput(c.texts[k]);
        } catch (const Exception&) {
        }
      }
      if (!same) {
        Fail("line " + std::to_string(line) + ": " + std::string(kColumnNames[column]) + " '" +
             text + "' differs from the curve's first row ('" + c.texts[k] +
             "'): it must be the same on each row of a curve");
        return;
      }
    }
  }

  const LongLayout& layout_;
  const FitBatchOptions& options_;
  std::optional<Curve> current_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

FitBatchSummary RunFitBatch(std::istream& in, std::ostream& out, std::ostream& err,
                            const FitBatchOptions& options) {
  FitBatchSummary summary;
  CsvReader reader(in);
  std::vector<std::string> header;
  if (!ReadHeader(reader, header, summary.headerError, summary.readError)) return summary;
  LongLayout layout;
  // The assignment is intended: a header problem ends the run before anything is written.
  if ((summary.headerError = ResolveLongHeader(header, options, layout))) return summary;
  const Output o = MakeOutput(layout.at[kG].has_value(), options.format);
  WriteHeader(o, out);

  CurveAssembler assembler(layout, options);
  {
    Pipeline pipeline(out, err, options, summary);
    auto block = std::make_shared<std::vector<Curve>>();
    std::size_t blockPoints = 0;
    const auto submit = [&] {
      if (block->empty()) return;
      // The task shares ownership of the block, so the curves live until a worker is done with
      // them, and the caller goes on with a new vector. o and options are captured by reference
      // and must outlive pipeline, which its inner scope ensures.
      pipeline.Submit([block, &o, &options] { return FitBlock(*block, nullptr, o, options); },
                      reader.BytesConsumed());
      block = std::make_shared<std::vector<Curve>>();
      blockPoints = 0;
    };
    const auto take = [&](Curve&& curve) {
      blockPoints += curve.points.size();
      block->push_back(std::move(curve));
      // Three curves of 3000 points make a block, since 9000 reaches 8192; curves of 10 points go
      // out 64 at a time. A curve is never split.
      if (blockPoints >= kBlockPoints || block->size() >= kBlockCurves) submit();
    };
    std::vector<std::string> fields;
    bool unterminated = false;
    Curve ended;
    // After a failed write or a cut block no further rows can follow, so the reading ends.
    while (out && !pipeline.Cut()) {
      if (Stopping(options)) break;
      if (reader.Read(fields, unterminated) != CsvReader::Status::Record) break;
      if (assembler.Add(fields, unterminated, reader.RecordLine(), ended)) take(std::move(ended));
    }
    // A stop, or a failed read, leaves the curve under way out: its rows
    // may not all have been read.
    if (!Stopping(options) && !reader.ReadError() && !pipeline.Cut() && out &&
        assembler.Last(ended))
      take(std::move(ended));
    // Sends the last, partly filled block; it has to come before Finish, which waits for what was
    // submitted.
    submit();
    pipeline.Finish(reader.BytesConsumed());
  }
  summary.readError = reader.ReadError();
  if (Stopping(options)) summary.stopped = true;
  return summary;
}

FitBatchSummary RunFitBatchFiles(const std::vector<std::string>& files, std::ostream& out,
                                 std::ostream& err, const FitBatchOptions& options) {
  FitBatchSummary summary;
  const Output o = MakeOutput(false, options.format);
  WriteHeader(o, out);
  {
    Pipeline pipeline(out, err, options, summary);
    for (std::size_t begin = 0; begin < files.size() && out && !pipeline.Cut();
         begin += kBlockFiles) {
      if (Stopping(options)) break;
      const std::size_t end = std::min(files.size(), begin + kBlockFiles);
      auto names =
          std::make_shared<std::vector<std::string>>(files.begin() + begin, files.begin() + end);
      // Only names are queued: the workers open and read the files. No bytes are counted on this
      // thread, hence the 0.
      pipeline.Submit(
          [names, &o, &options] {
            std::vector<Curve> curves(names->size());
            for (std::size_t k = 0; k < names->size(); ++k) {
              curves[k].id = (*names)[k];
              curves[k].known = options.known;
            }
            return FitBlock(curves, names.get(), o, options);
          },
          0);
    }
    pipeline.Finish(0);
  }
  if (Stopping(options)) summary.stopped = true;
  return summary;
}

// Appends the paths to fit, from a folder or from a list with one path per line. A path that is
// not a folder, or does not exist, goes on to Input::Open, which supplies the problem.
bool ListCurveFiles(const std::string& list, std::vector<std::string>& files, std::string& problem,
                    const std::atomic<bool>* stop) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (list != "-" && fs::is_directory(list, ec)) {
    for (fs::directory_iterator it(list, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with('.') || !fs::is_regular_file(it->path(), ec)) continue;
      files.push_back(it->path().string());
    }
    if (ec) {
      problem = ec.message();
      return false;
    }
    // Directory iteration has no specified order; sorting makes the order of the rows repeatable.
    std::sort(files.begin(), files.end());
    return true;
  }
  Input input;
  if (!input.Open(list, problem, stop)) return false;
  std::string text;
  try {
    text = input.ReadAll();
  } catch (const InputReadError& e) {
    problem = e.reason;
    return false;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    // Here stop is a position that hides the parameter of that name. The last line needs no
    // newline.
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    std::string line = text.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped; other lines are kept with the blanks around the path, and relative
    // paths are not resolved against the list's folder.
    if (line.find_first_not_of(" \t") != std::string::npos) files.push_back(line);
    start = stop + 1;
  }
  return true;
}

}  // namespace orvane::cli

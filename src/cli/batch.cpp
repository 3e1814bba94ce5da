#include "batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "batch_support.h"
#include "input.h"
#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/sweep_view.h"

namespace orvane::cli {

int CsvReader::Peek() {
  if (pos_ == len_) {
    if (ended_) return -1;
    pos_ = 0;
    try {
      len_ = ReadSome(*in_.rdbuf(), buffer_.data(), buffer_.size());
    } catch (const InputReadError& e) {
      len_ = 0;
      error_ = e.reason;
    }
    if (len_ == 0) {
      ended_ = true;
      return -1;
    }
    if (!started_) {
      started_ = true;
      // The chunk holds the first three bytes when the input has them.
      constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
      if (std::string_view(buffer_.data(), len_).starts_with(kByteOrderMark)) {
        pos_ = kByteOrderMark.size();
        consumed_ += kByteOrderMark.size();
        return Peek();
      }
    }
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

int CsvReader::Get() {
  const int c = Peek();
  if (c >= 0) {
    ++pos_;
    ++consumed_;
    // LF, CRLF and a lone CR each end one line.
    if (c == '\r' || (c == '\n' && !afterCr_)) ++newlines_;
    afterCr_ = c == '\r';
  }
  return c;
}

CsvReader::Status CsvReader::Read(std::vector<std::string>& fields, bool& unterminated) {
  fields.clear();
  unterminated = false;
  // Blank lines are no records.
  for (;;) {
    const int c = Peek();
    if (c < 0) return error_ ? Status::Failed : Status::End;
    if (c != '\n' && c != '\r') break;
    Get();
  }
  recordLine_ = newlines_ + 1;
  for (;;) {
    std::string& field = fields.emplace_back();
    int c = Peek();
    if (c == '"') {
      Get();
      for (;;) {
        c = Get();
        if (c < 0) {
          if (error_) return Status::Failed;
          unterminated = true;
          return Status::Record;
        }
        if (c == '"') {
          if (Peek() != '"') break;
          Get();
        }
        field.push_back(static_cast<char>(c));
      }
    }
    // Unquoted text, or what follows a closing quote before the delimiter
    // (taken as it stands rather than refused).
    for (c = Get(); c >= 0 && c != ',' && c != '\n' && c != '\r'; c = Get())
      field.push_back(static_cast<char>(c));
    if (c < 0 && error_) return Status::Failed;
    if (c == ',') continue;
    if (c == '\r' && Peek() == '\n') Get();
    return Status::Record;
  }
}

namespace {

constexpr std::string_view kSweepPrefix = "sweep_";

// Rows handed to a worker at once (fewer when they are wide: a block ends
// at kBlockBytes), and blocks in flight per worker. The blocks in flight
// together hold at most about kInFlightBytes, whatever the number of jobs
// and the input's length.
constexpr std::size_t kBlockRows = 256;
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::size_t kBlocksPerJob = 4;
constexpr std::size_t kInFlightBytes = std::size_t{1} << 23;

// What a row holds in memory, roughly: its text and a string per field.
std::size_t RowFootprint(const std::vector<std::string>& fields) {
  std::size_t bytes = sizeof fields + fields.capacity() * sizeof(std::string);
  for (const std::string& field : fields) bytes += field.size();
  return bytes;
}

// Where the header put each input, and which columns pass through.
struct Layout {
  std::size_t columns = 0;  // the header's fields
  std::size_t named = 0;    // of them, those before the trailing unnamed ones
  std::array<std::size_t, kCellInputs.size()> input{};
  std::vector<std::size_t> passed;  // column indices, in header order
  // The optional columns of a module's layout (also passed through).
  std::optional<std::size_t> Ns, Np;
  std::vector<std::string> header;    // the output's column names
  std::vector<std::string> jsonKeys;  // each name as a JSON string and ':'
};

std::optional<std::string> ResolveHeader(const std::vector<std::string>& names,
                                         const BatchOptions& options, Layout& layout) {
  const bool sweep = options.sweep;
  const std::vector<std::string> results = BatchResultColumns(sweep);
  layout.columns = names.size();
  // Trailing commas (as spreadsheets write them) name nothing.
  layout.named = names.size();
  while (layout.named > 0 && names[layout.named - 1].empty()) --layout.named;
  std::array<std::optional<std::size_t>, kCellInputs.size()> found;
  // Each name's first column, for duplicates in one pass.
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(layout.named);
  for (std::size_t c = 0; c < layout.named; ++c) {
    const std::string& name = names[c];
    if (const auto [first, added] = seen.try_emplace(name, c); !added) {
      if (name.empty())
        return "columns " + std::to_string(first->second + 1) + " and " + std::to_string(c + 1) +
               " have no name";
      return "duplicate column '" + name + "'";
    }
    const auto input = std::find_if(kCellInputs.begin(), kCellInputs.end(),
                                    [&](const CellInput& in) { return in.name == name; });
    if (input != kCellInputs.end()) {
      found[static_cast<std::size_t>(input - kCellInputs.begin())] = c;
      continue;
    }
    if (std::find(results.begin(), results.end(), name) != results.end())
      return "column '" + name + "' has the name of an output column";
    for (const auto& [column, option, given] :
         {std::tuple{"Ns", &layout.Ns, options.Ns.has_value()},
          std::tuple{"Np", &layout.Np, options.Np.has_value()}}) {
      if (name != column) continue;
      if (given) return "column '" + name + "' and the option --" + name + " both give " + name;
      *option = c;
    }
    layout.passed.push_back(c);
    layout.header.push_back(name);
  }
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    if (found[i]) {
      layout.input[i] = *found[i];
      continue;
    }
    std::string error = "missing column '" + std::string(kCellInputs[i].name) + "'";
    // A name that differs only in case is most likely meant for it.
    const auto lower = [](std::string_view s) {
      std::string l(s);
      for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return l;
    };
    for (const std::string& name : names) {
      if (lower(name) == lower(kCellInputs[i].name)) error += " (is '" + name + "' meant?)";
    }
    return error;
  }
  layout.header.insert(layout.header.end(), results.begin(), results.end());
  for (const std::string& name : layout.header) {
    std::string key;
    AppendJsonString(key, name);
    layout.jsonKeys.push_back(key + ':');
  }
  return std::nullopt;
}

// One row's result: the exact key points, the sweep's field texts, and the
// first failure (the row's shape, a conversion, the exact key points' domain,
// the sweep, in that order).
struct RowResult {
  std::optional<ExactKeyPoints> exact;
  std::optional<std::array<std::string, kAllResults.size()>> sweepTexts;
  std::string errorKind, errorMessage;
};

// The sweep's last value of each figure; the texts are formatted once at the
// end, as the window's fields would show them.
class FigureView : public ISweepView {
 public:
  void SetProgress(int) override {}
  void AddCurvePoint(double, double) override {}
  void ShowResult(ResultId id, double value) override {
    figures_[static_cast<std::size_t>(id)] = value;
  }
  std::array<std::string, kAllResults.size()> Texts() const {
    std::array<std::string, kAllResults.size()> texts;
    for (std::size_t k = 0; k < texts.size(); ++k)
      texts[k] = figures_[k] ? FormatResult(*figures_[k]) : " ";
    return texts;
  }

 private:
  std::array<std::optional<double>, kAllResults.size()> figures_;
};

void SetError(RowResult& r, std::string_view kind, std::string message) {
  if (!r.errorKind.empty()) return;
  r.errorKind = kind;
  r.errorMessage = std::move(message);
}

RowResult EvaluateRow(const std::vector<std::string>& fields, bool unterminated,
                      const Layout& layout, const BatchOptions& options) {
  RowResult r;
  if (unterminated) {
    SetError(r, "ERowFormat", "the input ended inside a quoted field");
    return r;
  }
  if (fields.size() < layout.named || fields.size() > layout.columns) {
    SetError(r, "ERowFormat",
             std::to_string(fields.size()) + " fields where the header has " +
                 std::to_string(fields.size() < layout.named ? layout.named : layout.columns));
    return r;
  }
  for (std::size_t c = layout.named; c < fields.size(); ++c) {
    if (!fields[c].empty()) {
      SetError(r, "ERowFormat",
               "a value in column " + std::to_string(c + 1) + ", which has no name");
      return r;
    }
  }
  std::size_t failed = 0;
  CellParameters p;
  try {
    p = ParseCellParameters(
        [&](std::size_t i) -> std::string_view { return fields[layout.input[i]]; }, &failed);
  } catch (const Exception& e) {
    SetError(r, e.ClassName(),
             std::string(kCellInputs[failed].name) + ": " + ErrorBoxText(e.Message()));
    return r;
  }
  ModuleLayout module{options.Ns.value_or(1), options.Np.value_or(1)};
  for (const auto& [column, name, count] :
       {std::tuple{&layout.Ns, "Ns", &module.Ns}, std::tuple{&layout.Np, "Np", &module.Np}}) {
    if (!*column) continue;
    try {
      *count = ParseInput(fields[**column]);
    } catch (const Exception& e) {
      SetError(r, e.ClassName(), std::string(name) + ": " + ErrorBoxText(e.Message()));
      return r;
    }
  }
  if (std::string problem = ModuleLayoutProblem(module); !problem.empty()) {
    SetError(r, "EDomainError", std::move(problem));
    return r;
  }
  ExactResult exact = ComputeModuleKeyPoints(p, module);
  r.exact = exact.points;
  if (!exact.points) SetError(r, "EDomainError", std::move(exact.reason));
  if (options.sweep) {
    FigureView view;
    try {
      if (RunSweep(p, view, {.solver = options.solver, .cancel = options.stop}) ==
          SweepEnd::Cancelled)
        SetError(r, "EStopped", "stopped before the last voltage");
    } catch (const Exception& e) {
      SetError(r, e.ClassName(), ErrorBoxText(e.Message()));
    }
    r.sweepTexts = view.Texts();
  }
  return r;
}

void AppendNumber(std::string& out, double v) {
  out += ShortestText(v);
}

// Writes the row as CSV or as a JSON object, the fields in header order.
class RowWriter {
 public:
  RowWriter(std::string& out, const Layout& layout, BatchFormat format)
      : out_(out), layout_(layout), json_(format == BatchFormat::JsonLines) {}

  void Text(std::string_view text) {
    Key();
    if (json_) {
      AppendJsonString(out_, text);
    } else {
      AppendCsvField(out_, text);
    }
  }
  void Number(double v) {
    Key();
    AppendNumber(out_, v);
  }
  void Empty() {
    Key();
    if (json_) out_ += "null";
  }
  void End() { out_ += json_ ? "}\n" : "\n"; }

 private:
  void Key() {
    if (column_ > 0) out_ += ',';
    if (json_) {
      if (column_ == 0) out_ += '{';
      out_ += layout_.jsonKeys[column_];
    }
    ++column_;
  }

  std::string& out_;
  const Layout& layout_;
  bool json_;
  std::size_t column_ = 0;
};

void WriteRow(std::string& out, const std::vector<std::string>& fields, const RowResult& r,
              const Layout& layout, const BatchOptions& options) {
  RowWriter w(out, layout, options.format);
  for (std::size_t c : layout.passed) {
    if (c < fields.size()) {
      w.Text(fields[c]);
    } else {
      w.Empty();
    }
  }
  for (const KeyPointField& column : kKeyPoints) {
    if (r.exact) {
      w.Number((*r.exact).*column.member);
    } else {
      w.Empty();
    }
  }
  if (options.sweep) {
    for (std::size_t k = 0; k < kAllResults.size(); ++k) {
      if (r.sweepTexts) {
        w.Text((*r.sweepTexts)[k]);
      } else {
        w.Empty();
      }
    }
  }
  for (const std::string* text : {&r.errorKind, &r.errorMessage}) {
    if (text->empty()) {
      w.Empty();
    } else {
      w.Text(*text);
    }
  }
  w.End();
}

struct Block {
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> unterminated;
};

struct BlockOutput {
  std::string text;
  std::uint64_t rows = 0, failed = 0;
  bool cut = false;  // a stop came before the last row began
};

// The rows that had not begun when a stop came are left out: they did not
// fail, and the output stays the input's first rows.
BlockOutput EvaluateBlock(const Block& block, const Layout& layout, const BatchOptions& options) {
  BlockOutput output;
  for (std::size_t i = 0; i < block.rows.size(); ++i) {
    if (options.stop != nullptr && options.stop->load()) {
      output.cut = true;
      break;
    }
    const RowResult r = EvaluateRow(block.rows[i], block.unterminated[i], layout, options);
    WriteRow(output.text, block.rows[i], r, layout, options);
    ++output.rows;
    if (!r.errorKind.empty()) ++output.failed;
  }
  return output;
}

}  // namespace

std::vector<std::string> BatchResultColumns(bool sweep) {
  std::vector<std::string> names;
  for (const KeyPointField& column : kKeyPoints) names.emplace_back(column.name);
  if (sweep) {
    for (ResultId id : kAllResults) names.push_back(std::string(kSweepPrefix) += ResultName(id));
  }
  names.emplace_back("error_kind");
  names.emplace_back("error_message");
  return names;
}

bool ReadHeader(CsvReader& reader, std::vector<std::string>& header,
                std::optional<std::string>& headerError, std::optional<std::string>& readError) {
  bool unterminated = false;
  switch (reader.Read(header, unterminated)) {
    case CsvReader::Status::Record:
      break;
    case CsvReader::Status::End:
      headerError = "the input has no header line";
      return false;
    case CsvReader::Status::Failed:
      readError = reader.ReadError();
      return false;
  }
  if (unterminated) {
    headerError = "the header ends inside a quoted field";
    return false;
  }
  return true;
}

BatchSummary RunBatch(std::istream& in, std::ostream& out, std::ostream& err,
                      const BatchOptions& options) {
  BatchSummary summary;
  CsvReader reader(in);
  std::vector<std::string> header;
  if (!ReadHeader(reader, header, summary.headerError, summary.readError)) return summary;
  Layout layout;
  if ((summary.headerError = ResolveHeader(header, options, layout))) return summary;

  {
    std::string line;
    if (options.format == BatchFormat::Csv) {
      for (const std::string& name : layout.header) {
        if (!line.empty()) line += ',';
        AppendCsvField(line, name);
      }
      line += '\n';
    }
    out << line;
  }

  ProgressLine progress(err, options.progress, options.inputBytes, "rows");
  bool cut = false;  // a block was cut short: the later ones are not written
  const auto write = [&](std::future<BlockOutput>& pending) {
    if (cut) return;
    const BlockOutput done = pending.get();
    cut = done.cut;
    out << done.text;
    summary.rows += done.rows;
    summary.failed += done.failed;
    progress.Update(summary.rows, reader.BytesConsumed());
  };

  const unsigned jobs = std::max(1u, options.jobs);
  struct Pending {
    std::future<BlockOutput> output;
    std::size_t bytes;
  };
  std::deque<Pending> inFlight;
  std::size_t inFlightBytes = 0;
  const auto writeFirst = [&] {
    write(inFlight.front().output);
    inFlightBytes -= inFlight.front().bytes;
    inFlight.pop_front();
  };
  {
    WorkerPool<BlockOutput> pool(jobs);
    bool more = true;
    // Reading stops when the output can no longer be written (the caller
    // reports it) or a stop is requested.
    while (more && out && !cut) {
      if (options.stop != nullptr && options.stop->load()) {
        summary.stopped = true;
        break;
      }
      auto block = std::make_shared<Block>();
      block->rows.reserve(kBlockRows);
      std::size_t bytes = 0;
      while (block->rows.size() < kBlockRows && bytes < kBlockBytes) {
        std::vector<std::string> fields;
        fields.reserve(layout.columns);
        bool unterminated = false;
        if (reader.Read(fields, unterminated) != CsvReader::Status::Record) {
          more = false;
          break;
        }
        bytes += RowFootprint(fields);
        block->rows.push_back(std::move(fields));
        block->unterminated.push_back(unterminated);
      }
      if (block->rows.empty()) break;
      inFlight.push_back({pool.Submit([block, &layout, &options] {
                            return EvaluateBlock(*block, layout, options);
                          }),
                          bytes});
      inFlightBytes += bytes;
      while (!inFlight.empty() &&
             (inFlight.size() >= jobs * kBlocksPerJob || inFlightBytes > kInFlightBytes))
        writeFirst();
    }
    while (!inFlight.empty()) writeFirst();
  }
  summary.readError = reader.ReadError();
  // A stop also ends a read of the input that waits for data: the input
  // then seems to end.
  if (options.stop != nullptr && options.stop->load()) summary.stopped = true;
  progress.Update(summary.rows, reader.BytesConsumed(), true);
  progress.Finish();
  return summary;
}

}  // namespace orvane::cli

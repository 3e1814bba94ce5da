/*
 * Runs one calculation and gathers what it yields in an Execution. Execute converts the texts,
 * computes the exact figures if asked, then runs the sweep, which reports through RecordingView
 * into that same record and into a trace. A conversion or calculation failure goes both into the
 * record's error and into the trace, whose text is copied over last. ConvertModuleCount stands
 * apart: it converts and checks one module count and hands the problem back as text.
 */
#include "execute.h"

#include <chrono>
#include <cstddef>

#include "exact_curve.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/trace.h"

namespace orvane::cli {
namespace {

// Receives the sweep as the window does and writes it into the record: field
// texts as the result fields would show them, the curve, the progress
// position, and the trace.
class RecordingView : public ISweepView {
 public:
  // Keeps a reference, so the record must outlive the view; Execute declares the record first.
  explicit RecordingView(Execution& record) : record_(record) {}

  void SetProgress(int position) override {
    record_.progress = position;
    trace_.SetProgress(position);
  }
  void AddCurvePoint(double V, double I) override {
    record_.points.push_back({V, I});
    trace_.AddCurvePoint(V, I);
  }
  void ShowResult(ResultId id, double value) override {
    // A later value for the same id replaces both the text and the figure, whereas curve points
    // accumulate.
    const auto k = static_cast<std::size_t>(id);
    record_.fields[k] = FormatResult(value);
    record_.figures[k] = value;
    trace_.ShowResult(id, value);
  }
  void AddError(const Exception& e) { trace_.AddError(e); }
  const std::string& Trace() const noexcept { return trace_.Text(); }

 private:
  Execution& record_;
  TraceWriter trace_;
};

}  // namespace

Execution Execute(const InputTexts& texts, SolverKind solver, bool exact,
                  const std::atomic<bool>* cancel, const ModuleLayout& layout) {
  Execution record;
  record.layout = layout;
  record.texts = texts;
  record.fields.fill(" ");
  RecordingView view(record);

  // Also the bound of the fallback loop below: if it ends as 2, parameters 0 and 1 are filled and
  // the rest stay empty.
  std::size_t failed = 0;  // the input whose text did not convert
  std::optional<CellParameters> p;
  try {
    p = ParseCellParameters([&](std::size_t i) -> const std::string& { return texts[i]; }, &failed);
  } catch (const Exception& e) {
    record.error = ExecuteError{std::string(e.ClassName()), ErrorBoxText(e.Message()), failed};
    view.AddError(e);
  }
  if (exact) {
    record.exact = p ? ComputeModuleKeyPoints(*p, layout)
                     : ExactResult{std::nullopt, "the inputs did not convert"};
    if (p) record.exactGrid = ExactAtGrid(*p, layout);
  }

  if (p) {
    const auto start = std::chrono::steady_clock::now();
    try {
      const SweepEnd end =
          RunSweep(*p, view, {.solver = solver, .cancel = cancel, .stats = &record.stats});
      record.cancelled = end == SweepEnd::Cancelled;
    } catch (const Exception& e) {
      record.error = ExecuteError{std::string(e.ClassName()), ErrorBoxText(e.Message()), {}};
      view.AddError(e);
    }
    // Taken after the catch, so a sweep that throws is timed too, up to its failure.
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = 0; i < kCellInputs.size(); ++i)
      record.parameters[i] = (*p).*kCellInputs[i].member;
  } else {
    // The conversion stopped at the failed text; the ones before it
    // converted, and converting them again gives the same doubles.
    for (std::size_t i = 0; i < failed; ++i) record.parameters[i] = ParseInput(texts[i]);
  }
  // Copied this late because the errors caught above are added to the trace as well.
  record.trace = view.Trace();
  return record;
}

std::optional<double> ConvertModuleCount(std::string_view name, const std::string& text,
                                         std::string& problem) {
  double count = 0;
  try {
    count = ParseInput(text);
  } catch (const Exception& e) {
    problem = "--" + std::string(name) + ": " + ErrorBoxText(e.Message());
    return std::nullopt;
  }
  // An empty rule text means that the count is acceptable.
  if (std::string rule = ModuleCountProblem(name, count); !rule.empty()) {
    problem = "--" + std::string(name) + ": " + rule;
    return std::nullopt;
  }
  return count;
}

}  // namespace orvane::cli

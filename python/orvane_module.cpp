// orvane._core: the array loops under the Python package orvane. The package
// (orvane/__init__.py) checks and broadcasts the arguments and raises the
// Python exceptions; this module works on flat, contiguous float64 arrays of
// one length and reports failures as (kind, message) pairs.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fit_table.h"
#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/conditions_fit.h"
#include "orvane/datasheet.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_singlediode.h"
#include "orvane/exact_solution.h"
#include "orvane/exceptions.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/module_layout.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "orvane/sweep.h"

namespace py = pybind11;

namespace {

using orvane::CellParameters;
using orvane::kCellInputs;

using Column = py::array_t<double, py::array::c_style>;
constexpr std::size_t kInputs = kCellInputs.size();

// The cells one thread takes at a time: below this many, one thread does
// the work, as starting threads costs more than it saves.
constexpr std::size_t kChunkCells = 2048;

// Looks for Python's signals during a long call that runs without the GIL,
// so that Ctrl-C stops it. Python runs signal handlers on its main thread
// only: on any other there is nothing to look for, and the GIL is never
// taken back. Made with the GIL held.
class SignalWatch {
 public:
  SignalWatch()
      : active_(PyThread_get_thread_ident() == py::module_::import("threading")
                                                   .attr("main_thread")()
                                                   .attr("ident")
                                                   .cast<unsigned long>()) {}

  bool Active() const { return active_; }

  // Called without the GIL. At most every kInterval, takes the GIL back and
  // runs the handlers: true when one raised (KeyboardInterrupt from Ctrl-C,
  // or what the program's own handler raises). The exception is then
  // pending, for py::error_already_set once the GIL is held again.
  bool Raised() {
    if (!active_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return false;
    last_ = now;
    py::gil_scoped_acquire acquire;
    return PyErr_CheckSignals() != 0;
  }

  static constexpr std::chrono::milliseconds kInterval{20};

 private:
  bool active_;
  std::chrono::steady_clock::time_point last_{};
};

// Runs body(begin, end) over [0, n) in chunks of kChunkCells, on up to
// `threads` threads, the calling one among them, which looks for signals
// between its chunks. Called without the GIL. Returns false when a signal
// handler raised: no further chunk begins, and the exception is pending.
template <class Body>
bool ParallelFor(std::size_t n, unsigned threads, SignalWatch& signals, Body body) {
  const std::size_t chunks = (n + kChunkCells - 1) / kChunkCells;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  const auto work = [&] {
    for (std::size_t c; !stop.load() && (c = next.fetch_add(1)) < chunks;)
      body(c * kChunkCells, std::min(n, (c + 1) * kChunkCells));
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < std::min<std::size_t>(chunks, std::max(1u, threads)); ++t)
    helpers.emplace_back(work);
  bool raised = false;
  try {
    for (std::size_t c; !raised && (c = next.fetch_add(1)) < chunks;) {
      body(c * kChunkCells, std::min(n, (c + 1) * kChunkCells));
      raised = signals.Raised();
    }
  } catch (...) {
    stop.store(true);
    for (std::thread& t : helpers) t.join();
    throw;
  }
  stop.store(raised);
  for (std::thread& t : helpers) t.join();
  return !raised;
}

// Runs job(cancel), where cancel is null or a flag the job stops at once
// raised. Called without the GIL. Where signals are looked for, the job runs
// on a thread of its own while the calling thread looks for them; when a
// handler raises, the flag is raised, the job awaited, and false returned
// with the exception pending. An exception of the job is rethrown.
template <class Job>
bool RunInterruptible(SignalWatch& signals, Job job) {
  if (!signals.Active()) {
    job(nullptr);
    return true;
  }
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      job(&cancel);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  bool raised = false;
  {
    std::unique_lock lock(mutex);
    while (!raised && !finished.wait_for(lock, SignalWatch::kInterval, [&] { return done; })) {
      lock.unlock();
      raised = signals.Raised();
      lock.lock();
    }
  }
  cancel.store(raised);
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return !raised;
}

std::array<const double*, kInputs> Pointers(const std::array<Column, kInputs>& columns,
                                            std::size_t& n) {
  n = static_cast<std::size_t>(columns[0].size());
  std::array<const double*, kInputs> data{};
  for (std::size_t i = 0; i < kInputs; ++i) {
    if (static_cast<std::size_t>(columns[i].size()) != n)
      throw py::value_error("the seven columns differ in length");
    data[i] = columns[i].data();
  }
  return data;
}

// The layout columns Ns and Np: n entries each, or one each for every cell.
struct LayoutColumns {
  const double* Ns;
  const double* Np;
  bool single;
  orvane::ModuleLayout At(std::size_t k) const {
    return single ? orvane::ModuleLayout{Ns[0], Np[0]} : orvane::ModuleLayout{Ns[k], Np[k]};
  }
};

LayoutColumns Layouts(const Column& Ns, const Column& Np, std::size_t n) {
  if (Ns.size() != Np.size() || (static_cast<std::size_t>(Ns.size()) != n && Ns.size() != 1))
    throw py::value_error("the layout columns and the cells differ");
  return {Ns.data(), Np.data(), Ns.size() == 1};
}

CellParameters Cell(const std::array<const double*, kInputs>& data, std::size_t k) {
  CellParameters p;
  for (std::size_t i = 0; i < kInputs; ++i) p.*kCellInputs[i].member = data[i][k];
  return p;
}

// Lowers `first` to k when k is below it.
void NoteFirst(std::atomic<std::size_t>& first, std::size_t k) {
  std::size_t seen = first.load();
  while (k < seen && !first.compare_exchange_weak(seen, k)) {
  }
}

// The exact key points of n cells (modules of the layouts) into a (9, n)
// array, NaN where a cell is outside the domain. Returns the array, the
// first such cell's index (-1 when none) and its reason. A signal handler
// that raises (Ctrl-C) stops the work, and its exception propagates.
py::tuple KeyPoints(const std::array<Column, kInputs>& columns, const Column& Ns, const Column& Np,
                    unsigned threads) {
  std::size_t n = 0;
  const auto data = Pointers(columns, n);
  const LayoutColumns layouts = Layouts(Ns, Np, n);
  constexpr std::size_t kKeys = orvane::kKeyPoints.size();
  py::array_t<double> out({kKeys, n});
  double* o = out.mutable_data();
  std::atomic<std::size_t> firstBad{n};
  SignalWatch signals;
  bool completed = false;
  {
    py::gil_scoped_release release;
    completed = ParallelFor(n, threads, signals, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        const orvane::ExactResult r = orvane::ComputeModuleKeyPoints(Cell(data, k), layouts.At(k));
        if (const auto& q = r.points) {
          for (std::size_t j = 0; j < kKeys; ++j) o[j * n + k] = (*q).*orvane::kKeyPoints[j].member;
        } else {
          for (std::size_t j = 0; j < kKeys; ++j) o[j * n + k] = std::nan("");
          NoteFirst(firstBad, k);
        }
      }
    });
  }
  if (!completed) throw py::error_already_set();
  const std::size_t bad = firstBad.load();
  if (bad == n) return py::make_tuple(out, -1, "");
  return py::make_tuple(out, static_cast<py::ssize_t>(bad),
                        orvane::ComputeModuleKeyPoints(Cell(data, bad), layouts.At(bad)).reason);
}

// pvlib's singlediode figures of n cells, in one pass per cell
// (exact_singlediode.h), into a (7, n) array by rows: Isc, Voc, Imp, Vmp,
// Pmax, −I(Voc/2) and −I((Voc + Vmp)/2), NaN where a cell has none. Returns
// the array; the first cell without key points (-1 when none) and its
// reason; the first cell whose current at Voc/2 has no solution, or failing
// that at (Voc + Vmp)/2 (-1 when none), and the reason.
// Signals as for KeyPoints.
py::tuple SingleDiode(const std::array<Column, kInputs>& columns, unsigned threads) {
  std::size_t n = 0;
  const auto data = Pointers(columns, n);
  constexpr std::size_t kRows = 7;
  py::array_t<double> out({kRows, n});
  double* o = out.mutable_data();
  std::atomic<std::size_t> noPoints{n}, noIx{n}, noIxx{n};
  SignalWatch signals;
  bool completed = false;
  {
    py::gil_scoped_release release;
    completed = ParallelFor(n, threads, signals, [&](std::size_t begin, std::size_t end) {
      const double nan = std::nan("");
      for (std::size_t k = begin; k < end; ++k) {
        const orvane::ExactSingleDiode r = orvane::ComputeExactSingleDiode(Cell(data, k));
        const auto& q = r.keyPoints.points;
        if (!q) NoteFirst(noPoints, k);
        if (q && !r.Ix) NoteFirst(noIx, k);
        if (q && !r.Ixx) NoteFirst(noIxx, k);
        const std::array<double, kRows> row = {
            q ? q->Isc : nan,  q ? q->Voc : nan,    q ? q->Imp : nan,     q ? q->Vmp : nan,
            q ? q->Pmax : nan, r.Ix ? -*r.Ix : nan, r.Ixx ? -*r.Ixx : nan};
        for (std::size_t j = 0; j < kRows; ++j) o[j * n + k] = row[j];
      }
    });
  }
  if (!completed) throw py::error_already_set();
  py::ssize_t pointsBad = -1, currentBad = -1;
  std::string pointsReason, currentReason;
  if (const std::size_t k = noPoints.load(); k < n) {
    pointsBad = static_cast<py::ssize_t>(k);
    pointsReason = orvane::ComputeExactKeyPoints(Cell(data, k)).reason;
  }
  const std::size_t k = noIx.load() < n ? noIx.load() : noIxx.load();
  if (k < n) {
    const CellParameters p = Cell(data, k);
    const orvane::ExactKeyPoints q = *orvane::ComputeExactKeyPoints(p).points;
    try {
      orvane::ExactCurrent(p, noIx.load() < n ? q.Voc / 2 : (q.Voc + q.Vmp) / 2);
    } catch (const orvane::Exception& e) {
      currentReason = e.Message();
    }
    currentBad = static_cast<py::ssize_t>(k);
  }
  return py::make_tuple(out, pointsBad, pointsReason, currentBad, currentReason);
}

// The exact current at each voltage (or the voltage at each current) of n
// points, NaN where there is none. The cell columns have n entries, or one
// each for a single cell, which is then prepared once per chunk through the
// span forms. Returns the array, the first failing point's index (-1 when
// none) and its reason. Signals as for KeyPoints.
py::tuple Solve(const std::array<Column, kInputs>& columns, const Column& Ns, const Column& Np,
                const Column& x, bool current, unsigned threads) {
  const auto n = static_cast<std::size_t>(x.size());
  std::size_t cells = 0;
  const auto data = Pointers(columns, cells);
  if (cells != 1 && cells != n) throw py::value_error("the cell columns and the points differ");
  const LayoutColumns layouts = Layouts(Ns, Np, cells);
  const double* in = x.data();
  py::array_t<double> out(n);
  double* o = out.mutable_data();
  std::atomic<std::size_t> firstBad{n};
  const auto one = [&](std::size_t k) {
    const std::size_t c = cells == 1 ? 0 : k;
    const CellParameters p = Cell(data, c);
    const orvane::ModuleLayout layout = layouts.At(c);
    return current ? orvane::ModuleExactCurrent(p, layout, in[k])
                   : orvane::ModuleExactVoltage(p, layout, in[k]);
  };
  SignalWatch signals;
  bool completed = false;
  {
    py::gil_scoped_release release;
    completed = ParallelFor(n, threads, signals, [&](std::size_t begin, std::size_t end) {
      if (cells == 1) {
        try {
          const CellParameters p = Cell(data, 0);
          const orvane::ModuleLayout layout = layouts.At(0);
          const std::span<const double> from(in + begin, end - begin);
          const std::span<double> to(o + begin, end - begin);
          current ? orvane::ModuleExactCurrent(p, layout, from, to)
                  : orvane::ModuleExactVoltage(p, layout, from, to);
          return;
        } catch (const orvane::Exception&) {
          // Some point has no solution: find it, and the others, one by one.
        }
      }
      for (std::size_t k = begin; k < end; ++k) {
        try {
          o[k] = one(k);
        } catch (const orvane::Exception&) {
          o[k] = std::nan("");
          NoteFirst(firstBad, k);
        }
      }
    });
  }
  if (!completed) throw py::error_already_set();
  const std::size_t bad = firstBad.load();
  if (bad == n) return py::make_tuple(out, -1, "");
  std::string reason;
  try {
    one(bad);
  } catch (const orvane::Exception& e) {
    reason = e.Message();
  }
  return py::make_tuple(out, static_cast<py::ssize_t>(bad), reason);
}

// What a text or a sweep failure gives Python: the exception's class name
// and the error box's text.
py::tuple Failure(const orvane::Exception& e) {
  return py::make_tuple(std::string(e.ClassName()), orvane::ErrorBoxText(e.Message()));
}

// ParseInput under `separator`: (value, None) or (None, (kind, message)).
py::tuple ParseText(const std::string& text, char separator) {
  orvane::SetDecimalSeparator(separator);
  try {
    return py::make_tuple(orvane::ParseInput(text), py::none());
  } catch (const orvane::Exception& e) {
    return py::make_tuple(py::none(), Failure(e));
  }
}

class CollectingView : public orvane::ISweepView {
 public:
  void SetProgress(int) override {}
  void AddCurvePoint(double V, double I) override {
    v.push_back(V);
    i.push_back(I);
  }
  void ShowResult(orvane::ResultId id, double value) override {
    figures[static_cast<std::size_t>(id)] = value;
  }
  std::vector<double> v, i;
  std::array<std::optional<double>, orvane::kAllResults.size()> figures;
};

// One sweep: (V, I, figures, field texts, failure or None). The texts use
// `separator`. Signals as for KeyPoints.
py::tuple Sweep(const std::array<double, kInputs>& values, char separator, bool scan) {
  CellParameters p;
  for (std::size_t i = 0; i < kInputs; ++i) p.*kCellInputs[i].member = values[i];
  CollectingView view;
  std::optional<std::pair<std::string, std::string>> fault;  // (kind, message)
  SignalWatch signals;
  bool completed = false;
  {
    py::gil_scoped_release release;
    completed = RunInterruptible(signals, [&](const std::atomic<bool>* cancel) {
      try {
        orvane::RunSweep(p, view,
                         {.solver = scan ? orvane::SolverKind::Scan : orvane::SolverKind::Fast,
                          .cancel = cancel});
      } catch (const orvane::Exception& e) {
        fault.emplace(std::string(e.ClassName()), orvane::ErrorBoxText(e.Message()));
      }
    });
  }
  if (!completed) throw py::error_already_set();
  py::object failure = fault ? py::object(py::make_tuple(fault->first, fault->second)) : py::none();
  orvane::SetDecimalSeparator(separator);
  py::dict figures, fields;
  for (orvane::ResultId id : orvane::kAllResults) {
    const auto& value = view.figures[static_cast<std::size_t>(id)];
    const py::str name(std::string(orvane::ResultName(id)));
    figures[name] = value ? py::object(py::float_(*value)) : py::object(py::none());
    fields[name] = value ? orvane::FormatResult(*value) : std::string(" ");
  }
  return py::make_tuple(py::array_t<double>(view.v.size(), view.v.data()),
                        py::array_t<double>(view.i.size(), view.i.data()), figures, fields,
                        failure);
}

orvane::FitOptions Choices(std::optional<double> from, std::optional<double> to, bool quadrant,
                           const std::string& loss) {
  orvane::FitOptions options;
  options.from = from;
  options.to = to;
  options.quadrant = quadrant;
  options.loss = loss == "huber"     ? orvane::FitLoss::Huber
                 : loss == "soft-l1" ? orvane::FitLoss::SoftL1
                                     : orvane::FitLoss::Linear;
  return options;
}

// FitCell over the points (V[k], I[k]): ((record, residuals), None) or
// (None, (kind, reason)). The record is orvane-cli fit's JSON text
// (json_records.h) with null for the residuals, which come beside it as an
// array. The choices: the window's ends (None for none), the generating
// quadrant, the loss ("linear", "soft-l1", "huber") and the sigmas (None or
// one per point). A signal handler that raises (Ctrl-C) stops the fit, and
// its exception propagates.
py::tuple Fit(const Column& V, const Column& I, double S, double T,
              const std::array<std::optional<double>, orvane::kFitParameterCount>& held, double Ns,
              double Np, std::optional<double> from, std::optional<double> to, bool quadrant,
              const std::string& loss, const std::optional<Column>& sigma) {
  if (V.size() != I.size()) throw py::value_error("V and I differ in length");
  std::vector<orvane::MeasuredPoint> points(static_cast<std::size_t>(V.size()));
  for (std::size_t k = 0; k < points.size(); ++k) points[k] = {V.data()[k], I.data()[k]};
  orvane::FitOptions options = Choices(from, to, quadrant, loss);
  if (sigma) options.sigma.assign(sigma->data(), sigma->data() + sigma->size());
  orvane::FitResult r;
  std::string record;
  SignalWatch signals;
  bool completed = false;
  {
    py::gil_scoped_release release;
    const orvane::ModuleLayout layout{Ns, Np};
    completed = RunInterruptible(signals, [&](const std::atomic<bool>* cancel) {
      r = orvane::FitCell(points, orvane::FitKnown{S, T, held, layout}, options, cancel);
      if (r.ok()) record = orvane::cli::FitJson(r, false, layout);
    });
  }
  if (!completed) throw py::error_already_set();
  if (!r.ok())
    return py::make_tuple(
        py::none(), py::make_tuple(std::string(orvane::cli::FitFailureName(r.failure)), r.reason));
  return py::make_tuple(
      py::make_tuple(record, py::array_t<double>(r.residuals.size(), r.residuals.data())),
      py::none());
}

// FitCell over each curve c, the points [offsets[c], offsets[c + 1]) of V
// and I (and sigma, when given), with its own S, T, Ns and Np and the
// common choices, on `threads` threads: {column: values} with the columns
// of FitTableColumns (float64 arrays for the figures, lists of str for the
// texts). Signals as for Fit.
py::dict FitMany(const Column& V, const Column& I, const py::array_t<std::int64_t>& offsets,
                 const Column& S, const Column& T, const Column& Ns, const Column& Np,
                 const std::array<std::optional<double>, orvane::kFitParameterCount>& held,
                 std::optional<double> from, std::optional<double> to, bool quadrant,
                 const std::string& loss, const std::optional<Column>& sigma, unsigned threads) {
  const auto n = static_cast<std::size_t>(V.size());
  if (I.size() != V.size() || (sigma && sigma->size() != V.size()))
    throw py::value_error("V, I and sigma differ in length");
  if (offsets.size() < 1) throw py::value_error("no offsets");
  const auto curves = static_cast<std::size_t>(offsets.size() - 1);
  const std::int64_t* at = offsets.data();
  for (const Column* c : {&S, &T, &Ns, &Np}) {
    if (static_cast<std::size_t>(c->size()) != curves)
      throw py::value_error("the curves' columns and the offsets differ");
  }
  for (std::size_t c = 0; c < curves; ++c) {
    if (at[c] < 0 || at[c] > at[c + 1] || static_cast<std::size_t>(at[c + 1]) > n)
      throw py::value_error("the offsets are not ascending within the points");
  }
  std::vector<orvane::MeasuredPoint> points(n);
  for (std::size_t k = 0; k < n; ++k) points[k] = {V.data()[k], I.data()[k]};
  const orvane::FitOptions common = Choices(from, to, quadrant, loss);
  constexpr std::size_t kNumbers = orvane::cli::kFitTableNumbers;
  std::vector<std::array<double, kNumbers>> numbers(curves);
  std::vector<std::array<std::string, 3>> texts(curves);
  SignalWatch signals;
  bool completed = false;
  {
    py::gil_scoped_release release;
    completed = RunInterruptible(signals, [&](const std::atomic<bool>* cancel) {
      orvane::cli::FitCurves(
          curves, threads, cancel, [&](std::size_t c, const std::atomic<bool>* stop) {
            const auto begin = static_cast<std::size_t>(at[c]);
            const auto count = static_cast<std::size_t>(at[c + 1]) - begin;
            orvane::FitOptions options = common;
            if (sigma) options.sigma.assign(sigma->data() + begin, sigma->data() + begin + count);
            const orvane::FitKnown known{S.data()[c], T.data()[c], held,
                                         orvane::ModuleLayout{Ns.data()[c], Np.data()[c]}};
            const orvane::FitResult r =
                orvane::FitCell(std::span(points).subspan(begin, count), known, options, stop);
            numbers[c] = orvane::cli::FitTableNumbers(r, count);
            texts[c] = {orvane::cli::FitWarningCodes(r),
                        std::string(orvane::cli::FitFailureName(r.failure)), r.reason};
          });
    });
  }
  if (!completed) throw py::error_already_set();
  const std::vector<std::string> columns = orvane::cli::FitTableColumns();
  py::dict out;
  for (std::size_t j = 0; j < kNumbers; ++j) {
    py::array_t<double> column(curves);
    for (std::size_t c = 0; c < curves; ++c) column.mutable_data()[c] = numbers[c][j];
    out[py::str(columns[j])] = column;
  }
  for (std::size_t j = 0; j < 3; ++j) {
    py::list column;
    for (std::size_t c = 0; c < curves; ++c) column.append(texts[c][j]);
    out[py::str(columns[kNumbers + j])] = column;
  }
  return out;
}

// The first entry of `counts` (Ns or Np, `name`) outside the layout rule:
// (index, reason), or (-1, "").
py::tuple FirstBadCount(const std::string& name, const Column& counts) {
  const double* c = counts.data();
  for (py::ssize_t k = 0; k < counts.size(); ++k) {
    if (std::string problem = orvane::ModuleCountProblem(name, c[k]); !problem.empty())
      return py::make_tuple(k, problem);
  }
  return py::make_tuple(-1, "");
}

// ReadCurve over a file's bytes: ((V, I, line, sigma or None, report),
// None) with the report as
// orvane-cli fit's "reader" JSON text, or (None, (line, detail)). Option
// texts the reader does not know raise ValueError.
py::tuple ReadCurve(const py::bytes& data, const std::string& voltageColumn,
                    const std::string& currentColumn, const std::string& voltageUnit,
                    const std::string& currentUnit, bool density, std::optional<double> S,
                    const std::string& sign, const std::string& sigmaColumn) {
  orvane::ReadCurveOptions options;
  options.sigmaColumn = sigmaColumn;
  options.voltageColumn = voltageColumn;
  options.currentColumn = currentColumn;
  if (!voltageUnit.empty()) {
    options.voltageUnit = orvane::ParseVoltageUnit(voltageUnit);
    if (!options.voltageUnit)
      throw py::value_error("voltage_unit must be 'V' or 'mV', not '" + voltageUnit + "'");
  }
  if (!currentUnit.empty()) {
    options.currentUnit = orvane::ParseCurrentUnit(currentUnit);
    if (!options.currentUnit) {
      throw py::value_error("current_unit must be 'A', 'mA', 'uA', 'µA' or 'nA', not '" +
                            currentUnit + "'");
    }
  }
  const auto parsedSign = orvane::ParseCurveSign(sign);
  if (!parsedSign)
    throw py::value_error("sign must be 'auto', 'as-is' or 'flip', not '" + sign + "'");
  options.sign = *parsedSign;
  options.currentDensity = density;
  options.S = S;
  const std::string_view bytes = data;
  orvane::CurveReading reading;
  std::optional<orvane::EMeasuredData> error;
  {
    py::gil_scoped_release release;
    try {
      reading = orvane::ReadCurve(bytes, options);
    } catch (const orvane::EMeasuredData& e) {
      error = e;
    }
  }
  if (error) return py::make_tuple(py::none(), py::make_tuple(error->line(), error->detail()));
  const std::size_t n = reading.points.size();
  py::array_t<double> V(n), I(n);
  py::array_t<std::int64_t> lines(n);
  for (std::size_t k = 0; k < n; ++k) {
    V.mutable_data()[k] = reading.points[k].V;
    I.mutable_data()[k] = reading.points[k].I;
    lines.mutable_data()[k] = static_cast<std::int64_t>(reading.lines[k]);
  }
  py::object sigma = py::none();
  if (!reading.sigma.empty()) {
    py::array_t<double> s(n);
    std::copy(reading.sigma.begin(), reading.sigma.end(), s.mutable_data());
    sigma = std::move(s);
  }
  return py::make_tuple(py::make_tuple(V, I, lines, sigma, orvane::cli::ReaderJson(reading.report)),
                        py::none());
}

// The reference cells (S, Jo, Jph, Rs, Rsh, n, alpha_Jsc, Eg_ref, dEgdT) at
// the conditions (G, T), n entries each: the seven parameters by rows, NaN
// for a cell outside the translation's domain, and the first such cell's
// index (-1 when none) with its reason.
py::tuple Translate(const std::array<Column, 11>& columns) {
  const std::size_t n = static_cast<std::size_t>(columns[0].size());
  std::array<const double*, 11> c{};
  for (std::size_t j = 0; j < columns.size(); ++j) c[j] = columns[j].data();
  py::array_t<double> out({kInputs, n});
  double* o = out.mutable_data();
  py::ssize_t bad = -1;
  std::string reason;
  {
    py::gil_scoped_release release;
    for (std::size_t k = 0; k < n; ++k) {
      orvane::ReferenceCell ref;
      ref.cell = {
          c[0][k], c[1][k], c[2][k], c[3][k], c[4][k], c[5][k], orvane::kReferenceTemperature};
      ref.alphaJsc = c[6][k];
      ref.EgRef = c[7][k];
      ref.dEgdT = c[8][k];
      try {
        const CellParameters p = orvane::TranslateCell(ref, {c[9][k], c[10][k]});
        for (std::size_t j = 0; j < kInputs; ++j) o[j * n + k] = p.*kCellInputs[j].member;
      } catch (const orvane::EDomainError& e) {
        for (std::size_t j = 0; j < kInputs; ++j) o[j * n + k] = std::nan("");
        if (bad < 0) {
          bad = static_cast<py::ssize_t>(k);
          reason = e.Message();
        }
      }
    }
  }
  return py::make_tuple(out, bad, reason);
}

// The datasheet's figures in the order of kDatasheetFields: the json record
// of orvane-cli datasheet and None, or None and (figure, message).
py::tuple FromDatasheet(const std::array<double, orvane::kDatasheetFields.size()>& figures,
                        const std::string& material) {
  orvane::Datasheet sheet;
  for (std::size_t j = 0; j < figures.size(); ++j)
    sheet.*orvane::kDatasheetFields[j].member = figures[j];
  try {
    const orvane::DatasheetSolution solution = orvane::SolveDatasheet(sheet);
    return py::make_tuple(orvane::cli::DatasheetJson(sheet, material, solution), py::none());
  } catch (const orvane::EDatasheetError& e) {
    return py::make_tuple(py::none(), py::make_tuple(e.Figure(), e.Message()));
  }
}

// One reference set fitted to many curves: the points V, I with their
// curve's position `index` (0 … count − 1, in any order), the curves'
// conditions G and T. Returns (reference columns and results, None) or
// (None, reason). Runs without the GIL; Ctrl-C stops it.
py::tuple FitConditionsCurves(const Column& V, const Column& I,
                              const py::array_t<std::int64_t, py::array::c_style>& index,
                              const Column& G, const Column& T, double S, double Ns, double Np,
                              double alphaJsc, double EgRef, double dEgdT, bool fitAlpha,
                              bool fitEg) {
  const std::size_t curves = static_cast<std::size_t>(G.size());
  std::vector<orvane::ConditionsCurve> series(curves);
  for (std::size_t c = 0; c < curves; ++c) {
    series[c].G = G.data()[c];
    series[c].T = T.data()[c];
  }
  for (py::ssize_t k = 0; k < V.size(); ++k) {
    const auto c = static_cast<std::size_t>(index.data()[k]);
    series[c].points.push_back({V.data()[k], I.data()[k]});
  }
  orvane::ConditionsKnown known;
  known.S = S;
  known.layout = {Ns, Np};
  known.alphaJsc = alphaJsc;
  known.EgRef = EgRef;
  known.dEgdT = dEgdT;
  known.fitAlpha = fitAlpha;
  known.fitEg = fitEg;
  SignalWatch signals;
  orvane::ConditionsFitResult fit;
  bool completed = false;
  {
    py::gil_scoped_release release;
    completed = RunInterruptible(signals, [&](const std::atomic<bool>* cancel) {
      fit = orvane::FitConditions(series, known, cancel);
    });
  }
  if (!completed) throw py::error_already_set();
  if (!fit.ok()) return py::make_tuple(py::none(), fit.reason);
  py::dict parameters, errors;
  for (const orvane::CellInput& input : kCellInputs)
    parameters[py::str(std::string(input.name))] = fit.reference.cell.*input.member;
  for (std::size_t j = 0; j < orvane::kConditionsParameterNames.size(); ++j)
    errors[py::str(std::string(orvane::kConditionsParameterNames[j]))] = fit.standardError[j];
  py::array_t<double> rms(curves);
  py::array_t<bool> flagged(curves);
  for (std::size_t c = 0; c < curves; ++c) {
    rms.mutable_data()[c] = fit.curveRms[c];
    flagged.mutable_data()[c] = fit.flagged[c];
  }
  py::dict out;
  out["parameters"] = parameters;
  out["alpha_Jsc"] = fit.reference.alphaJsc;
  out["Eg_ref"] = fit.reference.EgRef;
  out["dEgdT"] = fit.reference.dEgdT;
  out["standard_errors"] = errors;
  out["curve_rms"] = rms;
  out["flagged"] = flagged;
  out["weighted_rms"] = fit.weightedRms;
  out["points"] = fit.points;
  out["iterations"] = fit.iterations;
  return py::make_tuple(out, py::none());
}

// The input texts' separator: "" when usable, else why not.
std::string SeparatorProblem(const std::string& text) {
  return std::string(orvane::DecimalSeparatorProblem(text));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Array loops of the orvane package; use the functions of orvane itself.";
  m.def("key_points", &KeyPoints, py::arg("columns"), py::arg("Ns"), py::arg("Np"),
        py::arg("threads"));
  m.def("solve", &Solve, py::arg("columns"), py::arg("Ns"), py::arg("Np"), py::arg("x"),
        py::arg("current"), py::arg("threads"));
  m.def("singlediode", &SingleDiode, py::arg("columns"), py::arg("threads"));
  m.def("first_bad_count", &FirstBadCount, py::arg("name"), py::arg("counts"));
  m.attr("ELEMENTARY_CHARGE") = orvane::kElementaryCharge;
  m.attr("BOLTZMANN") = orvane::kBoltzmann;
  m.def("parse_text", &ParseText, py::arg("text"), py::arg("separator"));
  m.def("sweep", &Sweep, py::arg("values"), py::arg("separator"), py::arg("scan"));
  m.def("read_curve", &ReadCurve, py::arg("data"), py::arg("voltage_column"),
        py::arg("current_column"), py::arg("voltage_unit"), py::arg("current_unit"),
        py::arg("density"), py::arg("S"), py::arg("sign"), py::arg("sigma_column"));
  m.def("fit", &Fit, py::arg("V"), py::arg("I"), py::arg("S"), py::arg("T"), py::arg("held"),
        py::arg("Ns"), py::arg("Np"), py::arg("from_"), py::arg("to"), py::arg("quadrant"),
        py::arg("loss"), py::arg("sigma"));
  m.def("fit_many", &FitMany, py::arg("V"), py::arg("I"), py::arg("offsets"), py::arg("S"),
        py::arg("T"), py::arg("Ns"), py::arg("Np"), py::arg("held"), py::arg("from_"),
        py::arg("to"), py::arg("quadrant"), py::arg("loss"), py::arg("sigma"), py::arg("threads"));
  py::list tableColumns;
  for (const std::string& name : orvane::cli::FitTableColumns()) tableColumns.append(name);
  m.attr("FIT_TABLE_COLUMNS") = py::tuple(tableColumns);
  // The long table's columns: (name, role: "curve", "point" or "per-curve").
  py::list longColumns;
  for (const orvane::cli::LongColumn& column : orvane::cli::kLongTableColumns) {
    const char* role = column.role == orvane::cli::LongColumnRole::Curve   ? "curve"
                       : column.role == orvane::cli::LongColumnRole::Point ? "point"
                                                                           : "per-curve";
    longColumns.append(py::make_tuple(std::string(column.name), role));
  }
  m.attr("LONG_TABLE_COLUMNS") = py::tuple(longColumns);
  py::list fitNames;
  for (const std::string_view name : orvane::kFitParameterNames) fitNames.append(std::string(name));
  m.attr("FIT_NAMES") = py::tuple(fitNames);
  m.def("separator_problem", &SeparatorProblem, py::arg("text"));
  m.def("translate", &Translate, py::arg("columns"));
  m.def("from_datasheet", &FromDatasheet, py::arg("figures"), py::arg("material"));
  m.def("fit_conditions", &FitConditionsCurves, py::arg("V"), py::arg("I"), py::arg("index"),
        py::arg("G"), py::arg("T"), py::arg("S"), py::arg("Ns"), py::arg("Np"),
        py::arg("alpha_Jsc"), py::arg("Eg_ref"), py::arg("dEgdT"), py::arg("fit_alpha"),
        py::arg("fit_Eg"));
  // The material presets (name, Eg_ref, dEgdT, description), the datasheet's
  // figures (name, unit, description, required) and the reference
  // conditions, from the core's tables.
  py::list materials, datasheetFields;
  for (const orvane::Material& mat : orvane::kMaterials) {
    materials.append(
        py::make_tuple(std::string(mat.name), mat.EgRef, mat.dEgdT, std::string(mat.description)));
  }
  for (const orvane::DatasheetField& f : orvane::kDatasheetFields) {
    datasheetFields.append(py::make_tuple(std::string(f.name), std::string(f.unit),
                                          std::string(f.description), f.required));
  }
  m.attr("MATERIALS") = py::tuple(materials);
  m.attr("DATASHEET_FIELDS") = py::tuple(datasheetFields);
  m.attr("REFERENCE_IRRADIANCE") = orvane::kReferenceIrradiance;
  m.attr("REFERENCE_TEMPERATURE") = orvane::kReferenceTemperature;
  // The inputs (name, default text, unit, description) and the key points
  // (name, unit, description), from the core's tables.
  py::list inputs, keys;
  for (const orvane::CellInput& input : kCellInputs) {
    inputs.append(py::make_tuple(std::string(input.name), std::string(input.defaultText),
                                 std::string(input.unit), std::string(input.description)));
  }
  for (const orvane::KeyPointField& field : orvane::kKeyPoints) {
    keys.append(py::make_tuple(std::string(field.name), std::string(field.asciiUnit),
                               std::string(field.description)));
  }
  m.attr("INPUTS") = py::tuple(inputs);
  m.attr("KEY_POINTS") = py::tuple(keys);
}

/*
 * Computes the exact current at chosen voltages, either over a range the user typed or at the
 * sweep's own voltages. ParseCurveRange validates the range that WriteExactCurve then relies on.
 * The two differ on a voltage without an exact solution: ExactAtGrid records a gap and goes on,
 * while WriteExactCurve gives up with kExitFailed.
 */
#include "exact_curve.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <span>

#include "cli.h"
#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/exact_solution.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/voltage_grid.h"
#include "writers.h"

namespace orvane::cli {
namespace {

// The whole text as a number of type T, or nullopt.
template <class T>
std::optional<T> WholeNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so the end must be reached: as a long,
  // "10.5" stops at the point and is refused.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CurveRange> ParseCurveRange(std::string_view text, std::string& problem) {
  const std::size_t first = text.find(':');
  // Without a first colon, second becomes npos too, and the next test covers both cases along with
  // a third colon.
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    problem = "takes FROM:TO:N, not '" + std::string(text) + "'";
    return std::nullopt;
  }
  const auto from = WholeNumber<double>(text.substr(0, first));
  // For "0:0.7:8" the colons are at 1 and 5, so this takes 3 characters from index 2, "0.7", and
  // the count is "8".
  const auto to = WholeNumber<double>(text.substr(first + 1, second - first - 1));
  const auto count = WholeNumber<long>(text.substr(second + 1));
  // from_chars accepts "inf" and "nan" as doubles, hence the test for finite values.
  if (!from || !to || !std::isfinite(*from) || !std::isfinite(*to)) {
    problem = "FROM and TO must be finite numbers with '.' as the decimal point";
    return std::nullopt;
  }
  if (!(*from < *to)) {
    problem = "FROM must be below TO";
    return std::nullopt;
  }
  if (!count || *count < 2 || *count > kMaxCurvePoints) {
    problem = "N must be a whole number from 2 to " + std::to_string(kMaxCurvePoints);
    return std::nullopt;
  }
  return CurveRange{*from, *to, *count};
}

std::vector<ExactGridPoint> ExactAtGrid(const CellParameters& p, const ModuleLayout& layout) {
  std::vector<ExactGridPoint> grid;
  for (const double V : SweepVoltages()) {
    std::optional<double> I;
    // A voltage without a solution keeps its entry with an empty current, so the grid stays
    // aligned with SweepVoltages().
    try {
      I = ModuleExactCurrent(p, layout, V);
    } catch (const EDomainError&) {
    }
    grid.push_back({V, I});
  }
  return grid;
}

int WriteExactCurve(const InputTexts& texts, const CurveRange& range, bool json, std::ostream& out,
                    std::ostream& err, const ModuleLayout& layout, const StopRequest* stop) {
  std::size_t failed = 0;
  CellParameters p;
  try {
    // On failure, failed holds the index of the input at fault, which names the option in the
    // message.
    p = ParseCellParameters([&](std::size_t i) -> const std::string& { return texts[i]; }, &failed);
  } catch (const Exception& e) {
    err << "orvane-cli: --" << kCellInputs[failed].name << ": " << ErrorBoxText(e.Message())
        << '\n';
    return kExitFailed;
  }
  const std::vector<double> voltages =
      EvenlySpacedVoltages(range.from, range.to, static_cast<std::size_t>(range.count));
  std::vector<double> currents;
  bool stopped = false;
  // CSV rows go out as they are computed, so those before a domain error remain written; JSON is
  // written only after the loop.
  if (!json) out << "V,I\n";
  try {
    for (const double V : voltages) {
      if (stop != nullptr && stop->stop.load()) {
        stopped = true;
        break;
      }
      const double I = ModuleExactCurrent(p, layout, V);
      if (json) {
        currents.push_back(I);
      } else {
        out << FullPrecisionText(V) << ',' << FullPrecisionText(I) << '\n';
      }
    }
  } catch (const EDomainError& e) {
    err << "orvane-cli: no exact curve: " << e.Message() << '\n';
    return kExitFailed;
  }
  if (json) {
    // After a stop there are fewer currents than voltages; cutting the voltages to the same length
    // keeps the pairs matched.
    out << CurveJson(p, std::span(voltages).first(currents.size()), currents, layout, stopped);
  }
  if (stopped) {
    const int signal = stop->signal.load();
    err << "orvane-cli: stopped by signal " << signal << " before the last voltage\n";
    return kExitSignalBase + signal;
  }
  return kExitOk;
}

}  // namespace orvane::cli

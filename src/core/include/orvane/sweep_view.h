// What a sweep reports to, in the order it happens.
#pragma once

#include <array>
#include <string_view>

namespace orvane {

// The seven figures of merit, each bound to one result field of the window.
enum class ResultId { Voc, Isc, Pmax, FF, u, Roc, Rsc };

inline constexpr std::array<ResultId, 7> kAllResults = {
    ResultId::Voc, ResultId::Isc, ResultId::Pmax, ResultId::FF,
    ResultId::u,   ResultId::Roc, ResultId::Rsc};

// "Voc", "Isc", "Pmax", "FF", "u", "Roc", "Rsc".
std::string_view ResultName(ResultId id) noexcept;
// The unit of each figure, in UTF-8: "V", "A", "W", "" (the fill factor has
// none), "%", "Ω", "Ω".
std::string_view ResultUnit(ResultId id) noexcept;

// The receiver of a sweep's progress, solved points and figures. The window
// implements it; so do the command-line tool and the tests.
class ISweepView {
 public:
  virtual ~ISweepView() = default;
  // Position of the progress bar, 0..1000; once per grid voltage.
  virtual void SetProgress(int position) = 0;
  // One solved point (volts, amperes), in increasing V.
  virtual void AddCurvePoint(double V, double I) = 0;
  // A figure of merit, written every time the figures recompute it.
  virtual void ShowResult(ResultId id, double value) = 0;
};

}  // namespace orvane

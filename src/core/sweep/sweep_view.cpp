#include "orvane/sweep_view.h"

#include <iterator>

#include "orvane/exact_keypoints.h"

namespace orvane {
namespace {

// Indexed by ResultId. Each figure of the sweep approximates the exact key
// point of the same name, and takes its unit from there.
constexpr std::string_view kResultNames[] = {"Voc", "Isc", "Pmax", "FF", "u", "Roc", "Rsc"};
static_assert(std::size(kResultNames) == kAllResults.size());

// (By name, not FindKeyPoint: GCC's UndefinedBehaviorSanitizer cannot
// compare its pointer in a constant expression.)
constexpr bool EveryResultIsAKeyPoint() {
  for (std::string_view name : kResultNames) {
    bool found = false;
    for (const KeyPointField& field : kKeyPoints) found = found || field.name == name;
    if (!found) return false;
  }
  return true;
}
static_assert(EveryResultIsAKeyPoint());

}  // namespace

std::string_view ResultName(ResultId id) noexcept {
  return kResultNames[static_cast<int>(id)];
}

std::string_view ResultUnit(ResultId id) noexcept {
  return FindKeyPoint(ResultName(id))->unit;
}

}  // namespace orvane

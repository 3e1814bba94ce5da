/*
 * Looks up the name and unit of a sweep figure in one constant table, using the numeric value of
 * its ResultId as the index.
 */
#include "orvane/sweep_view.h"

#include <iterator>

namespace orvane {
namespace {

struct ResultText {
  std::string_view name;
  std::string_view unit;
};

// Indexed by ResultId.
constexpr ResultText kResultTexts[] = {
    {"Voc", "V"}, {"Isc", "A"}, {"Pmax", "W"}, {"FF", ""}, {"u", "%"}, {"Roc", "Ω"}, {"Rsc", "Ω"},
};
// Checks the number of rows only; their order must be kept by hand.
static_assert(std::size(kResultTexts) == kAllResults.size());

}  // namespace

std::string_view ResultName(ResultId id) noexcept {
  return kResultTexts[static_cast<int>(id)].name;
}

std::string_view ResultUnit(ResultId id) noexcept {
  return kResultTexts[static_cast<int>(id)].unit;
}

}  // namespace orvane

#include "orvane/sweep_view.h"

namespace orvane {

std::string_view ResultName(ResultId id) noexcept {
  switch (id) {
    case ResultId::Voc: return "Voc";
    case ResultId::Isc: return "Isc";
    case ResultId::Pmax: return "Pmax";
    case ResultId::FF: return "FF";
    case ResultId::u: return "u";
    case ResultId::Roc: return "Roc";
    case ResultId::Rsc: return "Rsc";
  }
  return {};
}

std::optional<ResultId> ResultFromName(std::string_view name) noexcept {
  for (ResultId id : kAllResults)
    if (ResultName(id) == name) return id;
  return std::nullopt;
}

}  // namespace orvane

// The "C" locale, for the conversions that read and write "." as the
// decimal point whatever locale the program has set: the C library's number
// conversions follow LC_NUMERIC, which a Qt application takes from the
// user's environment. (std::to_chars and std::from_chars for double would
// need no locale, but the WebAssembly build's C++ library lacks them.)
#pragma once

#include <locale.h>

namespace orvane {

inline locale_t CLocale() noexcept {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace orvane

/*
 * Holds the program-wide decimal separator and finds the one the user's environment asks for.
 * Looking it up does not store it: a caller has to pass the result to SetDecimalSeparator.
 */
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <locale.h>

#include "orvane/number_text.h"

namespace orvane {
namespace {
std::atomic<char> gSeparator{'.'};
}

char DecimalSeparator() noexcept {
  // Relaxed order is enough, as no other data is published with the character.
  return gSeparator.load(std::memory_order_relaxed);
}
void SetDecimalSeparator(char separator) noexcept {
  gSeparator.store(separator, std::memory_order_relaxed);
}

char LocaleDecimalSeparator(const char* localeName) noexcept {
  if (localeName == nullptr) return '.';
  locale_t loc = newlocale(LC_NUMERIC_MASK, localeName, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '.';
  const char* point = nl_langinfo_l(RADIXCHAR, loc);
  char result = '.';
  // A separator of several bytes does not fit a char and leaves '.'. The byte is copied before the
  // locale that owns the string is freed.
  if (point != nullptr && point[0] != '\0' && point[1] == '\0') result = point[0];
  freelocale(loc);
  return result;
}

std::string_view DecimalSeparatorProblem(std::string_view text) noexcept {
  if (text.size() != 1) return "takes exactly one single-byte character";
  const char c = text[0];
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' ||
      std::isspace(static_cast<unsigned char>(c))) {
    return "cannot be a digit, a sign, 'e', 'E' or white space";
  }
  // An empty result means the separator is acceptable.
  return {};
}

char UserDecimalSeparator() noexcept {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides, even if its locale cannot be loaded.
    if (value != nullptr && value[0] != '\0') return LocaleDecimalSeparator(value);
  }
  return '.';
}

}  // namespace orvane

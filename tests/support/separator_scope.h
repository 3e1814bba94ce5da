// Sets the process-wide decimal separator for one scope and restores the
// previous one after it (the fuzz checks use it too).
#pragma once

#include "orvane/number_text.h"

namespace orvane::testing_support {

class SeparatorScope {
 public:
  explicit SeparatorScope(char separator) : saved_(DecimalSeparator()) {
    SetDecimalSeparator(separator);
  }
  ~SeparatorScope() { SetDecimalSeparator(saved_); }
  SeparatorScope(const SeparatorScope&) = delete;
  SeparatorScope& operator=(const SeparatorScope&) = delete;

 private:
  char saved_;
};

}  // namespace orvane::testing_support

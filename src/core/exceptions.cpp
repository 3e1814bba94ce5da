#include "orvane/exceptions.h"

#include "sweep/checked_math.h"

namespace orvane {

EConvertError MakeConvertError(std::string_view text) {
  std::string message = "'";
  message += text;
  message += "' は浮動小数点数ではありません";
  return EConvertError(std::move(message));
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Byte comparison: every byte of a multi-byte UTF-8 character is >= 0x80,
  // so such a character always counts as greater than ".".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text += '.';
  return text;
}

namespace fp {
void ThrowZeroDivide() {
  throw EZeroDivide();
}
void ThrowInvalidOp() {
  throw EInvalidOp();
}
void ThrowOverflow() {
  throw EOverflow();
}
}  // namespace fp

}  // namespace orvane

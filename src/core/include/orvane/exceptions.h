// Failures of the calculation and of the number conversions.
//
// Every failure is an exception carrying one UTF-8 message text. The kinds
// that reach the user are EConvertError (a field text that is not a number)
// and the three floating-point kinds EZeroDivide, EInvalidOp and EOverflow,
// which share the base EMathError. Each floating-point kind carries its
// fixed message; the message never names the operation or the operands.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  // The message as the error box receives it, before the full-stop rule.
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The exception's class name, as scripts see it ("EConvertError", ...).
  virtual std::string_view ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const noexcept override { return "EConvertError"; }
};

class EMathError : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const noexcept override { return "EMathError"; }
};

class EZeroDivide : public EMathError {
 public:
  EZeroDivide() : EMathError(std::string(kMessage)) {}
  static constexpr std::string_view kMessage = "0 による浮動小数点数除算";
  std::string_view ClassName() const noexcept override { return "EZeroDivide"; }
};

class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError(std::string(kMessage)) {}
  static constexpr std::string_view kMessage = "不正な浮動小数点数演算命令";
  std::string_view ClassName() const noexcept override { return "EInvalidOp"; }
};

class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError(std::string(kMessage)) {}
  static constexpr std::string_view kMessage = "浮動小数点数のオーバーフロー";
  std::string_view ClassName() const noexcept override { return "EOverflow"; }
};

// The upward scan of trial currents can no longer move: adding the current
// step leaves the trial current unchanged (its magnitude is beyond 2^28 A),
// and it has not been accepted, so the scan would repeat it for ever. Not a
// floating-point fault; a kind of its own.
class EScanStalled : public Exception {
 public:
  EScanStalled() : Exception(std::string(kMessage)) {}
  static constexpr std::string_view kMessage =
      "試行電流に 2e-8 A を加えても値が変わらないため、電流の走査が進みません";
  std::string_view ClassName() const noexcept override { return "EScanStalled"; }
};

// The conversion error for a field text, quoting the text exactly as typed.
EConvertError MakeConvertError(std::string_view text);

// The text an error box shows for a message: "." is appended unless the
// message is empty or its last character is "." or a single-byte character
// below it (control characters, space, and "!" to "-"). Any multi-byte UTF-8
// character counts as greater, so Japanese messages always get the stop.
std::string ErrorBoxText(std::string_view message);

}  // namespace orvane

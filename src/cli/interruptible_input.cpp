#include "interruptible_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ios>
#include <system_error>

namespace orvane::cli {
namespace {

// How long one wait lasts at most: the delay before a stop is seen when its
// signal interrupted another thread, or came just before the wait began.
constexpr int kWaitMilliseconds = 50;

}  // namespace

InterruptibleInput::InterruptibleInput(int fd, const std::atomic<bool>& stop)
    : fd_(fd), stop_(stop), buffer_(1 << 16) {}

InterruptibleInput::int_type InterruptibleInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    if (stop_.load()) return traits_type::eof();
    pollfd ready{fd_, POLLIN, 0};
    const int events = ::poll(&ready, 1, kWaitMilliseconds);
    if (events == 0 || (events < 0 && errno == EINTR)) continue;
    // Ready, or poll cannot wait on this descriptor: read(2) tells which.
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got == 0) return traits_type::eof();
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (events < 0) {  // poll failed and read would block: do not spin
        ::usleep(kWaitMilliseconds * 1000);
      }
      continue;
    }
    throw std::ios_base::failure("reading the standard input failed",
                                 std::error_code(errno, std::system_category()));
  }
}

}  // namespace orvane::cli

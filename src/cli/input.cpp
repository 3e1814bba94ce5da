#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

namespace orvane::cli {

std::size_t ReadSome(std::streambuf& buffer, char* data, std::size_t count) {
  using Traits = std::streambuf::traits_type;
  std::size_t done = 0;
  try {
    while (done < count) {
      // sgetc makes the read that may fail, and takes nothing: what earlier
      // reads brought is never lost to the failure of a later one.
      if (Traits::eq_int_type(buffer.sgetc(), Traits::eof())) break;
      const auto wanted = static_cast<std::streamsize>(count - done);
      const std::streamsize buffered = buffer.in_avail();
      const std::streamsize got =
          buffer.sgetn(data + done, buffered > 0 ? std::min(buffered, wanted) : wanted);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
  } catch (const std::ios_base::failure& e) {
    if (done > 0) return done;  // the next read meets the failure again
    // libstdc++'s file buffers carry the errno of the failed read(2).
    const std::error_code code = e.code();
    throw InputReadError{code.category() == std::system_category() ||
                                 code.category() == std::generic_category()
                             ? std::string(std::strerror(code.value()))
                             : std::string(e.what())};
  }
  return done;
}

namespace {

// Never raised: the stop of a FIFO opened without one.
const std::atomic<bool> kNoStop{false};

}  // namespace

bool Input::Open(const std::string& path, std::string& problem, const std::atomic<bool>* stop) {
  if (path == "-") {
    buffer_ = std::cin.rdbuf();
    label_ = "the standard input";
    return true;
  }
  label_ = "'" + path + "'";
  // open(2) of a FIFO waits for a writer, and the kernel restarts it after
  // a signal handler: opened without waiting, the wait moves into poll(2),
  // which InterruptibleInput ends on a stop (a FIFO polls as not ready, not
  // as hung up, until its first writer comes).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 &&
        (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode))) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      fd_ = fd;
      waiting_ = std::make_unique<InterruptibleInput>(fd, stop != nullptr ? *stop : kNoStop);
      buffer_ = waiting_.get();
      return true;
    }
    ::close(fd);
  }
  errno = 0;
  if (file_.open(path, std::ios::in | std::ios::binary) == nullptr) {
    problem = std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  buffer_ = &file_;
  // The size only draws the progress line: stat rather than seek, which a
  // pipe cannot.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    size_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

Input::~Input() {
  waiting_.reset();
  if (fd_ >= 0) ::close(fd_);
}

std::size_t Input::Read(char* data, std::size_t count) {
  return ReadSome(*buffer_, data, count);
}

std::string Input::ReadAll() {
  std::string text;
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t used = text.size();
    text.resize(used + kChunk);
    const std::size_t got = Read(text.data() + used, kChunk);
    text.resize(used + got);
    if (got == 0) return text;
  }
}

}  // namespace orvane::cli

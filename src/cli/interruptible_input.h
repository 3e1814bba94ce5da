// Standard input that a stop request can interrupt.
//
// std::cin's own buffer waits in read(2), which the kernel restarts after a
// signal handler returns: Ctrl-C at `orvane-cli fit -` or `--batch -` would
// go unnoticed until the next byte arrived, at a terminal possibly never.
// This buffer waits in poll(2) instead, a short while at a time, and checks
// the stop flag between waits.
#pragma once

#include <atomic>
#include <streambuf>
#include <vector>

namespace orvane::cli {

class InterruptibleInput : public std::streambuf {
 public:
  // Reads `fd` (not owned). Once `stop` is raised, the next read that would
  // wait ends the input instead (end of file). A failed read throws
  // std::ios_base::failure with the errno as its code, as a std::filebuf
  // does (input.h turns it into the reason).
  InterruptibleInput(int fd, const std::atomic<bool>& stop);

 protected:
  int_type underflow() override;

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  std::vector<char> buffer_;
};

}  // namespace orvane::cli

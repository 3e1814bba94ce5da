#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli.h"
#include "interruptible_input.h"

namespace {

orvane::cli::StopRequest stopRequest;

// Ctrl-C or a termination request stops the sweep at its next voltage; the
// tool then writes what it has and exits with 128 + the signal's number. A
// second signal ends the process at once, as without the handler.
extern "C" void RequestStop(int signal) {
  stopRequest.signal.store(signal);
  stopRequest.stop.store(true);
  std::signal(signal, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
  // The standard streams over buffers of their own: a failed read of
  // standard input (a directory, an I/O error) is then reported with its
  // reason instead of being taken for the end of the input.
  std::ios::sync_with_stdio(false);
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  // A signal also ends a read of standard input that waits for data.
  orvane::cli::InterruptibleInput input(STDIN_FILENO, stopRequest.stop);
  std::streambuf* const stdinBuffer = std::cin.rdbuf(&input);
  const int code = orvane::cli::RunCli(argc, argv, std::cout, std::cerr, &stopRequest);
  std::cin.rdbuf(stdinBuffer);
  return code;
}

#include <csignal>
#include <iostream>

#include "cli.h"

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
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  return orvane::cli::RunCli(argc, argv, std::cout, std::cerr, &stopRequest);
}

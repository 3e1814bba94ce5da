// The command-line tool over the core library, callable in-process.
#pragma once

#include <atomic>
#include <ostream>

namespace orvane::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // a conversion or the calculation failed
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitWarnings = 3;  // fit --strict: the fit has warnings
// A sweep stopped by a signal exits with 128 + the signal's number, as a
// shell reports a process the signal ended.
inline constexpr int kExitSignalBase = 128;

// A request to stop a running sweep, raised from a signal handler: both
// members are lock-free atomics, safe to store from one.
struct StopRequest {
  std::atomic<bool> stop{false};
  std::atomic<int> signal{0};  // the signal's number, for the exit code
};

// Runs orvane-cli with argv (argv[0] is the program name), writing what the
// tool prints to out and err. Returns the exit code. A write to either
// stream that fails makes it 1 (with a message on err while err works).
// When stop->stop is raised, the sweep stops at its next voltage: what it had
// produced, and the exact key points, are written, and the exit code is
// 128 + stop->signal.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const StopRequest* stop = nullptr);

}  // namespace orvane::cli

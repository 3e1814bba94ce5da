// The command-line tool over the core library, callable in-process.
#pragma once

#include <ostream>

namespace orvane::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a conversion or the calculation failed
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Runs orvane-cli with argv (argv[0] is the program name), writing what the
// tool prints to out and err. Returns the exit code.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace orvane::cli

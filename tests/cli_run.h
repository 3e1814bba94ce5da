// orvane-cli run in-process, for the command-line tool's tests.
#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli.h"

namespace orvane::cli {

struct CliRun {
  int code;
  std::string out, err;
};

// orvane-cli with `args` after the program name and `input` on standard
// input.
inline CliRun RunTool(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "orvane-cli");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
  std::ostringstream out, err;
  const int code = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
  std::cin.rdbuf(saved);
  return {code, out.str(), err.str()};
}

}  // namespace orvane::cli

// A whole file as bytes, for comparisons with reference outputs.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace orvane::testing_support {

// The file's contents; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orvane::testing_support

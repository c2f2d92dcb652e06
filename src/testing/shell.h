// What a shell command prints, for the tests that ask xdotool for a window.
#pragma once

#include <cstdio>
#include <string>

namespace fq::testing {

// The command's standard output without its trailing blanks and newlines.
inline std::string CommandOutput(const std::string& shellCommand) {
  std::string out;
  if (FILE* f = ::popen(shellCommand.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r' || out.back() == '\t'))
    out.pop_back();
  return out;
}

}  // namespace fq::testing

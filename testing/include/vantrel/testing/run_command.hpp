#pragma once

// Running one of our programs from a test through the shell, as a user would.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace vantrel::testing {

struct command_outcome {
  int exit_code = -1;  // -1 when the command could not run or did not exit
  std::string output;  // what it wrote to its standard output
};

// Runs `line` with /bin/sh; redirect inside the line to capture standard error.
inline command_outcome run_command(const std::string& line) {
  command_outcome outcome;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer{};
  while (auto n = fread(buffer.data(), 1, buffer.size(), pipe))
    outcome.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// `text` as one word of a shell command line.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace vantrel::testing

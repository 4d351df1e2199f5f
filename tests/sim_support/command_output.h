// What a shell command prints on its standard output and what a file holds,
// for tests that read the field's tools (lcov, callgrind_annotate, fgsim
// itself) and their files as a user would.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace fgsim {

// Empty when the command cannot be started.
inline std::string commandOutput(const std::string& command) {
  std::string text;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Empty when the file cannot be read.
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace fgsim

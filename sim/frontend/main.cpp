// fgsim: the virtual front-panel board. Loads the firmware ELF and runs it
// in a window, on a pseudo-terminal, or headless from a script.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "core/machine.h"
#include "frontend/realtime.h"
#include "frontend/script.h"

namespace {

const char kUsage[] =
    "usage: fgsim [ELF] [--headless --script FILE|-] [--scale N] [--uart pty]\n"
    "  ELF            firmware image (default: fgen.elf beside fgsim)\n"
    "  --headless     no window: run --script as fast as possible and exit\n"
    "  --script FILE  script to run ('-' = standard input)\n"
    "  --scale N      window scale (default 2)\n"
    "  --uart pty     serial console on a pseudo-terminal (its path is printed)\n"
    "exit codes: 0 ran, 2 bad command line or script line, 3 firmware fault\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "fgsim: %s\n%s", why.c_str(), kUsage);
  return fgsim::kExitBadScript;
}

std::string besideProgram(const char* argv0, const char* file) {
  const std::string self(argv0);
  const auto slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + file;
}

}  // namespace

int main(int argc, char** argv) {
  std::string elf = besideProgram(argv[0], "fgen.elf");
  std::string script;
  bool headless = false;
  fgsim::RealtimeOptions realtime;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
      return argv[++i];
    };
    try {
      if (arg == "--headless") {
        headless = true;
      } else if (arg == "--script") {
        script = value("--script");
      } else if (arg == "--scale") {
        realtime.scale = std::stoi(value("--scale"));
        if (realtime.scale < 1 || realtime.scale > 8) return usage("--scale must be 1..8");
      } else if (arg == "--uart") {
        if (value("--uart") != "pty") return usage("--uart takes 'pty'");
        realtime.pty = true;
      } else if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (!arg.empty() && arg[0] != '-') {
        elf = arg;
      } else {
        return usage("unknown option '" + arg + "'");
      }
    } catch (const std::exception& e) {
      return usage(e.what());
    }
  }
  if (headless && script.empty()) return usage("--headless needs --script FILE or --script -");
  if (!headless && !script.empty()) return usage("--script runs only with --headless");

  try {
    fgsim::Machine machine(elf);
    if (headless) {
      fgsim::ScriptRunner runner(machine, std::cout, std::cerr);
      if (script == "-") return runner.run(std::cin, "<stdin>");
      std::ifstream in(script);
      if (!in) return usage(script + ": cannot open script");
      return runner.run(in, script);
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    realtime.window = (display && *display) || (wayland && *wayland);
    if (!realtime.window && !realtime.pty)
      return usage("no display for the window: use --uart pty or --headless");
    return fgsim::runRealtime(machine, realtime);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "fgsim: %s\n", e.what());
    return 1;
  }
}

// fgsim: the virtual front-panel board. Loads the firmware ELF and runs it
// in a window, on a pseudo-terminal, or headless from a script.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/machine.h"
#include "frontend/gdb_frontend.h"
#include "frontend/realtime.h"
#include "frontend/script.h"

namespace {

const char kUsage[] =
    "usage: fgsim [ELF] [--headless [--script FILE|-]] [--scale N] [--uart pty] [--gdb PORT]\n"
    "  ELF            firmware image (default: fgen.elf beside fgsim)\n"
    "  --headless     no window: run --script as fast as possible and exit\n"
    "                 (with --gdb alone: the board runs only as the debugger lets it)\n"
    "  --script FILE  script to run ('-' = standard input)\n"
    "  --scale N      window scale (default 2)\n"
    "  --uart pty     serial console on a pseudo-terminal (its path is printed)\n"
    "  --gdb PORT     gdb server on localhost:PORT (0: a free port; printed), the board\n"
    "                 halted at the reset vector until the debugger lets it run;\n"
    "                 with --script, the script runs once the debugger detaches\n"
    "exit codes: 0 ran, 1 cannot load the image or listen on the port, 2 bad command\n"
    "line or script line, 3 firmware fault\n";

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
  std::optional<std::uint16_t> gdbPort;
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
      } else if (arg == "--gdb") {
        const int port = std::stoi(value("--gdb"));
        if (port < 0 || port > 65535) return usage("--gdb PORT must be 0..65535");
        gdbPort = static_cast<std::uint16_t>(port);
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
  if (headless && script.empty() && !gdbPort)
    return usage("--headless needs --script FILE, --script - or --gdb PORT");
  if (!headless && !script.empty()) return usage("--script runs only with --headless");

  try {
    fgsim::Machine machine(elf);
    std::unique_ptr<fgsim::GdbFrontend> gdb;
    if (gdbPort) gdb = std::make_unique<fgsim::GdbFrontend>(machine, *gdbPort);
    if (headless && gdb) {
      gdb->serveSession();
      gdb.reset();  // the script runs without the debugger's hooks
    }
    if (headless && script.empty()) return 0;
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

// fgsim: the virtual front-panel board. Loads the firmware ELF and runs it
// in a window, on a pseudo-terminal, or headless from a script.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/internal_error.h"
#include "core/machine.h"
#include "core/ram_writes.h"
#include "frontend/gdb_frontend.h"
#include "frontend/realtime.h"
#include "frontend/script.h"
#include "frontend/whole_number.h"

namespace {

const char kUsage[] =
    "usage: fgsim [ELF] [--scale N] [--uart pty]       window (and console on a pty)\n"
    "       fgsim [ELF] --uart pty                     console on a pty only\n"
    "       fgsim [ELF] --headless --script FILE|-     a script, as fast as the host allows\n"
    "       fgsim [ELF] --headless --gdb PORT          the board only as gdb lets it run\n"
    "  ELF            firmware image (default: fgen.elf beside fgsim)\n"
    "  --headless     no window: run --script and exit\n"
    "  --script FILE  script to run ('-' = standard input); only with --headless\n"
    "  --scale N      window scale 1..8 (default 2); only with the window\n"
    "  --uart pty     serial console on a pseudo-terminal (its path is printed); not with --headless\n"
    "  --gdb PORT     gdb server on localhost:PORT (0: a free port; printed) with any front end;\n"
    "                 the board halted at the reset vector until the debugger lets it run; a\n"
    "                 --script runs once the debugger detaches\n"
    "  --version      fgsim's version and the Unicorn version it runs on\n"
    "  --help         this text\n";

// The whole --help text: the options, the script commands and the exit codes.
std::string helpText() {
  std::string text = kUsage;
  text += "script commands (one a line, at most " + std::to_string(fgsim::kLongestLine) +
          " bytes, '#' starts a comment):\n";
  text += fgsim::ScriptRunner::commandsHelp();
  text += "window keys: F5 resets the board (the reset pin)\nexit codes:\n";
  for (const auto& [code, meaning] : fgsim::kExitCodes)
    text += "  " + std::to_string(code) + " " + std::string(meaning) + "\n";
  text += "  a firmware that exits through semihosting (SYS_EXIT) exits with its own status\n";
  return text;
}

int usage(const std::string& why) {
  std::fprintf(stderr, "fgsim: %s\n(fgsim --help lists the options)\n", why.c_str());
  return fgsim::kExitBadScript;
}

int cannotStart(const std::string& why) {
  std::fprintf(stderr, "fgsim: %s\n", why.c_str());
  return fgsim::kExitCannotStart;
}

std::string besideProgram(const char* argv0, const char* file) {
  const std::string self(argv0);
  const auto slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + file;
}

void printVersion() {
  // Unicorn's version and the SRAM store path fgsim takes on it.
  std::printf("fgsim %s (%s)\n", FGSIM_VERSION, fgsim::unicornVersionText().c_str());
}

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> elf;
  std::optional<std::string> script;
  bool headless = false;
  std::optional<int> scale;
  bool pty = false;
  std::optional<std::uint16_t> gdbPort;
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
        scale = static_cast<int>(fgsim::wholeNumber("--scale", value("--scale"), 1, 8));
      } else if (arg == "--uart") {
        if (value("--uart") != "pty") return usage("--uart takes 'pty'");
        pty = true;
      } else if (arg == "--gdb") {
        gdbPort = static_cast<std::uint16_t>(fgsim::wholeNumber("--gdb", value("--gdb"), 0, 65535));
      } else if (arg == "--help" || arg == "-h") {
        std::fputs(helpText().c_str(), stdout);
        return fgsim::kExitOk;
      } else if (arg == "--version") {
        printVersion();
        return fgsim::kExitOk;
      } else if (!arg.empty() && arg[0] != '-') {
        if (elf) return usage("two images given: '" + *elf + "' and '" + arg + "'");
        elf = arg;
      } else {
        return usage("unknown option '" + arg + "'");
      }
    } catch (const std::invalid_argument& e) {
      return usage(e.what());
    }
  }
  if (headless && !script && !gdbPort)
    return usage("--headless needs --script FILE, --script - or --gdb PORT");
  if (!headless && script) return usage("--script runs only with --headless");
  if (headless && scale) return usage("--scale sets the window's size; --headless has no window");
  if (headless && pty)
    return usage("--uart pty is for real-time runs; a --headless script reads the console with 'uart'");
  if (!elf) elf = besideProgram(argv[0], "fgen.elf");

  try {
    std::ifstream scriptFile;
    if (script && *script != "-") {
      std::error_code error;
      const auto status = std::filesystem::status(*script, error);
      if (std::filesystem::is_directory(status))
        return cannotStart(*script + ": is a directory, not a script");
      // Opening a FIFO would wait for a writer and a device may never end: only '-' reads a stream.
      if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return cannotStart(*script + ": not a regular file (a FIFO or device); use '-' for standard input");
      scriptFile.open(*script);
      if (!scriptFile) return cannotStart(*script + ": cannot open script");
    }
    fgsim::Machine machine(*elf);
    std::unique_ptr<fgsim::GdbFrontend> gdb;
    if (gdbPort) {
      try {
        gdb = std::make_unique<fgsim::GdbFrontend>(machine, *gdbPort);
      } catch (const std::runtime_error& e) {
        return cannotStart(e.what());
      }
    }
    if (headless && gdb) {
      gdb->serveSession();
      if (!script) return fgsim::kExitOk;
      gdb.reset();  // the script runs without the debugger's hooks
    }
    if (headless) {
      fgsim::ScriptRunner runner(machine, std::cout, std::cerr);
      return *script == "-" ? runner.run(std::cin, "<stdin>") : runner.run(scriptFile, *script);
    }
    fgsim::RealtimeOptions realtime;
    realtime.pty = pty;
    if (scale) realtime.scale = *scale;
    realtime.gdb = gdb.get();
    realtime.window = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
    if (!realtime.window && !pty)
      return cannotStart("no display for the window (DISPLAY is not set): use --uart pty or --headless");
    if (!realtime.window && scale)
      std::fprintf(stderr, "fgsim: no display: --scale ignored, console on the pty only\n");
    return fgsim::runRealtime(machine, realtime);
  } catch (const fgsim::InternalError& e) {
    std::fprintf(stderr, "fgsim: internal error: %s\n", e.what());
    return fgsim::kExitInternal;
  } catch (const std::runtime_error& e) {
    return cannotStart(e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fgsim: internal error: %s\n", e.what());
    return fgsim::kExitInternal;
  }
}

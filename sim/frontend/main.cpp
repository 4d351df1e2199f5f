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
#include "instruments/recorded_run.h"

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
    "  --coverage FILE.info  LCOV coverage of the firmware's sources, written at exit\n"
    "  --profile FILE        cycle profile in callgrind's format, written at exit\n"
    "  --version      fgsim's version and the Unicorn version it runs on\n"
    "  --help         this text\n"
    "script commands (one a line, '#' starts a comment):\n"
    "  run MS                  advance emulated time by MS ms (decimals, up to 999999999.999999999)\n"
    "  touch X Y [MS]          finger down at pixel (X, Y), held MS ms (default 100), lifted\n"
    "  down X Y | move X Y | up    the finger in steps\n"
    "  type \"TEXT\"             TEXT to the serial receive line (escapes \\r \\n \\b \\t \\\\ \\\" \\xHH)\n"
    "  uart                    -> uart \"BYTES\": what the firmware sent since the last uart\n"
    "  screenshot FILE.png [SCALE]   the panel as it looks now\n"
    "  pixel X Y               -> pixel X Y 0xhhhh (RGB565)\n"
    "  peek SYMBOL TYPE        -> peek SYMBOL VALUE; TYPE u8 i8 u16 i16 u32 i32 f32 char\n"
    "  stats                   -> stats cycles=... instructions=... faults=...\n"
    "  reset                   the chip's reset pin (time restarts at 0)\n"
    "  until SYMBOL [MS]       run until SYMBOL is entered, at most MS ms (default 10000)\n"
    "  settle [MS]             run until the display bus has been idle MS ms (default 40)\n"
    "  coverage start|stop|write FILE.info, profile start|stop|write FILE   record from start to stop\n"
    "window keys: F5 resets the board (the reset pin)\n"
    "exit codes: 0 ran; 1 cannot load the image or start (file, display); 2 bad option or script\n"
    "  line (FILE:LINE: why); 3 the firmware faulted (report on standard error); 4 internal error of fgsim\n";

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

// A whole number in [low, high], nothing else on the argument.
int wholeNumber(const std::string& option, const std::string& text, int low, int high) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size())
    throw std::invalid_argument(option + " '" + text + "' is not a whole number");
  if (value < low || value > high)
    throw std::invalid_argument(option + " " + text + " outside " + std::to_string(low) + ".." +
                                std::to_string(high));
  return value;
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
  std::optional<std::string> coverage, profile;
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
        scale = wholeNumber("--scale", value("--scale"), 1, 8);
      } else if (arg == "--uart") {
        if (value("--uart") != "pty") return usage("--uart takes 'pty'");
        pty = true;
      } else if (arg == "--gdb") {
        gdbPort = static_cast<std::uint16_t>(wholeNumber("--gdb", value("--gdb"), 0, 65535));
      } else if (arg == "--coverage" || arg == "--profile") {
        (arg == "--coverage" ? coverage : profile) = value(arg.c_str());
      } else if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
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
      if (std::filesystem::is_directory(*script, error))
        return cannotStart(*script + ": is a directory, not a script");
      scriptFile.open(*script);
      if (!scriptFile) return cannotStart(*script + ": cannot open script");
    }
    fgsim::Machine machine(*elf);
    // Written however the front end ends (not on an internal error).
    std::optional<fgsim::RecordedRun> record;
    if (coverage || profile) record.emplace(machine, *elf).start();
    const auto writeRecord = [&](int code) {
      if (coverage) record->writeCoverage(*coverage);
      if (profile) record->writeProfile(*profile);
      return code;
    };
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
      if (!script) return writeRecord(fgsim::kExitOk);
      gdb.reset();  // the script runs without the debugger's hooks
    }
    if (headless) {
      fgsim::ScriptRunner runner(machine, std::cout, std::cerr);
      if (record) runner.useRecord(*record);
      return writeRecord(*script == "-" ? runner.run(std::cin, "<stdin>") : runner.run(scriptFile, *script));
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
    return writeRecord(fgsim::runRealtime(machine, realtime));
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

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
#include "base/state_archive.h"
#include "core/machine.h"
#include "core/ram_writes.h"
#include "frontend/realtime.h"
#include "frontend/script.h"
#include "frontend/whole_number.h"

namespace {

// Plain text that nothing checks against the parser: the scale range 1..8, for one, is enforced
// separately in main(), so a changed option has to be changed in both places.
const char kUsage[] =
    "usage: fgsim [ELF] [--scale N] [--uart pty]       window (and console on a pty)\n"
    "       fgsim [ELF] --uart pty[:PATH]              console on a pty only\n"
    "       fgsim [ELF] --headless --script FILE|-     a script, as fast as the host allows\n"
    "       fgsim [ELF] --headless --gdb PORT          the board only as gdb lets it run, console on\n"
    "                                                  standard output and input (or --uart pty)\n"
    "  ELF            firmware image (default: fgen.elf beside fgsim)\n"
    "  --headless     no window: run --script and exit\n"
    "  --script FILE  script to run ('-' = standard input); only with --headless\n"
    "  --scale N      window scale 1..8 (default 2); only with the window\n"
    "  --uart pty     serial console on a pseudo-terminal (its path is printed); with --headless\n"
    "                 only with --gdb\n"
    "  --uart pty:PATH  the same, and PATH a symlink to it while fgsim runs\n"
    "  --gdb PORT     gdb server on localhost:PORT (0: a free port; printed) with any front end;\n"
    "                 the board halted at the reset vector until the debugger lets it run; a\n"
    "                 --script runs once the debugger detaches\n"
    "  --gdb-keep     headless: after a detach the board runs on and the server waits for the\n"
    "                 next debugger (window and pty runs always do)\n"
    "  --run          with --gdb: the board runs from the start; a debugger attaches and\n"
    "                 detaches at any time (implies --gdb-keep)\n"
    "  --output-dir DIR  with --gdb: monitor screenshot and trace write only below DIR\n"
    "                 (default: the working folder), never through a symbolic link nor over\n"
    "                 a file this run did not write\n"
    "  --trace FILE.vcd      with every front end: the board's signals as a logic analyzer records\n"
    "                        them, from the start (docs/fgsim-trace.md)\n"
    "  --trace-signals LIST  only these: names or globs, comma-separated (ssi2,uart0.*,irq.UART0*)\n"
    "  --trace-limit MB      a trace stops, with a message and a valid file, before its file passes\n"
    "                        MB (default 512: about four screen changes with every signal)\n"
    "  --coverage FILE.info  LCOV coverage of the firmware's sources, written at exit\n"
    "  --profile FILE        cycle profile in callgrind's format, written at exit\n"
    "  --record FILE.fgs    the window's and the pty's input as a script that plays the session back\n"
    "  --snapshot-in FILE   start from the board saved in FILE (--snapshot-out of the same image)\n"
    "  --snapshot-out FILE  save the whole board to FILE when fgsim ends (docs/fgsim-snapshots.md)\n"
    "  --version      fgsim's version and the Unicorn version it runs on\n"
    "  --help         this text\n";

// The whole --help text: the options, the script commands and the exit codes.
std::string helpText() {
  std::string text = kUsage;
  text += "script commands (one a line, at most " + std::to_string(fgsim::kLongestLine) +
          " bytes, '#' starts a comment):\n";
  text += fgsim::ScriptRunner::commandsHelp();
  text +=
      "window keys: F5 resets the board (the reset pin); F6 starts and stops a trace (fgsim-N.vcd)\n"
      "exit codes:\n";
  // The codes come straight from the table, so a new entry in kExitCodes appears here by itself.
  for (const auto& [code, meaning] : fgsim::kExitCodes)
    text += "  " + std::to_string(code) + " " + std::string(meaning) + "\n";
  text += "  a firmware that exits through semihosting (SYS_EXIT) exits with its own status\n";
  return text;
}

// Returns the exit code as well as printing, so main() can report and leave in one statement,
// `return usage(...)`. cannotStart() below works the same way with the other code.
int usage(const std::string& why) {
  std::fprintf(stderr, "fgsim: %s\n(fgsim --help lists the options)\n", why.c_str());
  return fgsim::kExitBadScript;
}

int cannotStart(const std::string& why) {
  std::fprintf(stderr, "fgsim: %s\n", why.c_str());
  return fgsim::kExitCannotStart;
}

// Keeps everything up to the last slash: "build/fgsim" gives "build/fgen.elf". Without a slash, as
// when the shell found the program through PATH, the result is the bare file name, looked up in
// the working folder.
std::string besideProgram(const char* argv0, const char* file) {
  const std::string self(argv0);
  const auto slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + file;
}

void printVersion() {
  // Unicorn's version and the SRAM store path fgsim takes on it.
  std::printf("fgsim %s (%s)\n", FGSIM_VERSION, fgsim::unicornVersionText().c_str());
}

// A variable that exists but is empty counts as not set.
bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

// Runs in three stages: parse each option, check the combinations, then build the machine and hand
// it to a front end. The checks wait until parsing is over, so the order of options on the command
// line does not matter to them. An option given twice keeps its last value; a second image is an
// error.
int main(int argc, char** argv) {
  std::optional<std::string> elf;
  std::optional<std::string> script;
  bool headless = false;
  std::optional<int> scale;
  bool pty = false;
  std::string ptyLink;
  std::optional<std::uint16_t> gdbPort;
  fgsim::GdbOptions gdbOptions;
  std::optional<std::string> trace;
  std::string traceSignals;
  std::optional<std::string> coverage, profile;
  fgsim::MachineOptions machineOptions;
  std::optional<std::string> snapshotIn;
  std::optional<std::string> snapshotOut;
  std::string record;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves the loop's `i` past it, so it must
    // be called once per option. The value may itself begin with '-', which is how `--script -`
    // works. At the end of the arguments it throws, and the catch below turns that into a usage
    // error.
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
        const std::string uart = value("--uart");
        // Size 4 is "pty:" with no path after the colon.
        if (uart != "pty" && (uart.rfind("pty:", 0) != 0 || uart.size() == 4))
          return usage("--uart takes 'pty' or 'pty:PATH'");
        pty = true;
        // "pty:/tmp/con" leaves "/tmp/con". A plain "pty" clears a link that an earlier --uart
        // gave.
        ptyLink = uart.size() > 4 ? uart.substr(4) : "";
      } else if (arg == "--gdb") {
        // The upper limit of 65535 is what keeps the cast to 16 bits from losing digits.
        gdbPort = static_cast<std::uint16_t>(fgsim::wholeNumber("--gdb", value("--gdb"), 0, 65535));
      } else if (arg == "--gdb-keep") {
        gdbOptions.keep = true;
      } else if (arg == "--run") {
        gdbOptions.run = true;
      } else if (arg == "--output-dir") {
        gdbOptions.outputDir = value("--output-dir");
      } else if (arg == "--trace") {
        trace = value("--trace");
      } else if (arg == "--coverage" || arg == "--profile") {
        (arg == "--coverage" ? coverage : profile) = value(arg.c_str());
      } else if (arg == "--trace-signals") {
        traceSignals = value("--trace-signals");
      } else if (arg == "--trace-limit") {
        // Megabytes to bytes: 1 becomes 1048576. The value is widened first because the largest
        // one accepted, 1 << 20, gives 2^40 bytes, too many for 32 bits.
        machineOptions.traceLimitBytes =
            std::uint64_t(fgsim::wholeNumber("--trace-limit", value("--trace-limit"), 1, 1 << 20)) << 20;
      } else if (arg == "--record") {
        record = value("--record");
      } else if (arg == "--snapshot-in") {
        snapshotIn = value("--snapshot-in");
      } else if (arg == "--snapshot-out") {
        snapshotOut = value("--snapshot-out");
      } else if (arg == "--help" || arg == "-h") {
        // Acts at once: mistakes in earlier arguments have already been reported, later arguments
        // are not looked at.
        std::fputs(helpText().c_str(), stdout);
        return fgsim::kExitOk;
      } else if (arg == "--version") {
        printVersion();
        return fgsim::kExitOk;
      } else if (!arg.empty() && arg[0] != '-') {
        if (elf) return usage("two images given: '" + *elf + "' and '" + arg + "'");
        elf = arg;
      } else {
        // An empty argument and a lone '-' end here too.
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
  if (headless && pty && !gdbPort)
    return usage("--uart pty is for real-time runs; a --headless script reads the console with 'uart'");
  if ((gdbOptions.keep || gdbOptions.run) && !gdbPort)
    return usage("--gdb-keep and --run go with --gdb PORT");
  if ((gdbOptions.keep || gdbOptions.run) && script)
    return usage("--gdb-keep and --run serve debuggers to the end: a --script after them would never run");
  if (!trace && !traceSignals.empty()) return usage("--trace-signals selects for --trace FILE.vcd");
  if (!record.empty() && (headless || gdbPort))
    return usage("--record records the window's and the pty's input; not with --headless or --gdb");
  if (!elf) elf = besideProgram(argv[0], "fgen.elf");

  try {
    std::ifstream scriptFile;
    if (script && *script != "-") {
      std::error_code error;
      // The overload with an error_code does not throw. A path that does not exist passes both
      // tests below and is reported by the failed open instead.
      const auto status = std::filesystem::status(*script, error);
      if (std::filesystem::is_directory(status))
        return cannotStart(*script + ": is a directory, not a script");
      // Opening a FIFO would wait for a writer and a device may never end: only '-' reads a stream.
      if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return cannotStart(*script + ": not a regular file (a FIFO or device); use '-' for standard input");
      // Opened before the machine is built and before a debugger session, so a wrong path shows at
      // once and not after the session. The stream is read much later, by the ScriptRunner.
      scriptFile.open(*script);
      if (!scriptFile) return cannotStart(*script + ": cannot open script");
    }
    fgsim::Machine machine(*elf, machineOptions);
    // Restored ahead of the trace and the coverage record, so both begin with the saved board and
    // not with the reset state.
    if (snapshotIn) {
      try {
        machine.restore(fgsim::readSnapshotFile(*snapshotIn));
      } catch (const fgsim::StateError& e) {
        return cannotStart(*snapshotIn + ": " + e.what());
      }
    }
    // What fgsim leaves when its front end ends, a fault included (not on an
    // internal error): the record's files, the board as it was then.
    std::optional<fgsim::RecordedRun> flow;  // the run's record for --coverage and --profile
    // Every front end's status passes through here on its way out. `flow` is captured by reference
    // because it is filled only further down; it holds a record exactly when coverage or profile
    // was asked for, which is why it can be dereferenced under those two tests.
    const auto ended = [&](int status) {
      if (coverage) flow->writeCoverage(*coverage);
      if (profile) flow->writeProfile(*profile);
      if (snapshotOut) fgsim::writeSnapshotFile(*snapshotOut, machine.snapshot());
      return status;
    };
    if (trace) {
      try {
        machine.startTrace(*trace, traceSignals);
      } catch (const std::invalid_argument& e) {
        // Caught here because std::invalid_argument is not a std::runtime_error: left to the
        // handlers at the end, a bad signal list would be reported as an internal error.
        return usage(e.what());
      }
    }
    // `flow` is declared after `machine` and so is destroyed before it.
    if (coverage || profile) flow.emplace(machine, *elf).start();
    fgsim::RealtimeOptions realtime;
    realtime.pty = pty;
    realtime.ptyLink = ptyLink;
    if (scale) realtime.scale = *scale;
    realtime.record = record;
    // For example "fgen.elf --snapshot-in a.fgs": the image together with the saved board the run
    // began from.
    realtime.recordOrigin = *elf + (snapshotIn ? " --snapshot-in " + *snapshotIn : "");
    if (gdbPort) {
      gdbOptions.port = *gdbPort;
      // The pointer stays valid for the whole run, as `flow` lives until the end of this try
      // block.
      gdbOptions.record = flow ? &*flow : nullptr;
      realtime.gdb = gdbOptions;
    }
    // With a script as well, the debugger's session comes first and the code falls through to the
    // script only when that session ended with kExitOk. Without one, the session's status is the
    // program's.
    if (headless && gdbPort) {
      realtime.window = false;
      realtime.headless = true;
      const int status = fgsim::runRealtime(machine, realtime);
      // The script runs without the debugger's hooks, once its session ended.
      if (!script || status != fgsim::kExitOk) return ended(status);
      // Interrupted before its script ran: the shell's status for the signal, as a script's own run gives.
      if (fgsim::endingSignal() != 0) return ended(128 + fgsim::endingSignal());
    }
    if (headless) {
      fgsim::ScriptRunner runner(machine, std::cout, std::cerr);
      if (flow) runner.useRecord(*flow);
      // `script` is set here: a headless run without one needs --gdb, and that case has returned
      // above.
      return ended(*script == "-" ? runner.run(std::cin, "<stdin>") : runner.run(scriptFile, *script));
    }
    // One of the three variables is enough. Without a display the run goes on only if --uart pty
    // gives it a console.
    realtime.window = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
    if (!realtime.window && !pty)
      return cannotStart("no display for the window (DISPLAY is not set): use --uart pty or --headless");
    if (!realtime.window && scale)
      std::fprintf(stderr, "fgsim: no display: --scale ignored, console on the pty only\n");
    return ended(fgsim::runRealtime(machine, realtime));
  } catch (const fgsim::InternalError& e) {
    // This handler stands first, so an InternalError keeps its own exit code even if it derives
    // from one of the standard classes caught below.
    std::fprintf(stderr, "fgsim: internal error: %s\n", e.what());
    return fgsim::kExitInternal;
  } catch (const std::runtime_error& e) {
    // Failures of the surroundings, such as the one GdbFrontend's constructor throws when it
    // cannot listen on its port.
    return cannotStart(e.what());
  } catch (const std::exception& e) {
    // Whatever standard exception is left, std::bad_alloc or a std::logic_error for instance,
    // counts as fgsim's own failure.
    std::fprintf(stderr, "fgsim: internal error: %s\n", e.what());
    return fgsim::kExitInternal;
  }
}

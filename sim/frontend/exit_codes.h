// fgsim's exit codes, for every front end: --help and the README's and
// docs/fgsim.md's tables list kExitCodes (a test holds the documents to it).
// A program that ends through semihosting's SYS_EXIT exits with its own
// status instead (0..255, as under QEMU), which may be any of these numbers.
#pragma once

#include <string_view>

namespace fgsim {

constexpr int kExitOk = 0;               // ran to the end
constexpr int kExitCannotStart = 1;      // the image or script cannot be loaded or opened, no display, ...
constexpr int kExitBadScript = 2;        // a bad script line or command-line option
constexpr int kExitFault = 3;            // the firmware faulted
constexpr int kExitInternal = 4;         // fgsim's own consistency failure
constexpr int kExitExpectMissed = 5;     // `expect`: the text did not arrive in time
constexpr int kExitExpectNotSeen = 6;    // `expect-not`: the text arrived
constexpr int kExitAssertFailed = 7;     // `assert`: the comparison does not hold
constexpr int kExitUntilNotReached = 8;  // `until`: the function was not entered in time

struct ExitCodeMeaning {
  int code;
  std::string_view meaning;  // one line, for --help
};

inline constexpr ExitCodeMeaning kExitCodes[] = {
    {kExitOk,
     "ran (the script to its end, the window closed, the debugger session over, Ctrl-C or SIGTERM but in "
     "a script's run, which ends with the shell's 130 or 143)"},
    {kExitCannotStart,
     "cannot start: the image cannot be loaded, a script or image cannot be opened, no display"},
    {kExitBadScript, "a bad option or script line (FILE:LINE: why)"},
    {kExitFault, "the firmware faulted (the report on standard error)"},
    {kExitInternal, "internal error of fgsim, never the firmware's fault"},
    {kExitExpectMissed, "expect: the text was not received within its time (FILE:LINE: why)"},
    {kExitExpectNotSeen, "expect-not: the text was received (FILE:LINE: why)"},
    {kExitAssertFailed, "assert: the comparison does not hold (FILE:LINE: why)"},
    {kExitUntilNotReached, "until: the function was not entered within its time (FILE:LINE: why)"},
};

}  // namespace fgsim

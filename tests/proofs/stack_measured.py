#!/usr/bin/env python3
"""Measured stack use: drives the image on fgsim through every screen with serial input at full line
rate while a finger is down and moving and the plot redraws, then checks fgsim's stack_peak against the
stack size and against the static bound (a measured peak above a sound bound means the analysis missed
a path).

usage: stack_measured.py FGSIM ELF [--limit BYTES] [--static-bound-from STACK_CHECK CI_DIR | --static-bound N]
                         [--only-run MS]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# (command, expected screen code after it, or None). Button centres from the screens' layouts.
HOME, FREQ_AMP_CH1, FREQ_AMP_CH2, WAVE_CH1, WAVE_CH2 = "a", "b", "c", "d", "e"
LINES = ['"1F5\\r"', '"2A1.5\\r"', '"1f 7.25\\r"', '"2a 0.5\\r"', '"1A3\\r"', '"2F9.9\\r"', '"xyz\\r"']


def typing_with_finger(x, y, dx, dy):
    """Finger down, moved between lines typed back to back, then lifted."""
    steps = [f"down {x} {y}"]
    for i, line in enumerate(LINES):
        steps += [f"type {line}", f"move {x + dx * (i + 1)} {y + dy * (i + 1)}"]
    return steps + ["up", "run 100"]


def script():
    steps = [("run 2500", HOME)]
    for x, y in ((55, 88), (155, 88), (255, 88), (55, 168), (155, 168), (255, 168)):
        steps += [(f"touch {x} {y}", None), ('type "1F2\\r"', None), ("run 100", None)]
    steps += [(s, None) for s in typing_with_finger(100, 150, 3, 2)]
    steps += [("touch 275 217", None), ("run 200", FREQ_AMP_CH1)]
    for code, next_xy in ((FREQ_AMP_CH1, (275, 216)), (FREQ_AMP_CH2, (280, 216))):
        for x, y in ((192, 42), (272, 42), (192, 84), (272, 84),
                     (192, 126), (272, 126), (192, 168), (272, 168)):
            steps += [(f"touch {x} {y} 60", None), ('type "2A1\\r"', None), ("run 100", None)]
        steps.append((f"touch {next_xy[0]} {next_xy[1]}", None))
        steps.append(("run 200", {FREQ_AMP_CH1: FREQ_AMP_CH2, FREQ_AMP_CH2: WAVE_CH1}[code]))
    for code, zoom_in, zoom_out, leave in ((WAVE_CH1, (25, 80), (293, 80), (280, 216)),
                                           (WAVE_CH2, (25, 80), (293, 80), (120, 216))):
        steps += [(s, None) for s in typing_with_finger(120, 100, 4, 3)]
        steps += [("run 1500", code), (f"touch {zoom_in[0]} {zoom_in[1]}", None), ("run 1500", None),
                  (f"touch {zoom_out[0]} {zoom_out[1]}", None), ("run 100", None)]
        steps += [(s, None) for s in typing_with_finger(200, 60, -5, 4)]
        steps += [("run 1500", None), (f"touch {leave[0]} {leave[1]}", None),
                  ("run 800", WAVE_CH2 if code == WAVE_CH1 else HOME)]
    # END draws the splash image from inside the button callback (the deepest thread path), with
    # lines arriving meanwhile; afterwards the widget tree is empty, so NEXT no longer leaves home.
    steps += [("down 45 217", None), ("run 20", None), ('type "1F3\\r2A2\\r"', None), ("up", None),
              ("run 300", None), ("touch 275 217", None), ("run 200", HOME)]
    return steps


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("fgsim")
    parser.add_argument("elf")
    parser.add_argument("--limit", type=int, default=512)
    parser.add_argument("--static-bound-from", nargs=2, metavar=("STACK_CHECK", "CI_DIR"),
                        help="compute the static bound with stack_check.py; a peak above it fails")
    parser.add_argument("--static-bound", type=int, metavar="BYTES", help="a static bound given directly")
    parser.add_argument("--only-run", type=float, metavar="MS",
                        help="no drive: run the image MS milliseconds and check the peak alone (test images)")
    args = parser.parse_args()

    steps = [(f"run {args.only_run}", None)] if args.only_run else script()
    lines = []
    for command, expected in steps:
        lines.append(command)
        if expected is not None:
            lines.append("peek screenChar char")
    lines.append("stats")
    with tempfile.NamedTemporaryFile("w", suffix=".fgs", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        result = subprocess.run([args.fgsim, args.elf, "--headless", "--script", path],
                                capture_output=True, text=True, timeout=600)
    finally:
        os.unlink(path)
    problems = []
    if result.returncode != 0:
        problems.append(f"fgsim exit {result.returncode}: {result.stderr.strip()[-2000:]}")
    seen = re.findall(r'^peek screenChar "(.)"', result.stdout, re.M)
    wanted = [e for _, e in steps if e is not None]
    if seen != wanted:
        problems.append(f"screens visited {seen}, expected {wanted}: the drive did not reach every screen")
    stats = re.findall(r"^stats (.*)$", result.stdout, re.M)
    values = dict(kv.split("=", 1) for kv in stats[-1].split()) if stats else {}
    peak = int(values.get("stack_peak", -1))
    for key in () if args.only_run else ("irq_UART0_Handler", "irq_TouchScreenIntHandler"):
        if int(values.get(key, 0)) == 0:
            problems.append(f"{key} never entered: the stress did not exercise that handler")
    if values.get("faults", "0") != "0":
        problems.append(f"firmware faults: {values.get('faults')}")
    bound, static = "", args.static_bound
    if args.static_bound is not None:
        bound = f"; static bound {static} bytes"
    elif args.static_bound_from:
        check = subprocess.run(["python3", args.static_bound_from[0], args.elf, args.static_bound_from[1]],
                               capture_output=True, text=True)
        m = re.search(r"worst case (\d+) of", check.stdout)
        static = int(m.group(1)) if m else None
        bound = f"; static bound {static} bytes" if m else "; static bound not computed"
        if check.returncode != 0:
            bound += " (the static check fails: see its own test)"
    print(f"stack_measured: stack_peak {peak} of {args.limit} bytes{bound}; "
          f"{values.get('irq_UART0_Handler', 0)} UART and {values.get('irq_TouchScreenIntHandler', 0)} touch "
          f"interrupts, {values.get('spi_words', 0)} LCD words, screens {''.join(seen)}")
    if peak < 0:
        problems.append("fgsim printed no stack_peak")
    elif peak > args.limit:
        problems.append(f"stack_peak {peak} exceeds the {args.limit}-byte stack")
    if static is not None and peak > static:
        problems.append(f"stack_peak {peak} exceeds the static bound {static}: "
                        "the static analysis missed a path")
    for p in problems:
        print(f"stack_measured: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a check and asserts its verdict: `expect.py pass|fail [--shows REGEX]... -- COMMAND...`.

A check that fails must fail as a verdict (exit 1, no Python traceback), not crash; every REGEX must
match the combined output, so a seeded fault is caught for the reason the test names.
"""
import argparse
import re
import subprocess
import sys


def main():
    if "--" not in sys.argv:
        sys.exit(f"{sys.argv[0]}: usage: expect.py pass|fail [--shows REGEX]... -- COMMAND...")
    split = sys.argv.index("--")
    command = sys.argv[split + 1 :]
    parser = argparse.ArgumentParser()
    parser.add_argument("verdict", choices=("pass", "fail"))
    parser.add_argument("--shows", action="append", default=[], help="regex the output must match")
    args = parser.parse_args(sys.argv[1:split])
    result = subprocess.run(command, capture_output=True, text=True)
    output = result.stdout + result.stderr
    print(output)
    errors = []
    wanted = 0 if args.verdict == "pass" else 1
    if result.returncode != wanted or "Traceback" in output:
        errors.append(f"exit {result.returncode}, expected {wanted} ({args.verdict})")
    errors += [f"output does not match /{r}/" for r in args.shows if not re.search(r, output)]
    for e in errors:
        print(f"expect: {' '.join(command)}: {e}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

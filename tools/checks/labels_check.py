#!/usr/bin/env python3
"""Checks that every test of a build carries the label of its area.

Usage: labels_check.py (--build-dir DIR | --tests-json FILE) AREA...

Reads the tests as CTest lists them (`ctest --show-only=json-v1` in DIR, or the
same listing saved in FILE) and names each test that has none of the AREA
labels, with the labels it has. Exits 1 when there is one, 2 when it cannot
list the tests.
"""
import argparse
import json
import subprocess
import sys


def fail(message):
    print(f"labels_check.py: {message}", file=sys.stderr)
    sys.exit(2)


def listing(args):
    if args.tests_json:
        try:
            with open(args.tests_json, encoding="utf-8") as saved:
                return saved.read()
        except OSError as err:
            fail(f"cannot read {args.tests_json}: {err}")
    try:
        return subprocess.run(["ctest", "--show-only=json-v1", "--test-dir", args.build_dir], check=True,
                              capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as err:
        fail(f"cannot list the tests of {args.build_dir} with ctest: {err}")


def labels(test):
    for entry in test.get("properties", []):
        if entry["name"] == "LABELS":
            return entry["value"]
    return []


def main():
    parser = argparse.ArgumentParser()
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--build-dir")
    source.add_argument("--tests-json")
    parser.add_argument("areas", nargs="+")
    args = parser.parse_args()
    try:
        tests = json.loads(listing(args))["tests"]
    except (ValueError, KeyError) as err:
        fail(f"unexpected test listing: {err}")

    unlabelled = [test for test in tests if not set(labels(test)) & set(args.areas)]
    for test in unlabelled:
        print(f"labels_check.py: {test['name']} carries no area label (its labels: "
              f"{', '.join(labels(test)) or 'none'})", file=sys.stderr)
    if unlabelled:
        print("labels_check.py: a test takes its area's label from its folder, tests/<area>/ or "
              "tests/<area>/board/; a test with its own WORKING_DIRECTORY loses it", file=sys.stderr)
        sys.exit(1)
    print(f"labels_check.py: every test carries one of: {', '.join(args.areas)}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks that every test of a build carries the label of its area, and that no area
or test folder is empty.

Usage: labels_check.py (--build-dir DIR | --tests-json FILE) [--folder BINARY_DIR]... AREA...

Reads the tests as CTest lists them (`ctest --show-only=json-v1` in DIR, or the
same listing saved in FILE) and names each test that has none of the AREA
labels, with the labels it has; each AREA that no test carries; and each
--folder (a test folder's build directory, where its tests run) that holds no
test, so that an area or a board folder whose tests stopped being defined
fails instead of vanishing. Exits 1 when there is one, 2 when it cannot list
the tests.
"""
import argparse
import json
import os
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


def working_directory(test):
    for entry in test.get("properties", []):
        if entry["name"] == "WORKING_DIRECTORY":
            return os.path.normpath(entry["value"])
    return None


def main():
    parser = argparse.ArgumentParser()
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--build-dir")
    source.add_argument("--tests-json")
    parser.add_argument("--folder", action="append", default=[], dest="folders")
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
    carried = {label for test in tests for label in labels(test)}
    empty_areas = [area for area in args.areas if area not in carried]
    for area in empty_areas:
        print(f"labels_check.py: the area {area} has no test", file=sys.stderr)
    used = {working_directory(test) for test in tests}
    empty_folders = [folder for folder in args.folders if os.path.normpath(folder) not in used]
    for folder in empty_folders:
        print(f"labels_check.py: the test folder built in {folder} defines no test", file=sys.stderr)
    if unlabelled or empty_areas or empty_folders:
        sys.exit(1)
    print(f"labels_check.py: every test carries one of: {', '.join(args.areas)}; each has a test, and each "
          f"of the {len(args.folders)} test folders")


if __name__ == "__main__":
    main()

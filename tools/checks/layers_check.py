#!/usr/bin/env python3
"""Checks that no include runs up the layers of the firmware and of fgsim.

Usage: layers_check.py --root DIR

Each tree is a stack of ranks, lowest first (TREES below); a rank holds one or more layers, a layer
names folders or files. A source may include its own layer and the layers of lower ranks, never a
higher rank and never another layer of its own rank (peers stay apart). Every quoted include is
resolved (the including file's folder, then the tree's include roots) and every source must belong
to exactly one layer, so a new folder or an include the check cannot place fails instead of passing
unseen. Exits 1 naming each include that runs up, each unresolved include and each source outside the layers; 2 when it cannot read the tree.
"""
import argparse
import dataclasses
import fnmatch
import pathlib
import re
import sys

SUFFIXES = (".c", ".cpp", ".h", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


@dataclasses.dataclass(frozen=True)
class Layer:
    name: str
    members: tuple  # folders (every source below) or file patterns, relative to the repository


@dataclasses.dataclass(frozen=True)
class Tree:
    name: str
    include_roots: tuple
    ranks: tuple  # lowest first; each a tuple of peer layers


TREES = (
    Tree(
        name="fgsim",
        include_roots=("sim",),
        ranks=(
            # The shared base of models and CPU side, and the gdb server on its narrow debug-target
            # interface (host sockets only): peers, neither includes the other.
            (Layer("base", ("sim/base",)), Layer("debug", ("sim/debug",))),
            (Layer("soc", ("sim/soc",)),),
            (Layer("board", ("sim/board",)),),
            (Layer("core", ("sim/core",)),),
            # The instruments on the run: coverage and the cycle profile, over the image's DWARF.
            (Layer("instruments", ("sim/instruments",)),),
            (Layer("frontend", ("sim/frontend",)),),
            (Layer("bench", ("sim/bench",)),),
        ),
    ),
    Tree(
        name="firmware",
        include_roots=("firmware", "lib/driverlib/include", "lib/grlib/include", "lib/ring/include"),
        ranks=(
            # The fixed-capacity ring the queues are built on.
            (Layer("ring", ("lib/ring",)),),
            # Our stand-ins for the vendor's libraries: the driver layer and the graphics library
            # know nothing of each other.
            (Layer("driverlib", ("lib/driverlib",)), Layer("grlib", ("lib/grlib",))),
            # The board's wiring: pins, peripheral ids, priorities.
            (Layer("board", ("firmware/board",)),),
            # The drivers: LCD and touch, and the UART0 driver with the console port it implements.
            (Layer("drivers", ("firmware/lcd_tools", "firmware/myUart/myUart.*",
                               "firmware/myUart/console_port.h", "firmware/myUart/transmit_queue.h")),),
            # The shared screen layer, lower half: the channel settings with their limits, the
            # waveform tables, the screen helpers, the system's start (the console uses it too).
            (Layer("settings", ("firmware/InitializeFunctions",)),),
            # The shared screen layer, upper half: the screens' common parts.
            (Layer("screen parts", ("firmware/screens",)),),
            # The screens (they include each other to switch) and, apart from them, the console's
            # line logic.
            (Layer("screens", ("firmware/homeScreen", "firmware/FreqAmpSelCh1", "firmware/FreqAmpSelCh2",
                               "firmware/DisplayWaveformCh1", "firmware/DisplayWaveformCh2", "firmware/logo")),
             Layer("console", ("firmware/myUart/commandLine.*", "firmware/myUart/textToFloat.*",
                               "firmware/myUart/console_globals.h"))),
            # The main loop and the start-up code.
            (Layer("main", ("firmware/grDispMain", "firmware/startup")),),
        ),
    ),
)


def fail(message):
    print(f"layers_check.py: {message}", file=sys.stderr)
    sys.exit(2)


def member_of(layer, relative):
    for member in layer.members:
        if relative == member or relative.startswith(member + "/") or fnmatch.fnmatchcase(relative, member):
            return True
    return False


def place(tree, relative):
    """(rank index, layer) of a source, or None when no layer holds it or more than one does."""
    found = [(index, layer) for index, rank in enumerate(tree.ranks) for layer in rank if member_of(layer, relative)]
    return found[0] if len(found) == 1 else None


def sources(root, tree):
    folders = sorted({member.split("/")[0] for rank in tree.ranks for layer in rank for member in layer.members})
    for folder in folders:
        if not (root / folder).is_dir():
            fail(f"{root / folder}: no such folder")
        for path in sorted((root / folder).rglob("*")):
            if path.is_file() and path.suffix in SUFFIXES:
                yield path


def resolve(root, tree, including, name):
    for base in (including.parent, *(root / folder for folder in tree.include_roots)):
        candidate = base / name
        if candidate.is_file():
            return candidate.resolve().relative_to(root.resolve()).as_posix()
    return None


def check_tree(root, tree):
    problems = []
    for path in sources(root, tree):
        relative = path.relative_to(root).as_posix()
        placed = place(tree, relative)
        if placed is None:
            problems.append(f"{relative}: in no layer of {tree.name} (or in several): add its folder to "
                            "TREES in tools/checks/layers_check.py")
            continue
        rank, layer = placed
        try:
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        except OSError as err:
            fail(f"cannot read {path}: {err}")
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(root, tree, path, match.group(1))
            if target is None:
                problems.append(f'{relative}:{number}: #include "{match.group(1)}" found neither beside it '
                                f"nor under {', '.join(tree.include_roots)}")
                continue
            target_place = place(tree, target)
            if target_place is None:
                problems.append(f'{relative}:{number}: #include "{match.group(1)}" is {target}, in no layer '
                                f"of {tree.name}")
                continue
            target_rank, target_layer = target_place
            if target_layer == layer or target_rank < rank:
                continue
            where = "above" if target_rank > rank else "beside"
            problems.append(f'{relative}:{number}: #include "{match.group(1)}" runs from {layer.name} to '
                            f"{target_layer.name}, {where} it")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, type=pathlib.Path, help="the repository")
    args = parser.parse_args()
    problems = [problem for tree in TREES for problem in check_tree(args.root, tree)]
    for problem in problems:
        print(f"layers_check.py: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    for tree in TREES:
        picture = " < ".join(", ".join(layer.name for layer in rank) for rank in tree.ranks)
        print(f"layers_check.py: {tree.name}: {picture}")


if __name__ == "__main__":
    main()

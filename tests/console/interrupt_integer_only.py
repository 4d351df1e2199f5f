"""Checks that the UART0 interrupt handler and everything it calls use no
floating-point instruction (exception entry does not save the FP registers).

Usage: interrupt_integer_only.py <fgen.elf>

Walks the direct calls and tail branches from UART0_Handler in the image's
disassembly; an indirect call in that tree fails too, since it cannot be
followed. As a control, the same walk from processString (main loop, which
compares floats) must find FP instructions, so a broken walk cannot pass.
"""
import re
import subprocess
import sys

FUNCTION = re.compile(r"^([0-9a-f]+) <([^>]+)>:$")
TARGET = re.compile(r"^[0-9a-f]+ <([^>+]+)>")


def disassemble(elf):
    try:
        text = subprocess.run(["arm-none-eabi-objdump", "-d", "-C", "--no-show-raw-insn", elf], check=True,
                              capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        sys.exit(f"{elf}: arm-none-eabi-objdump failed: {error}")
    functions = {}
    current = None
    for line in text.splitlines():
        match = FUNCTION.match(line)
        if match:
            current = functions.setdefault(match.group(2), [])
            continue
        parts = line.split("\t")
        if current is not None and len(parts) >= 2 and parts[0].strip().endswith(":"):
            mnemonic = parts[1].strip()
            operands = parts[2].strip() if len(parts) > 2 else ""
            current.append((parts[0].strip()[:-1], mnemonic, operands))
    return functions


def walk(functions, root):
    """Returns (functions visited, problems) for the call tree under root."""
    if root not in functions:
        sys.exit(f"no function {root} in the image")
    problems = []
    seen = set()
    todo = [root]
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for address, mnemonic, operands in functions.get(name, []):
            base = mnemonic.split(".")[0]
            if base.startswith("v"):
                problems.append(f"{name} at {address}: {mnemonic} {operands}")
            if base in ("bl", "b", "bx", "blx"):
                target = TARGET.match(operands)
                if target and target.group(1) != name and not target.group(1).startswith(name + "+"):
                    todo.append(target.group(1))
                elif base == "blx" or (base == "bx" and operands != "lr"):
                    problems.append(f"{name} at {address}: indirect {mnemonic} {operands}")
    return seen, problems


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    functions = disassemble(argv[1])
    seen, problems = walk(functions, "UART0_Handler")
    if problems:
        print("floating point or unfollowable calls under UART0_Handler:")
        print("\n".join(problems))
        return 1
    _, control = walk(functions, "processString(char*)")
    if not any(" v" in p or ": v" in p for p in control):
        print("control failed: the walk found no FP instruction under processString")
        return 1
    print(f"UART0_Handler call tree integer only: {', '.join(sorted(seen))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Prints the image's flash and RAM use and fails when it does not fit the chip."""
import subprocess
import sys

FLASH_BYTES = 256 * 1024
RAM_BYTES = 32 * 1024


def section_sizes(elf):
    command = ["arm-none-eabi-size", "-A", elf]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"'{' '.join(command)}' failed: {result.stderr.strip()}")
    out = result.stdout
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].startswith("."):
            sizes[parts[0]] = int(parts[1])
    return sizes


def main():
    if len(sys.argv) != 2:
        print("usage: image_report.py <fgen.elf>", file=sys.stderr)
        return 2
    elf = sys.argv[1]
    try:
        s = section_sizes(elf)
    except (OSError, RuntimeError) as e:
        print(f"image_report: {e}", file=sys.stderr)
        return 1
    text = s.get(".text", 0) + s.get(".ARM.exidx", 0) + s.get(".init_array", 0)
    data = s.get(".data", 0)
    bss = s.get(".bss", 0)
    flash = text + data
    ram = data + bss
    print(f"fgen.elf: flash {flash} B of {FLASH_BYTES} ({100 * flash / FLASH_BYTES:.1f} %), "
          f"RAM {ram} B of {RAM_BYTES} ({100 * ram / RAM_BYTES:.1f} %): "
          f"text {text}, data {data}, bss {bss}, heap {RAM_BYTES - ram} B free above 'end'")
    if flash > FLASH_BYTES or ram > RAM_BYTES:
        print("fgen.elf: does not fit the TM4C123GH6PM", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the firmware image's start-up layout; prints each fault and exits 1 if any.

  image_checks.py build/fgen.elf

- g_pfnVectors: 155 words at flash address 0; slot 0 just past pui32Stack, slots 1-3
  ResetISR/NmiSR/FaultISR, 21 UART0_Handler, 33 TouchScreenIntHandler, the
  reserved slots 0, every other handler slot IntDefaultHandler, all with the Thumb bit;
- pui32Stack: 512 bytes of zero-initialised data in SRAM;
- no constructor sections (.init_array, .preinit_array, .ctors) with content;
- the ELF entry point is ResetISR;
- SysCtlDelay is exactly `subs r0, #1` / `bne` back / `bx lr` (the virtual board
  recognises the loop by its symbol and fast-forwards it on that assumption).
"""
import struct
import sys
from dataclasses import dataclass, field

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from elfgraph import SHT_NOBITS, Elf, ProofError

VECTOR_WORDS = 155
STACK_BYTES = 512
FLASH = range(0x00000000, 0x00040000)
SRAM = range(0x20000000, 0x20008000)

# Processor slots that hold 0, and the device interrupts the chip reserves.
RESERVED_SLOTS = {7, 8, 9, 10, 13}
RESERVED_IRQS = ({41, 42, 52, 53, 107, 108, 114, 115} | set(range(64, 68)) | set(range(72, 92)))
# Slot -> handler symbol for the slots that do not hold IntDefaultHandler.
NAMED_SLOTS = {1: "ResetISR", 2: "NmiSR", 3: "FaultISR", 21: "UART0_Handler", 33: "TouchScreenIntHandler"}
CONSTRUCTOR_SECTIONS = (".init_array", ".preinit_array", ".ctors")
# subs r0, #1 (0x3801); bne.n back to it (0xd1fd); bx lr (0x4770).
DELAY_LOOP = bytes.fromhex("0138fdd17047")


class ImageError(Exception):
    pass


# The checks' own view, which their self-tests alter to seed faults.
@dataclass
class Section:
    name: str
    kind: int
    flags: int
    address: int
    offset: int
    size: int


@dataclass
class Symbol:
    value: int
    size: int
    section: str


@dataclass
class Image:
    entry: int
    sections: dict = field(default_factory=dict)
    symbols: dict = field(default_factory=dict)
    vectors: list = field(default_factory=list)
    delay_loop: bytes = b""


def load_image(path):
    try:
        elf = Elf(path)
    except ProofError as e:
        raise ImageError(str(e)) from e
    image = Image(entry=elf.entry)
    for s in elf.sections:
        image.sections[s.name] = Section(s.name, s.type, s.flags, s.addr, s.offset, s.size)
    for sym in elf.symbols:
        if sym.name and 0 < sym.shndx < len(elf.sections):
            image.symbols[sym.name] = Symbol(sym.value, sym.size, elf.sections[sym.shndx].name)

    table = image.symbols.get("g_pfnVectors")
    if table is not None:
        words = elf.loaded_bytes(table.value, VECTOR_WORDS * 4)
        image.vectors = list(struct.unpack_from(f"<{len(words) // 4}I", words))
    delay = image.symbols.get("SysCtlDelay")
    if delay is not None:
        image.delay_loop = elf.loaded_bytes(delay.value & ~1, len(DELAY_LOOP))
    return image


def expected_slot(slot):
    """Symbol name a handler slot must hold, or None for a slot that holds 0."""
    if slot in RESERVED_SLOTS or (slot >= 16 and slot - 16 in RESERVED_IRQS):
        return None
    return NAMED_SLOTS.get(slot, "IntDefaultHandler")


def check(image):
    problems = []
    table = image.symbols.get("g_pfnVectors")
    if table is None:
        return ["no symbol g_pfnVectors"]
    if table.value != 0:
        problems.append(f"g_pfnVectors is at 0x{table.value:08x}, not at flash address 0")
    if table.size != VECTOR_WORDS * 4:
        problems.append(f"g_pfnVectors is {table.size} bytes, not {VECTOR_WORDS} words")
    if len(image.vectors) != VECTOR_WORDS:
        problems.append(f"only {len(image.vectors)} vector words are in the flash image")

    stack = image.symbols.get("pui32Stack")
    if stack is None:
        problems.append("no symbol pui32Stack")
    else:
        holder = image.sections.get(stack.section)
        if stack.size != STACK_BYTES:
            problems.append(f"pui32Stack is {stack.size} bytes, not {STACK_BYTES}")
        if holder is None or holder.kind != SHT_NOBITS or stack.section != ".bss":
            problems.append(f"pui32Stack is in {stack.section}, not in the zero-initialised .bss")
        if stack.value not in SRAM or stack.value + stack.size - 1 not in SRAM:
            problems.append(f"pui32Stack at 0x{stack.value:08x} is not in SRAM")
        if image.vectors and image.vectors[0] != stack.value + stack.size:
            problems.append(f"slot 0 holds 0x{image.vectors[0]:08x}, not the end of pui32Stack "
                            f"0x{stack.value + stack.size:08x}")

    for slot, word in enumerate(image.vectors[1:], start=1):
        name = expected_slot(slot)
        if name is None:
            if word != 0:
                problems.append(f"slot {slot} is reserved but holds 0x{word:08x}")
            continue
        handler = image.symbols.get(name)
        if handler is None:
            problems.append(f"slot {slot}: no symbol {name}")
        elif word != handler.value or word & 1 == 0 or word not in FLASH:
            problems.append(f"slot {slot} holds 0x{word:08x}, not {name} with the Thumb bit "
                            f"(0x{handler.value | 1:08x})")

    reset = image.symbols.get("ResetISR")
    if reset is not None and image.entry != reset.value:
        problems.append(f"entry point 0x{image.entry:08x} is not ResetISR")

    delay = image.symbols.get("SysCtlDelay")
    if delay is None:
        problems.append("no symbol SysCtlDelay")
    elif image.delay_loop != DELAY_LOOP or delay.size != len(DELAY_LOOP):
        problems.append(f"SysCtlDelay is {image.delay_loop.hex()} ({delay.size} bytes), not the three-instruction "
                        f"loop {DELAY_LOOP.hex()}")

    for section in image.sections.values():
        if section.name.startswith(CONSTRUCTOR_SECTIONS) and section.size > 0:
            problems.append(f"{section.name} holds {section.size} bytes of static constructors; "
                            "ResetISR runs none: constant-initialise every global")
    return problems


def main(argv):
    if len(argv) != 2:
        print("usage: image_checks.py <fgen.elf>", file=sys.stderr)
        return 2
    try:
        problems = check(load_image(argv[1]))
    except ImageError as e:
        print(f"image_checks: {e}", file=sys.stderr)
        return 1
    for p in problems:
        print(f"image_checks: {argv[1]}: {p}", file=sys.stderr)
    if not problems:
        print(f"image_checks: {argv[1]}: vector table, stack, delay loop and constructor sections as required")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Worst-case depth of the one 512-byte stack, from the compiler's frame sizes and the image's call graph.

The main loop (from ResetISR) can be preempted by UART0_Handler (priority 4), which can be preempted by
TouchScreenIntHandler (priority 0); the touch handler cannot be preempted by anything that works. So the
bound is: deepest thread path + exception frame + deepest UART path + exception frame + deepest touch
path. Fails above the stack size, on recursion and on any call it cannot resolve.

usage: stack_check.py ELF CI_DIR... [--limit BYTES]
"""
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from elfgraph import ProofError, fail_on_proof_error, image_from_command_line
from fp_check import fp_instructions

# Exception entry pushes 8 words (r0-r3, r12, lr, pc, xPSR), plus one word of padding when it realigns
# sp to 8 bytes. With FP context saving on and an FP context active the frame has 26 words.
BASIC_FRAME = 8 * 4 + 4
EXTENDED_FRAME = 26 * 4 + 4

THREAD_ROOT_SLOT = 1  # ResetISR
UART_SLOT = 21  # IRQ 5
TOUCH_SLOT = 33  # IRQ 17


class Depths:
    """Deepest stack use below each function, with the chain that reaches it."""

    def __init__(self, image):
        self.image = image
        self.memo = {}
        self.cycles = []

    def deepest(self, name, path=()):
        if name in path:
            self.cycles.append(path[path.index(name) :] + (name,))
            return 0, (name,)
        if name in self.memo:
            return self.memo[name]
        fn = self.image.functions[name]
        best = (fn.frame, (name,))
        for callee in sorted(fn.calls):
            depth, chain = self.deepest(callee, path + (name,))
            best = max(best, (fn.frame + depth, (name,) + chain))
        for callee in sorted(fn.tail_calls):
            depth, chain = self.deepest(callee, path + (name,))
            best = max(best, (depth, (name + " (tail)",) + chain))
        self.memo[name] = best
        return best

    def reachable(self, root):
        seen, todo = set(), [root]
        while todo:
            name = todo.pop()
            if name not in seen:
                seen.add(name)
                fn = self.image.functions[name]
                todo.extend(fn.calls | fn.tail_calls)
        return seen


def vector_handler(image, slot):
    table = image.elf.symbol("g_pfnVectors")
    base = table.value if table is not None else 0
    addr = image.elf.word(base + 4 * slot)
    fn = image.by_start.get((addr or 0) & ~1)
    if fn is None:
        raise ProofError(f"vector slot {slot} holds 0x{addr or 0:x}, which is no function of the image")
    return fn.name


def fp_before_stacking_off(image, depths, thread_root):
    """Names of functions with FP instructions that can run in thread mode before main calls
    FPUStackingDisable; any such instruction sets the FP context flag, and every later exception taken
    from thread mode then stacks the extended frame. Returns None when main never turns stacking off."""
    main = image.find("main")
    stop = image.find("FPUStackingDisable")
    if main is None or stop is None or stop.name not in main.calls | main.tail_calls:
        return None
    early = set()
    for ins in main.code:
        callee = image.target_of(ins)
        if callee is stop:
            break
        if fp_instructions([ins]):
            early.add("main")
        if callee is not None:
            early |= {n for n in depths.reachable(callee.name) if fp_instructions(image.functions[n].code)}
    if fp_instructions(image.functions[thread_root].code):
        early.add(thread_root)
    return early


def format_chain(image, chain):
    parts = []
    for item in chain:
        name = item.replace(" (tail)", "")
        fn = image.functions[name]
        note = "" if fn.frame_source == "compiler" else ", from disassembly"
        released = " released by a tail call" if item.endswith(" (tail)") else ""
        parts.append(f"{image.pretty[name]} [{fn.frame}{note}{released}]")
    return " > ".join(parts)


@fail_on_proof_error
def main():
    image, args = image_from_command_line(__doc__, [("--limit", {"type": int, "default": 512})])
    depths = Depths(image)
    roots = [vector_handler(image, s) for s in (THREAD_ROOT_SLOT, UART_SLOT, TOUCH_SLOT)]
    results = [depths.deepest(root) for root in roots]

    problems = []
    for cycle in sorted(set(depths.cycles)):
        problems.append("recursion: " + " > ".join(cycle))
    for name in sorted(set().union(*(depths.reachable(r) for r in roots))):
        for reason in image.functions[name].unresolved:
            problems.append(f"{image.pretty[name]}: {reason}")

    early_fp = fp_before_stacking_off(image, depths, roots[0])
    first_frame = BASIC_FRAME if early_fp == set() else EXTENDED_FRAME
    why = ("FP context saving is never turned off" if early_fp is None else
           "FP instructions before FPUStackingDisable in " + ", ".join(sorted(early_fp)) if early_fp else
           "no FP context in thread mode before FPUStackingDisable")
    total = results[0][0] + first_frame + results[1][0] + BASIC_FRAME + results[2][0]

    print(f"stack: worst case {total} of {args.limit} bytes")
    print(f"  thread    {results[0][0]:4}: {format_chain(image, results[0][1])}")
    print(f"  + frame   {first_frame:4}: exception entry from thread mode ({why})")
    print(f"  {roots[1]:<9} {results[1][0]:4}: {format_chain(image, results[1][1])}")
    print(f"  + frame   {BASIC_FRAME:4}: exception entry over the UART handler")
    print(f"  {roots[2]:<9} {results[2][0]:4}: {format_chain(image, results[2][1])}")
    no_su = sorted(n for n in set().union(*(depths.reachable(r) for r in roots))
                   if image.functions[n].frame_source != "compiler")
    if no_su:
        print("  frames from disassembly (no compiler data): " +
              ", ".join(f"{n} {image.functions[n].frame}" for n in no_su))
    if total > args.limit:
        problems.append(f"worst case {total} bytes exceeds the {args.limit}-byte stack")
    for p in problems:
        print(f"stack_check: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

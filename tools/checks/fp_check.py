#!/usr/bin/env python3
"""No floating-point instruction in anything the two working interrupt handlers can reach.

Exception entry saves no FP registers (FPUStackingDisable), so an FP instruction in UART0_Handler,
TouchScreenIntHandler or anything they call (the touch receiver included) would corrupt the
interrupted code's FP state.

usage: fp_check.py ELF CI_DIR... [--handler NAME]... [--control FUNCTION]

--handler limits the check to the named handlers (default: both). --control names a main-loop
function that uses floating point: the same walk from it must find an FP instruction, so a walk that
misses calls or instructions cannot pass.
"""
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from elfgraph import fail_on_proof_error, image_from_command_line

HANDLERS = ("UART0_Handler", "TouchScreenIntHandler")

# VFP/Neon data processing, loads/stores, vpush/vpop, vmrs/vmsr all start with "v"; the raw
# coprocessor forms address the FPU as coprocessor 10 or 11.
COPROCESSOR = re.compile(r"^(mcr|mrc|mcrr|mrrc|ldc|stc|cdp)2?l?(\.w)?$")


def fp_instructions(code):
    return [ins for ins in code if ins.mnemonic.startswith("v") or
            (COPROCESSOR.match(ins.mnemonic) and re.match(r"p1[01]\b", ins.operands))]


def chains_from(image, root):
    """Shortest call chain from root to every function it reaches."""
    chains = {root: (root,)}
    todo = [root]
    while todo:
        name = todo.pop(0)
        fn = image.functions[name]
        for callee in sorted(fn.calls | fn.tail_calls):
            if callee not in chains:
                chains[callee] = chains[name] + (callee,)
                todo.append(callee)
    return chains


def first_fp_instruction(image, chains):
    """(function name, instruction) of the first FP instruction in the functions of chains, or None."""
    for name in sorted(chains):
        bad = fp_instructions(image.functions[name].code)
        if bad:
            return name, bad[0]
    return None


@fail_on_proof_error
def main():
    image, args = image_from_command_line(__doc__, (
        ("--handler", {"action": "append", "choices": HANDLERS, "help": "check only this handler"}),
        ("--control", {"help": "main-loop function whose walk must find an FP instruction"})))
    problems = []
    for handler in args.handler or HANDLERS:
        if handler not in image.functions:
            problems.append(f"{handler}: not in the image")
            continue
        chains = chains_from(image, handler)
        for name in sorted(chains):
            fn = image.functions[name]
            for reason in fn.unresolved:
                problems.append(f"{image.pretty[name]} (reached from {handler}): {reason}")
            bad = fp_instructions(fn.code)
            if bad:
                chain = " > ".join(image.pretty[n] for n in chains[name])
                problems.append(f"FP instruction '{bad[0].mnemonic} {bad[0].operands}' at 0x{bad[0].addr:x} "
                                f"in {image.pretty[name]}, reached by {chain}")
        reached = ", ".join(sorted(image.pretty[n] for n in chains))
        print(f"fp_check: {handler} reaches {len(chains)} functions: {reached}")
    if args.control:
        control = image.find(args.control)
        found = first_fp_instruction(image, chains_from(image, control.name)) if control else None
        if control is None:
            problems.append(f"control {args.control}: not in the image")
        elif found is None:
            problems.append(f"control failed: the walk from {image.pretty[control.name]} found no FP instruction")
        else:
            name, ins = found
            print(f"fp_check: control: the walk from {image.pretty[control.name]} finds "
                  f"'{ins.mnemonic} {ins.operands}' in {image.pretty[name]}")
    for p in problems:
        print(f"fp_check: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""One heap allocation: exactly one call of malloc in the image, made by main, with room for it in the
chip's SRAM above the static data, and no other allocator entry (calloc, realloc, free, _malloc_r,
_sbrk, operator new, strdup, ...) reachable from any vector.

usage: alloc_check.py ELF CI_DIR...
"""
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from elfgraph import fail_on_proof_error, image_from_command_line

SRAM_END = 0x20000000 + 32 * 1024
HEAP_ALIGN = 8

ALLOCATOR_ENTRIES = re.compile(
    r"^(_?(calloc|realloc|reallocf|reallocarray|free|cfree|memalign|aligned_alloc|posix_memalign|valloc|"
    r"pvalloc|sbrk|strdup|strndup|mallinfo)|_(malloc|calloc|realloc|reallocf|free|memalign|valloc|pvalloc|"
    r"sbrk|strdup|strndup|mallinfo)_r|nano_\w+|__cxa_allocate_exception|_Zn[wa]\w*|_Zd[la]\w*)$"
)


@fail_on_proof_error
def main():
    image, _ = image_from_command_line(__doc__)
    problems = []
    malloc = image.find("malloc")
    if malloc is None:
        problems.append("no malloc in the image: main's command buffer is not allocated")
    else:
        sites = [(fn.name, ins.addr) for fn in image.functions.values() for ins in fn.code
                 if image.target_of(ins) is malloc]
        sites += [(fn.name, None) for fn in image.functions.values() if malloc.name in
                  {t for targets in fn.indirect_targets.values() for t in targets}]
        refs = [addr for addr, value in image.elf.loaded_words() if value == malloc.start | 1]
        listed = ", ".join(f"{image.pretty[n]}" + (f" at 0x{a:x}" if a is not None else " (indirect)")
                           for n, a in sites)
        print(f"alloc_check: malloc called from: {listed or 'nowhere'}")
        if len(sites) != 1 or image.pretty[sites[0][0]] != "main":
            problems.append(f"malloc must be called exactly once, by main; calls: {listed or 'none'}")
        for addr in refs:
            problems.append(f"malloc's address is stored at 0x{addr:x}: "
                            "a call through it cannot be ruled out")
        if len(sites) == 1 and sites[0][1] is not None:
            caller = image.functions[sites[0][0]]
            size = image.constant_in_r0([i for i in caller.code if i.addr < sites[0][1]])
            end = next((s for s in image.elf.symbols if s.name == "end"), None)
            if size is None or end is None:
                problems.append("the size of main's allocation or the heap start ('end') is unknown")
            else:
                room = SRAM_END - end.value
                print(f"alloc_check: malloc({size}); heap from 0x{end.value:08x}: "
                      f"{room} bytes up to the end of SRAM")
                if room < -(-size // HEAP_ALIGN) * HEAP_ALIGN:
                    problems.append(f"no room for malloc({size}): "
                                    f"{room} bytes between 'end' and the end of SRAM")

    # Everything reachable from the vectors, not looking inside malloc itself.
    table = image.elf.symbol("g_pfnVectors")
    roots = set()
    for slot in range(1, 155):
        word = image.elf.word(table.value + 4 * slot) if table else None
        fn = image.by_start.get((word or 0) & ~1)
        if fn is not None:
            roots.add(fn.name)
    chains = {r: (r,) for r in roots}
    todo = sorted(roots)
    while todo:
        name = todo.pop(0)
        if malloc is not None and name == malloc.name:
            continue
        fn = image.functions[name]
        for reason in fn.unresolved:
            problems.append(f"{image.pretty[name]}: {reason}")
        for callee in sorted(fn.calls | fn.tail_calls):
            if callee not in chains:
                chains[callee] = chains[name] + (callee,)
                todo.append(callee)
    for name, chain in sorted(chains.items()):
        if ALLOCATOR_ENTRIES.match(image.functions[name].symbol):
            problems.append(f"allocator entry {name} reachable: {' > '.join(image.pretty[n] for n in chain)}")
    present = sorted(n for n, f in image.functions.items()
                     if ALLOCATOR_ENTRIES.match(f.symbol) and n not in chains)
    if present:
        print(f"alloc_check: in the image but unreachable: {', '.join(present)}")
    for p in problems:
        print(f"alloc_check: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

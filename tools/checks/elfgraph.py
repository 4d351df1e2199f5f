"""The firmware image as the proofs see it: functions, their code, their stack frames and the call graph.

Sources, all read from the build:
  - the ELF itself (section contents and the symbol table, parsed here);
  - arm-none-eabi-objdump's disassembly (direct calls, tail calls, indirect branches, FP instructions);
  - the compiler's call-graph files (-fcallgraph-info=su, *.ci): each compiled function's stack bytes
    and the source position of each of its indirect calls;
  - the DWARF type information (arm-none-eabi-readelf --debug-dump=info), to find every record that
    holds a function pointer named at an indirect call site, and the pointer values in the image data.

An indirect call is resolved by the name it calls through: for `psDisplay->pfnFlush(...)` the targets
are the pfnFlush fields of every record in the image data that has such a field; for a plain pointer
variable registered through a setter (g_pfnTSHandler via TouchScreenCallbackSet) the targets are its
initial value and every function passed to the setter. A call through anything else is unresolved.
"""

import argparse
import bisect
import collections
import glob
import os
import re
import struct
import subprocess
import sys

# Pointer variables that the firmware only sets through one registration call, which takes the
# pointer as its first argument.
POINTER_SETTERS = {"g_pfnTSHandler": "TouchScreenCallbackSet"}


class ProofError(Exception):
    """A fact the proofs need could not be established from the build; the message names the culprit."""


def run_tool(args):
    try:
        return subprocess.run(args, check=True, capture_output=True, text=True).stdout
    except FileNotFoundError as err:
        raise ProofError(f"{args[0]}: not found ({err})") from err
    except subprocess.CalledProcessError as err:
        raise ProofError(f"{' '.join(args)}: exit {err.returncode}: {err.stderr.strip()}") from err


Section = collections.namedtuple("Section", "name type addr offset size flags")
Symbol = collections.namedtuple("Symbol", "name value size kind bind shndx")

SHT_NOBITS = 8
SHF_ALLOC = 2
STT_OBJECT, STT_FUNC = 1, 2


class Elf:
    """A 32-bit little-endian ARM ELF: sections, symbols and the initial contents of memory."""

    def __init__(self, path):
        self.path = path
        try:
            with open(path, "rb") as f:
                self.raw = f.read()
        except OSError as err:
            raise ProofError(f"{path}: {err.strerror}") from err
        if self.raw[:4] != b"\x7fELF" or self.raw[4] != 1 or self.raw[5] != 1:
            raise ProofError(f"{path}: not a 32-bit little-endian ELF file")
        (self.entry,) = struct.unpack_from("<I", self.raw, 0x18)
        (shoff,) = struct.unpack_from("<I", self.raw, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", self.raw, 0x2E)
        headers = [struct.unpack_from("<IIIIIIIIII", self.raw, shoff + i * shentsize) for i in range(shnum)]
        strtab_offset = headers[shstrndx][4]
        self.sections = [
            Section(self._cstr(strtab_offset + h[0]), h[1], h[3], h[4], h[5], h[2]) for h in headers
        ]
        self.symbols = self._read_symbols()

    def _cstr(self, offset):
        return self.raw[offset : self.raw.index(b"\0", offset)].decode()

    def _read_symbols(self):
        symtab = next((s for s in self.sections if s.name == ".symtab"), None)
        strtab = next((s for s in self.sections if s.name == ".strtab"), None)
        if symtab is None or strtab is None:
            raise ProofError(f"{self.path}: no symbol table (stripped image?)")
        symbols = []
        for offset in range(symtab.offset, symtab.offset + symtab.size, 16):
            name_at, value, size, info, _, shndx = struct.unpack_from("<IIIBBH", self.raw, offset)
            name = self._cstr(strtab.offset + name_at)
            symbols.append(Symbol(name, value, size, info & 0xF, info >> 4, shndx))
        return symbols

    def symbol(self, name):
        """The address of a global (or the only) symbol of that name, or None."""
        found = [s for s in self.symbols if s.name == name and s.kind in (STT_OBJECT, STT_FUNC)]
        return found[0] if found else None

    def loaded_bytes(self, addr, length):
        """Up to length bytes from addr that the image loads (flash, or .data's initial values), cut at
        the end of the section holding addr; empty when no loaded section holds it."""
        for s in self.sections:
            if s.flags & SHF_ALLOC and s.type != SHT_NOBITS and s.addr <= addr < s.addr + s.size:
                start = s.offset + addr - s.addr
                return self.raw[start : start + min(length, s.addr + s.size - addr)]
        return b""

    def word(self, addr):
        """The 32-bit word the image holds at addr after reset (flash, or .data's initial value)."""
        loaded = self.loaded_bytes(addr, 4)
        if len(loaded) == 4:
            return struct.unpack("<I", loaded)[0]
        for s in self.sections:
            if s.flags & SHF_ALLOC and s.type == SHT_NOBITS and s.addr <= addr < s.addr + s.size:
                return 0
        return None

    def loaded_words(self):
        """(address, value) of every aligned word that the image loads into memory."""
        for s in self.sections:
            if s.flags & SHF_ALLOC and s.type != SHT_NOBITS:
                for addr in range(s.addr + (-s.addr % 4), s.addr + s.size - 3, 4):
                    yield addr, struct.unpack_from("<I", self.raw, s.offset + addr - s.addr)[0]


Instruction = collections.namedtuple("Instruction", "addr mnemonic operands")

# Mnemonics as objdump prints them, with the condition inside an IT block ("bleq", "bxne").
_COND = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"
BRANCH = re.compile(rf"^(b{_COND}|cbz|cbnz)(\.w|\.n)?$")
CALL = re.compile(rf"^bl{_COND}(\.w)?$")
REGISTER_CALL = re.compile(rf"^blx{_COND}$")
REGISTER_BRANCH = re.compile(rf"^bx{_COND}$")
TARGET = re.compile(r"\b([0-9a-f]+) <[^>]+>")
LITERAL = re.compile(r"\[pc, #-?\d+\]\s*@ \(([0-9a-f]+) <")


def register_list_bytes(operands):
    """Bytes pushed by a register list such as {r4, r5, r6, lr} or {r4-r7, lr} or {d8-d9}."""
    match = re.search(r"\{([^}]*)\}", operands)
    if not match:
        return None
    total = 0
    for item in match.group(1).split(","):
        item = item.strip()
        ends = item.split("-")
        size = 8 if item.startswith("d") else 4
        if len(ends) == 2:
            total += size * (int(ends[1][1:]) - int(ends[0][1:]) + 1)
        else:
            total += size
    return total


class Function:
    def __init__(self, name, symbol, start, end):
        self.name = name  # unique in the image: the symbol, plus @address for a second local of that name
        self.symbol = symbol
        self.start = start
        self.end = end
        self.code = []
        self.frame = None  # bytes
        self.frame_source = None  # "compiler" or "disassembly"
        self.calls = set()  # callees whose frame sits above this one's
        self.tail_calls = set()  # callees entered after this frame is released
        self.indirect_sites = []  # source positions "file:line:col" of indirect calls (compiler's view)
        self.indirect_branches = []  # instructions of the image that branch through a register
        self.indirect_targets = {}  # source position -> set of callee names
        self.unresolved = []  # reasons


class Image:
    """The image's functions with their frames and call edges, indirect calls resolved."""

    def __init__(self, elf_path, ci_dirs):
        self.elf = Elf(elf_path)
        self.functions = {}
        self.by_start = {}
        self._load_functions()
        self._load_code()
        self._load_callgraph_info(ci_dirs)
        self._derive_missing_frames()
        self._resolve_indirect_calls()

    # ----- functions and code -----
    def _load_functions(self):
        text_sections = {i for i, s in enumerate(self.elf.sections) if s.flags & 4}  # SHF_EXECINSTR
        funcs = sorted({(s.value & ~1, s.size, s.name) for s in self.elf.symbols
                        if s.kind == STT_FUNC and s.shndx in text_sections})
        starts = sorted({start for start, _, _ in funcs})
        for start, size, name in funcs:
            if start in self.by_start:
                continue  # an alias of a function already listed
            if size == 0:
                later = [a for a in starts if a > start]
                sec = next(s for s in self.elf.sections if s.addr <= start < s.addr + s.size and s.flags & 4)
                size = (later[0] if later else sec.addr + sec.size) - start
            key = name if name not in self.functions else f"{name}@{start:x}"
            fn = Function(key, name, start, start + size)
            self.functions[key] = fn
            self.by_start[start] = fn
        self._sorted_starts = sorted(self.by_start)
        names = sorted(self.functions)
        symbols = [self.functions[n].symbol for n in names]
        plain = run_tool(["arm-none-eabi-c++filt"] + symbols).splitlines() if names else []
        self.pretty = {n: p + n[len(self.functions[n].symbol):] for n, p in zip(names, plain)}

    def find(self, base):
        """The image's function with that unqualified name (C or C++, any parameters), or None."""
        for name, pretty in self.pretty.items():
            if self.functions[name].symbol == base or pretty.split("(")[0] == base:
                return self.functions[name]
        return None

    def function_at(self, addr):
        """The function whose code holds addr, or None."""
        i = bisect.bisect_right(self._sorted_starts, addr) - 1
        if i < 0:
            return None
        fn = self.by_start[self._sorted_starts[i]]
        return fn if addr < fn.end else None

    def _load_code(self):
        out = run_tool(["arm-none-eabi-objdump", "-d", "--no-show-raw-insn", self.elf.path])
        line_re = re.compile(r"^\s*([0-9a-f]+):\t(\S+)\s*(.*)$")
        for line in out.splitlines():
            m = line_re.match(line)
            if not m or m.group(2).startswith("."):
                continue
            addr = int(m.group(1), 16)
            fn = self.function_at(addr)
            if fn is not None:
                fn.code.append(Instruction(addr, m.group(2), m.group(3)))
        for fn in self.functions.values():
            for ins in fn.code:
                self._classify(fn, ins)

    def _classify(self, fn, ins):
        mnem, ops = ins.mnemonic, ins.operands
        target = TARGET.search(ops)
        if (CALL.match(mnem) or REGISTER_CALL.match(mnem)) and target:
            callee = self.function_at(int(target.group(1), 16))
            if callee is None:
                fn.unresolved.append(f"call at 0x{ins.addr:x} to 0x{target.group(1)} outside every function")
            else:
                fn.calls.add(callee.name)
        elif BRANCH.match(mnem) and target:
            dest = int(target.group(1), 16)
            if not fn.start <= dest < fn.end:
                callee = self.function_at(dest)
                if callee is None:
                    fn.unresolved.append(f"branch at 0x{ins.addr:x} to 0x{dest:x} outside every function")
                else:
                    fn.tail_calls.add(callee.name)
        elif (REGISTER_CALL.match(mnem) or (REGISTER_BRANCH.match(mnem) and ops.split()[0] != "lr")
              or writes_pc_indirectly(mnem, ops)):
            fn.indirect_branches.append(ins)

    def target_of(self, ins):
        """The function entered by a direct branch or call (its target is the function's start), or None."""
        if not (CALL.match(ins.mnemonic) or BRANCH.match(ins.mnemonic)):
            return None
        target = TARGET.search(ins.operands)
        return self.by_start.get(int(target.group(1), 16)) if target else None

    def literal(self, ins):
        """The word a pc-relative ldr loads, or None for any other instruction."""
        m = LITERAL.search(ins.operands)
        return self.elf.word(int(m.group(1), 16)) if m else None

    # ----- frames -----
    def _load_callgraph_info(self, ci_dirs):
        node_re = re.compile(r'^node: \{ title: "([^"]+)" label: "[^"]*\\n[^"]*\\n(\d+) bytes \(([^)]*)\)"')
        edge_re = re.compile(r'^edge: \{ sourcename: "([^"]+)" targetname: "__indirect_call" '
                             r'label: "([^"]+)"')
        frames = collections.defaultdict(list)
        sites = collections.defaultdict(set)
        self.site_compiled = {}  # source position -> time its call-graph file was written
        found = (glob.glob(os.path.join(d, "**", "*.ci"), recursive=True) for d in ci_dirs)
        self.ci_files = sorted({f for files in found for f in files})
        if not self.ci_files:
            raise ProofError(f"no *.ci files under {', '.join(ci_dirs)}: "
                             "build the image with -fcallgraph-info=su")
        for path in self.ci_files:
            with open(path, encoding="utf-8", errors="replace") as f:
                title = re.match(r'graph: \{ title: "([^"]+)"', f.readline())
                if title and not os.path.exists(title.group(1)):
                    continue  # left in the build folder by a source file since deleted
                for line in f:
                    m = node_re.match(line)
                    if m:
                        frames[m.group(1).rsplit(":", 1)[-1]].append((int(m.group(2)), m.group(3), path))
                        continue
                    m = edge_re.match(line)
                    if m:
                        sites[m.group(1).rsplit(":", 1)[-1]].add(m.group(2))
                        self.site_compiled[m.group(2)] = os.path.getmtime(path)
        for fn in self.functions.values():
            # Same-named locals of different files share the compiler's entries: the larger frame and
            # every indirect site of either are taken.
            entries = frames.get(fn.symbol)
            if not entries:
                continue
            for _, kind, path in entries:
                if kind == "dynamic":
                    fn.unresolved.append(f"stack use is dynamic (alloca or variable-length array), {path}")
            fn.frame = max(size for size, _, _ in entries)
            fn.frame_source = "compiler"
            fn.indirect_sites = sorted(sites.get(fn.symbol, ()))

    def _derive_missing_frames(self):
        """Functions the compiler did not describe (assembly, libgcc, newlib): the sum of every stack
        decrement in the body. Sound for code that balances its pushes; any other write to sp fails.
        For compiled functions the same sum cross-checks the compiler's figure (inline assembly)."""
        for fn in self.functions.values():
            total = 0
            for ins in fn.code:
                change = stack_decrement(ins)
                if change is None:
                    fn.unresolved.append(f"stack pointer changed in a way the proof cannot bound: "
                                         f"0x{ins.addr:x} {ins.mnemonic} {ins.operands}")
                    change = 0
                total += change
            if fn.frame is not None:
                if total > fn.frame:
                    fn.unresolved.append(f"its code moves sp down by {total} bytes, more than the compiler's "
                                         f"{fn.frame} (inline assembly?)")
                continue
            fn.frame = total
            fn.frame_source = "disassembly"
            # Without the compiler's view a tail branch may leave the frame in place.
            fn.calls |= fn.tail_calls
            fn.tail_calls = set()

    # ----- indirect calls -----
    def _resolve_indirect_calls(self):
        self.dwarf = Dwarf(self.elf)
        for fn in self.functions.values():
            if fn.indirect_branches and not fn.indirect_sites:
                ins = fn.indirect_branches[0]
                fn.unresolved.append(f"indirect branch at 0x{ins.addr:x} ({ins.mnemonic} {ins.operands}) "
                                     "with no call-graph information to resolve it")
            for site in fn.indirect_sites:
                source = site.rsplit(":", 2)[0]
                if os.path.exists(source) and os.path.getmtime(source) > self.site_compiled.get(site, 0):
                    fn.unresolved.append(f"{source} changed after it was compiled: rebuild the image")
                    continue
                name = callee_expression(site)
                targets = (self.pointer_values(name) or self.parameter_targets(name)) if name else set()
                if not targets:
                    what = f"'{name}'" if name else "an expression"
                    fn.unresolved.append(f"indirect call through {what} at {site} "
                                         "has no target in the image data")
                    continue
                fn.indirect_targets[site] = targets
                fn.calls |= targets

    def pointer_values(self, name):
        """Names of the functions a pointer named `name` may hold, read from the image data."""
        addrs = set(self.dwarf.member_values(name))
        var = self.elf.symbol(name)
        if var is not None and var.kind == STT_OBJECT:
            addrs.add(self.elf.word(var.value & ~3))
            setter = self.find(POINTER_SETTERS.get(name, ""))
            if setter is not None:
                addrs |= self.first_arguments_to(setter)
        names = set()
        for addr in addrs:
            if not addr:
                continue
            fn = self.by_start.get(addr & ~1)
            if fn is None:
                raise ProofError(f"pointer '{name}' holds 0x{addr:x}, which is no function of the image")
            names.add(fn.name)
        return names

    def parameter_targets(self, name):
        """For a call through a function parameter: every function whose address the image takes (a
        word in data or a literal pool) and whose type is the parameter's pointer type."""
        wanted = self.dwarf.parameter_signatures(name)
        if not wanted:
            return set()
        vectors = self.elf.symbol("g_pfnVectors")
        table = range(vectors.value, vectors.value + vectors.size) if vectors else range(0)
        taken = {value & ~1 for at, value in self.elf.loaded_words() if value & 1 and at not in table}
        taken &= set(self.by_start)
        return {self.by_start[a].name for a in taken if self.dwarf.function_signature(a) in wanted}

    def first_arguments_to(self, callee):
        """Every constant passed in r0 to a direct call of `callee`, found in the caller's code."""
        values = set()
        for fn in self.functions.values():
            for i, ins in enumerate(fn.code):
                if self.target_of(ins) is not callee:
                    continue
                value = self.constant_in_r0(fn.code[:i])
                if value is None:
                    fn.unresolved.append(f"argument of {callee.name} at 0x{ins.addr:x} "
                                         "is not a constant address")
                else:
                    values.add(value)
        return values

    def constant_in_r0(self, before):
        """The constant the straight-line code before a call leaves in r0 (pc-relative literal or
        movw/movt pair), or None."""
        high = None
        for ins in reversed(before):
            callee = self.target_of(ins) if CALL.match(ins.mnemonic) else None
            if callee is not None and not callee.calls and not any(writes_r0(i) for i in callee.code):
                continue  # a leaf call that keeps r0 (the compiler may rely on that within one file)
            if ins.mnemonic.startswith("b") or ins.mnemonic in ("cbz", "cbnz"):
                return None
            if ins.operands.split(",")[0].strip() != "r0":
                continue
            if high is None and ins.mnemonic.startswith("ldr"):
                return self.literal(ins)
            imm = re.search(r"#(\d+)", ins.operands)
            plain_move = ins.mnemonic in ("movs", "mov", "mov.w", "movw")
            if high is None and plain_move and imm and "," in ins.operands:
                return int(imm.group(1))
            if high is None and ins.mnemonic.startswith("movt") and imm:
                high = int(imm.group(1))
                continue
            if high is not None and ins.mnemonic.startswith("movw") and imm:
                return (high << 16) | int(imm.group(1))
            return None
        return None


def writes_r0(ins):
    """Whether an instruction may change r0 (r0 as destination, or a load of a list holding it)."""
    if ins.mnemonic.startswith(("str", "cmp", "cmn", "tst", "teq", "push", "stm", "b", "cb", "nop", "it")):
        return False
    if ins.mnemonic.startswith(("pop", "ldm")):
        return "r0" in ins.operands
    return ins.operands.split(",")[0].strip() == "r0"


def writes_pc_indirectly(mnem, ops):
    """mov/ldr/add with pc as destination: a computed jump (pops of pc from the stack are returns)."""
    if ops.split(",")[0].strip() != "pc":
        return False
    return mnem.startswith(("mov", "add")) or (mnem.startswith("ldr") and "[sp]" not in ops.replace(" ", ""))


def stack_decrement(ins):
    """Bytes an instruction moves sp down; 0 for instructions that leave it or move it up; None when
    it writes sp in a way that cannot be bounded statically."""
    mnem, ops = ins.mnemonic, ins.operands.replace(" ", "")
    if mnem.startswith("push") or mnem.startswith("vpush"):
        return register_list_bytes(ins.operands)
    if mnem.startswith(("stmdb", "stmfd", "vstmdb")) and ops.startswith("sp!"):
        return register_list_bytes(ins.operands)
    m = re.match(r"^str\w*$", mnem) and re.search(r"\[sp,#-(\d+)\]!", ops)
    if m:
        return int(m.group(1))
    dest = ops.split(",")[0]
    if dest != "sp":
        return 0
    if mnem.startswith("sub"):
        m = re.match(r"^sp,(?:sp,)?#(\d+)", ops)
        return int(m.group(1)) if m else None
    if mnem.startswith("add"):
        return 0 if re.match(r"^sp,(?:sp,)?#\d+", ops) else None
    return None


def callee_expression(site):
    """The name called through at `file:line:col`: `pfnFlush` for `psDisplay->pfnFlush(...)`,
    `g_pfnTSHandler` for `(*g_pfnTSHandler)(...)`; None when the source shows no plain name there.
    The C++ compiler puts the column on the call's open parenthesis, the C compiler on the start of
    the called expression."""
    path, line, col = site.rsplit(":", 2)
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read().splitlines()[int(line) - 1]
    except (OSError, IndexError):
        return None
    at = int(col) - 1
    if path.endswith(".c"):
        head = c_callee(text[at:])
    elif text[at : at + 1] == "(":
        head = text[:at].rstrip()
    else:
        return None
    if head.endswith(")"):
        head = head[: head.rfind(")")].rstrip()
    m = re.search(r"([A-Za-z_]\w*)$", head)
    return m.group(1) if m else None


def c_callee(text):
    """The called expression at the start of a C call: everything before the first open parenthesis
    that follows a name or a closed group (`((T*)p)->pfnF(` gives `((T*)p)->pfnF`)."""
    depth, consumed = 0, False
    for i, ch in enumerate(text):
        if ch == "(":
            if depth == 0 and consumed:
                return text[:i].rstrip()
            depth += 1
        elif ch == ")":
            depth = max(depth - 1, 0)  # the compiler may point inside the called expression
            consumed = consumed or depth == 0
        elif depth == 0 and (ch.isalnum() or ch == "_"):
            consumed = True
    return ""


QUALIFIERS = ("DW_TAG_typedef", "DW_TAG_const_type", "DW_TAG_volatile_type")


class Dwarf:
    """Struct layouts and global objects from the image's DWARF, enough to read function-pointer fields."""

    def __init__(self, elf):
        self.elf = elf
        out = run_tool(["arm-none-eabi-readelf", "--debug-dump=info", elf.path])
        self.dies = {}
        stack = []
        die_re = re.compile(r"^ <(\d+)><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\)")
        attr_re = re.compile(r"^    <[0-9a-f]+>\s+(DW_AT_\w+)\s*: (.*)$")
        current = None
        for line in out.splitlines():
            m = die_re.match(line)
            if m:
                depth, off = int(m.group(1)), int(m.group(2), 16)
                current = {"tag": m.group(3), "children": [], "off": off}
                self.dies[off] = current
                del stack[depth:]
                if stack:
                    stack[-1]["children"].append(current)
                stack.append(current)
                continue
            m = attr_re.match(line)
            if m and current is not None:
                current[m.group(1)] = m.group(2).strip()
        self._by_low_pc = None

    @staticmethod
    def _name(die):
        value = die.get("DW_AT_name")
        if value is None:
            return None
        return value.rsplit("): ", 1)[-1] if value.startswith("(indirect") else value

    def _ref(self, die, attr):
        value = die.get(attr)
        m = value and re.match(r"<0x([0-9a-f]+)>", value)
        return self.dies.get(int(m.group(1), 16)) if m else None

    def _strip(self, die):
        while die is not None and die["tag"] in QUALIFIERS:
            die = self._ref(die, "DW_AT_type")
        return die

    def _size(self, die):
        die = self._strip(die)
        if die is None:
            return 0
        if "DW_AT_byte_size" in die:
            return int(die["DW_AT_byte_size"], 0)
        if die["tag"] == "DW_TAG_array_type":
            return self._count(die) * self._size(self._ref(die, "DW_AT_type"))
        return 0

    def _count(self, array):
        count = 1
        for sub in array["children"]:
            if "DW_AT_count" in sub:
                count *= int(sub["DW_AT_count"], 0)
            elif "DW_AT_upper_bound" in sub:
                count *= int(sub["DW_AT_upper_bound"], 0) + 1
        return count

    def _offsets_of(self, type_die, member, base):
        """Addresses, within an object of type_die at `base`, of every field named `member`."""
        die = self._strip(type_die)
        if die is None:
            return
        if die["tag"] == "DW_TAG_array_type":
            elem = self._ref(die, "DW_AT_type")
            step = self._size(elem)
            for i in range(self._count(die) if step else 0):
                yield from self._offsets_of(elem, member, base + i * step)
        elif die["tag"] in ("DW_TAG_structure_type", "DW_TAG_class_type", "DW_TAG_union_type"):
            for child in die["children"]:
                if child["tag"] not in ("DW_TAG_member", "DW_TAG_inheritance"):
                    continue
                loc = child.get("DW_AT_data_member_location")
                if loc is None or "DW_AT_external" in child:
                    continue  # static data member: a variable of its own
                addr = base + int(loc.split()[0], 0)
                if self._name(child) == member:
                    yield addr
                else:
                    yield from self._offsets_of(self._ref(child, "DW_AT_type"), member, addr)

    def _render(self, die):
        die = self._strip(die)
        if die is None:
            return "void"
        tag = die["tag"]
        if tag in ("DW_TAG_pointer_type", "DW_TAG_reference_type", "DW_TAG_rvalue_reference_type"):
            return self._render(self._ref(die, "DW_AT_type")) + ("*" if tag == "DW_TAG_pointer_type" else "&")
        if tag == "DW_TAG_subroutine_type":
            return self._signature(die)
        if tag == "DW_TAG_array_type":
            return self._render(self._ref(die, "DW_AT_type")) + "[]"
        return self._name(die) or tag

    def _signature(self, die):
        params = [c for c in die["children"] if c["tag"] == "DW_TAG_formal_parameter"]
        types = []
        for p in params:
            origin = p if "DW_AT_type" in p else self._ref(p, "DW_AT_abstract_origin")
            types.append(self._render(self._ref(origin, "DW_AT_type")) if origin else "?")
        return f"{self._render(self._ref(die, 'DW_AT_type'))}({','.join(types)})"

    def parameter_signatures(self, name):
        """Types of the functions that parameters named `name` point to."""
        found = set()
        for die in self.dies.values():
            if die["tag"] == "DW_TAG_formal_parameter" and self._name(die) == name:
                pointer = self._strip(self._ref(die, "DW_AT_type"))
                target = pointer and self._strip(self._ref(pointer, "DW_AT_type"))
                is_pointer = pointer is not None and pointer["tag"] == "DW_TAG_pointer_type"
                if is_pointer and target is not None and target["tag"] == "DW_TAG_subroutine_type":
                    found.add(self._signature(target))
        return found

    def function_signature(self, addr):
        """The type of the function whose code starts at addr, as parameter_signatures renders it."""
        if self._by_low_pc is None:
            self._by_low_pc = {}
            for die in self.dies.values():
                if die["tag"] == "DW_TAG_subprogram" and "DW_AT_low_pc" in die:
                    self._by_low_pc[int(die["DW_AT_low_pc"].split()[0], 16)] = die
        die = self._by_low_pc.get(addr)
        if die is None:
            return None
        # A definition may carry its type only on the declaration it refers to.
        def typed(d):
            return "DW_AT_type" in d or any(c["tag"] == "DW_TAG_formal_parameter" for c in d["children"])

        while not typed(die):
            origin = self._ref(die, "DW_AT_specification") or self._ref(die, "DW_AT_abstract_origin")
            if origin is None:
                break
            die = origin
        return self._signature(die)

    def objects(self):
        """(address, type DIE) of every variable with a fixed address."""
        for die in self.dies.values():
            if die["tag"] != "DW_TAG_variable" or "DW_AT_location" not in die:
                continue
            m = re.search(r"DW_OP_addr: ([0-9a-f]+)\)", die["DW_AT_location"])
            if not m:
                continue
            decl = die
            while "DW_AT_type" not in decl:
                decl = self._ref(decl, "DW_AT_specification") or self._ref(decl, "DW_AT_abstract_origin")
                if decl is None:
                    break
            if decl is not None:
                yield int(m.group(1), 16), self._ref(decl, "DW_AT_type")

    def member_values(self, member):
        """The initial values of every field named `member` in every variable of the image."""
        seen = set()
        for addr, type_die in self.objects():
            if addr in seen:
                continue
            seen.add(addr)
            for field in self._offsets_of(type_die, member, addr):
                yield self.elf.word(field)


def fail_on_proof_error(main):
    """Decorator for a tool's main: a ProofError ends the tool with its message and exit 1."""

    def run():
        try:
            return main()
        except ProofError as err:
            print(f"{os.path.basename(sys.argv[0])}: {err}", file=sys.stderr)
            return 1

    return run


def image_from_command_line(doc, extra_arguments=()):
    """Parses a tool's `ELF CI_DIR...` command line (plus (flag, options) pairs of its own) and loads the
    image; returns (image, parsed arguments)."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("elf")
    parser.add_argument("ci_dirs", nargs="+", help="folders searched for the compiler's *.ci files")
    for flag, options in extra_arguments:
        parser.add_argument(flag, **options)
    args = parser.parse_args()
    return Image(args.elf, args.ci_dirs), args

#!/usr/bin/env python3
"""Summarises a GNU ld link map (-Wl,-Map) of the stub: bytes per output section and origin.

usage: link-map-table.py MAP [MAP...]

Origins group the input files: the stub's own code (engine, dialogs), the C++ runtime,
the unwinder, the threads runtime, MinGW's C runtime additions, the start-up objects and the
import thunks. Prints one table per map, sizes in KB, for comparing builds side by side.
"""
import re
import sys
from collections import defaultdict

SECTION = re.compile(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s*$")
INPUT = re.compile(r"^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
INPUT_WRAPPED = re.compile(r"^ (\.\S+|COMMON)\s*$")
INPUT_REST = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")

ORIGINS = [
    ("engine", re.compile(r"libqizcore\.a|qizcore\.dir|\.ltrans|qizentry\.dir|program_allocation")),
    ("dialogs", re.compile(r"qizsfx\.dir")),
    ("libstdc++", re.compile(r"libstdc\+\+")),
    ("libgcc/unwind", re.compile(r"libgcc(_eh)?\.a|libgcc_s")),
    ("threads", re.compile(r"libpthread|libwinpthread")),
    ("mingwex", re.compile(r"libmingwex")),
    ("crt start-up", re.compile(r"crt2\.o|crtbegin|crtend|libmingw32\.a|dllcrt")),
    ("msvcrt", re.compile(r"libmsvcrt|libmoldname")),
    ("imports", re.compile(r"lib(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|uuid|comctl32|comdlg32|shlwapi|winspool)\.a")),
]


def origin(path):
    for name, pattern in ORIGINS:
        if pattern.search(path):
            return name
    return "other"


def output_section(name):
    for prefix in (".text", ".data", ".rdata", ".eh_frame", ".bss", ".idata", ".rsrc", ".reloc", ".tls", ".CRT", ".pdata", ".xdata"):
        if name == prefix or name.startswith(prefix + "$") or name.startswith(prefix + "."):
            return prefix
    return None


def summarise(path):
    table = defaultdict(lambda: defaultdict(int))
    in_map = False
    pending = None
    current = None
    with open(path, errors="replace") as lines:
        for line in lines:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            line = line.rstrip("\n")
            top = SECTION.match(line)
            if top:
                current = output_section(top.group(1))
                continue
            if line and not line.startswith(" "):
                current = output_section(line.split()[0])
            if pending is not None:
                rest = INPUT_REST.match(line)
                if rest and current:
                    table[current][origin(rest.group(3))] += int(rest.group(2), 16)
                pending = None
                continue
            entry = INPUT.match(line)
            if entry and current:
                table[current][origin(entry.group(4))] += int(entry.group(3), 16)
                continue
            if INPUT_WRAPPED.match(line):
                pending = line
    return table


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        table = summarise(path)
        sections = [s for s in (".text", ".rdata", ".data", ".eh_frame", ".pdata", ".xdata", ".bss", ".idata", ".tls", ".CRT") if s in table]
        origins = sorted({o for s in table.values() for o in s}, key=lambda o: [n for n, _ in ORIGINS].index(o) if o in dict(ORIGINS) else 99)
        print(f"\n{path}")
        print("| origin | " + " | ".join(sections) + " | total KB |")
        print("|---" * (len(sections) + 2) + "|")
        totals = defaultdict(int)
        for o in origins:
            row = [table[s].get(o, 0) for s in sections]
            for s, v in zip(sections, row):
                totals[s] += v
            print(f"| {o} | " + " | ".join(f"{v / 1024:.1f}" for v in row) + f" | {sum(row) / 1024:.1f} |")
        print("| **all** | " + " | ".join(f"{totals[s] / 1024:.1f}" for s in sections) + f" | {sum(totals.values()) / 1024:.1f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

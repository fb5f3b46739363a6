#!/usr/bin/env python3
"""Fails when an engine folder includes a folder above it.

The engine's folders are layered: each may include itself and the folders listed for it in
ALLOWED, nothing else of the engine. Upward calls (prompts, the log, message texts, the end of a
stopped run) go through small interfaces that the lower folder owns. System and library headers
(<...>) are not checked; the programs, tests, tools and the writer (pack/) sit above the engine.
"""
import pathlib
import re
import sys

# Folder -> the engine folders it may include, bottom-up.
ALLOWED = {
    "platform": [],
    "crypto": ["platform"],
    "unpack": ["platform", "crypto"],
    "archive": ["platform", "crypto", "unpack"],
    "extract": ["platform", "crypto", "unpack", "archive"],
    "driver": ["platform", "crypto", "unpack", "archive", "extract"],
    "ui": ["platform", "crypto", "unpack", "archive", "extract", "driver"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".inc"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target == folder or target not in ALLOWED or target in allowed:
                    continue
                faults.append(f"{path.relative_to(root)}:{number}: {folder} includes {target}/")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("layers: every include follows the order " + " < ".join(ALLOWED))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the include layering of src/.

Every `#include "..."` line of src/ is resolved as the compiler does (beside the including file,
then from src/) and names an edge between two units: a folder of src/, or one of the named
modules at the top of src/ (the rest of the top level is the base). An include may run sideways
or down the layers below, never up, and the units must not include each other in a loop.

Usage: check_layers.py SRC_DIR    (exit status 1 with one line per fault)
       check_layers.py --self-test
"""

import os
import re
import sys
import tempfile

# Units by layer, lowest first; a unit may include units of its own layer or below.
LAYERS = [
    ["base"],
    ["db"],
    ["repo", "llm", "tts", "state"],
    ["retrieval", "backup", "translation"],
    ["commands"],
    ["setup"],
    ["shell", "say"],
    ["main"],
]
# Top-level modules that are units of their own (by file stem); every other top-level file
# is in "base".
TOP_LEVEL_UNITS = {"state", "setup", "main"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".cpp")


def rank_of(unit):
    for rank, units in enumerate(LAYERS):
        if unit in units:
            return rank
    return None


def unit_of(src, path):
    rel = os.path.relpath(path, src)
    parts = rel.split(os.sep)
    if len(parts) == 1:
        stem = os.path.splitext(parts[0])[0]
        return stem if stem in TOP_LEVEL_UNITS else "base"
    return parts[0]


def resolve(src, including, name):
    for base in (os.path.dirname(including), src):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def edges(src):
    """(from unit, to unit, including file, included name) for each include between units."""
    out = []
    for root, _, files in os.walk(src):
        for file in sorted(files):
            if not file.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, file)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for name in INCLUDE.findall(text):
                target = resolve(src, path, name)
                if target is None or not target.startswith(os.path.join(src, "")):
                    continue  # a generated or outside header
                a, b = unit_of(src, path), unit_of(src, target)
                if a != b:
                    out.append((a, b, os.path.relpath(path, src), name))
    return out


def find_loop(graph):
    """One cycle of unit names (first unit repeated at the end), or None."""
    state = {}
    stack = []

    def visit(u):
        state[u] = "open"
        stack.append(u)
        for v in sorted(graph.get(u, ())):
            if state.get(v) == "open":
                return stack[stack.index(v):] + [v]
            if v not in state:
                loop = visit(v)
                if loop:
                    return loop
        stack.pop()
        state[u] = "done"
        return None

    for u in sorted(graph):
        if u not in state:
            loop = visit(u)
            if loop:
                return loop
    return None


def faults(src):
    out = []
    graph = {}
    for a, b, file, name in edges(src):
        graph.setdefault(a, set()).add(b)
        for unit in (a, b):
            if rank_of(unit) is None:
                out.append(f"{file}: unit '{unit}' has no layer in tools/check_layers.py")
        ra, rb = rank_of(a), rank_of(b)
        if ra is not None and rb is not None and ra < rb:
            out.append(f'{file}: includes "{name}": {a} is below {b}')
    loop = find_loop(graph)
    if loop:
        out.append("include loop between folders: " + " -> ".join(loop))
    return sorted(set(out))


def self_test():
    cases = [
        ("clean", {"db/a.h": '#include "../error.h"', "repo/b.h": '#include "../db/a.h"',
                   "error.h": ""}, 0),
        ("upward", {"db/a.h": '#include "../commands/c.h"', "commands/c.h": ""}, 1),
        ("upward from src", {"repo/b.h": '#include "retrieval/r.h"', "retrieval/r.h": ""}, 1),
        ("top-level module", {"error.h": '#include "setup.h"', "setup.h": ""}, 1),
        ("loop in a layer", {"repo/b.h": '#include "../llm/p.h"',
                             "llm/p.h": '#include "../repo/b.h"'}, 1),
        ("unknown folder", {"extra/x.h": '#include "../error.h"', "error.h": ""}, 1),
    ]
    failed = 0
    for name, files, want in cases:
        with tempfile.TemporaryDirectory() as src:
            for rel, text in files.items():
                path = os.path.join(src, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text + "\n")
            got = faults(src)
        if (len(got) > 0) != (want > 0):
            print(f"self-test '{name}': got {got}")
            failed += 1
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip())
        return 2
    found = faults(os.path.abspath(argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Reads a maptrace log (maptrace.c) beside a snapshot of the same process's smaps and maps: which
call stacks made the anonymous memory the process has resident, by the size of its mappings.

    python3 maptrace.py snapshot PID OUT_DIR        # copies smaps and maps, notes the log's length
    python3 maptrace.py report LOG SNAPSHOT [BEFORE_SNAPSHOT] [--small-only]
"""
import bisect
import os
import struct
import subprocess
import sys
from pathlib import Path

FRAMES = int(os.environ.get("MAPTRACE_FRAMES", "48"))
RECORD = struct.Struct("<II4Q%dQ" % FRAMES)
SMALL = 128 << 10
MMAP, MUNMAP, MREMAP, MPROTECT, MADVISE = 1, 2, 3, 4, 5
# The engine's allocator marks the pages it commits for core dumps and unmarks those it returns.
MADV_DONTDUMP, MADV_DODUMP = 16, 17


def snapshot(pid: str, out: Path, log_dir: Path) -> None:
    out.mkdir(parents=True, exist_ok=True)
    log = log_dir / f"{pid}.bin"
    length = log.stat().st_size
    (out / "smaps").write_text(Path(f"/proc/{pid}/smaps").read_text())
    (out / "maps").write_text(Path(f"/proc/{pid}/maps").read_text())
    (out / "log_length").write_text(str(length))


class Regions:
    """Live anonymous ranges by the stack that mapped them."""

    def __init__(self):
        self.starts = []
        self.items = {}

    def remove(self, a: int, b: int) -> list:
        """Cuts [a, b) out; answers the pieces cut (start, end, stack)."""
        cut = []
        i = bisect.bisect_right(self.starts, a) - 1
        if i < 0:
            i = 0
        while i < len(self.starts):
            s = self.starts[i]
            if s >= b:
                break
            e, sid = self.items[s]
            if e <= a:
                i += 1
                continue
            del self.items[s]
            self.starts.pop(i)
            cut.append((max(s, a), min(e, b), sid))
            if s < a:
                self.insert(s, a, sid)
                i += 1
            if e > b:
                self.insert(b, e, sid)
                i += 1
        return cut

    def insert(self, s: int, e: int, sid: int) -> None:
        bisect.insort(self.starts, s)
        self.items[s] = (e, sid)

    def find(self, addr: int):
        i = bisect.bisect_right(self.starts, addr) - 1
        if i < 0:
            return None
        s = self.starts[i]
        e, sid = self.items[s]
        return sid if addr < e else None


def replay(log: Path, length: int):
    stacks = {}
    regions = Regions()
    commits = Regions()
    counts = {}
    data = log.read_bytes()[:length]
    for off in range(0, len(data) - RECORD.size + 1, RECORD.size):
        rec = RECORD.unpack_from(data, off)
        kind, n, addr, ln, arg, arg2 = rec[:6]
        stack = tuple(rec[6:6 + n])
        sid = stacks.setdefault(stack, len(stacks))
        counts[(kind, sid)] = counts.get((kind, sid), 0) + 1
        end = addr + ((ln + 4095) & ~4095)
        if kind == MMAP:
            regions.remove(addr, end)
            regions.insert(addr, end, sid)
        elif kind == MUNMAP:
            regions.remove(addr, end)
        elif kind == MADVISE and arg == MADV_DODUMP:
            commits.remove(addr, end)
            commits.insert(addr, end, sid)
        elif kind == MADVISE and arg == MADV_DONTDUMP:
            commits.remove(addr, end)
        elif kind == MREMAP:
            cut = regions.remove(addr, end)
            owner = cut[0][2] if cut else sid
            new_end = arg + ((arg2 + 4095) & ~4095)
            regions.remove(arg, new_end)
            regions.insert(arg, new_end, owner)
    return regions, commits, {v: k for k, v in stacks.items()}, counts


def read_smaps(path: Path) -> list:
    """Anonymous mappings: (start, end, flags, pss kB, rss kB)."""
    out = []
    cur = None
    for line in path.read_text().splitlines():
        head = line.split(None, 5)
        if "-" in head[0] and ":" not in head[0]:
            start, end = (int(x, 16) for x in head[0].split("-"))
            name = head[5].strip() if len(head) > 5 else ""
            cur = [start, end, head[1], 0, 0] if name == "" else None
            if cur is not None:
                out.append(cur)
        elif cur is not None and head[0] == "Pss:":
            cur[3] = int(head[1])
        elif cur is not None and head[0] == "Rss:":
            cur[4] = int(head[1])
    return out


class Symbols:
    def __init__(self, maps: Path):
        self.ranges = []
        for line in maps.read_text().splitlines():
            parts = line.split(None, 5)
            if len(parts) < 6 or not parts[5].startswith("/"):
                continue
            s, e = (int(x, 16) for x in parts[0].split("-"))
            self.ranges.append((s, e, int(parts[2], 16), parts[5].strip()))
        self.ranges.sort()
        self.bases = {}
        for s, e, off, name in self.ranges:
            self.bases.setdefault(name, s - off)
        self.tables = {}

    def table(self, lib: str):
        if lib not in self.tables:
            syms = []
            for args in (["nm", "-D", "--defined-only"], ["nm", "--defined-only"]):
                try:
                    text = subprocess.run(args + [lib], capture_output=True, text=True).stdout
                except OSError:
                    text = ""
                for line in text.splitlines():
                    p = line.split()
                    if len(p) == 3 and p[1] in "TtWw":
                        syms.append((int(p[0], 16), p[2]))
            syms.sort()
            self.tables[lib] = ([a for a, _ in syms], [n for _, n in syms])
        return self.tables[lib]

    def name(self, addr: int) -> str:
        i = bisect.bisect_right(self.ranges, (addr, 1 << 64)) - 1
        if i < 0 or not (self.ranges[i][0] <= addr < self.ranges[i][1]):
            return hex(addr)
        lib = self.ranges[i][3]
        rel = addr - self.bases[lib]
        addrs, names = self.table(lib)
        j = bisect.bisect_right(addrs, rel) - 1
        sym = f" {demangle(names[j])}+{rel - addrs[j]:#x}" if j >= 0 else ""
        return f"{os.path.basename(lib)}+{rel:#x}{sym}"


_demangled = {}


def demangle(name: str) -> str:
    if name not in _demangled:
        out = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
        _demangled[name] = out[:110]
    return _demangled[name]


def tally(snapshot: Path, small_only: bool, owners) -> dict:
    """Pss, Rss and mappings by stack over the snapshot's anonymous mappings; `owners(start, end)`
    gives a mapping's (stack or -1, share of it) pairs."""
    by_stack = {}
    for start, end, flags, pss, rss in read_smaps(snapshot / "smaps"):
        if small_only and end - start >= SMALL:
            continue
        for sid, share in owners(start, end):
            t = by_stack.setdefault(sid, [0, 0, 0])
            t[0] += pss * share
            t[1] += rss * share
            t[2] += 1
    return by_stack


def held_by_commit(snapshot: Path, log: Path, small_only: bool):
    """Resident anonymous memory by the stack that last committed it (the engine allocator's)."""
    _, commits, stacks, _ = replay(log, int((snapshot / "log_length").read_text()))

    def owners(start, end):
        pieces = [(min(e, end) - max(s, start), sid) for s, e, sid in commits.remove(start, end)]
        uncovered = end - start - sum(size for size, _ in pieces)
        if uncovered > 0:
            pieces.append((uncovered, -1))
        return [(sid, size / (end - start)) for size, sid in pieces]

    return tally(snapshot, small_only, owners), stacks


def held(snapshot: Path, log: Path, small_only: bool):
    regions, _, stacks, counts = replay(log, int((snapshot / "log_length").read_text()))

    def owners(start, end):
        sid = regions.find(start)
        return [(sid if sid is not None else -1, 1)]

    by_stack = tally(snapshot, small_only, owners)
    return by_stack, stacks, counts


def report(log: Path, snap: Path, before: Path = None, small_only: bool = False) -> None:
    after, stacks, counts = held(snap, log, small_only)
    base = held(before, log, small_only)[0] if before else {}
    syms = Symbols(snap / "maps")
    rows = sorted(after, key=lambda k: -(after[k][0] - base.get(k, [0])[0]))
    total = sum(v[0] for v in after.values())
    total_before = sum(v[0] for v in base.values())
    print(f"anonymous{' < 128 KiB' if small_only else ''} Pss: {total / 1024:.1f} MB"
          + (f" (before {total_before / 1024:.1f} MB)" if before else ""))
    for k in rows[:25]:
        pss, rss, n = after[k]
        b = base.get(k, [0, 0, 0])
        print(f"\n{pss / 1024:7.1f} MB Pss in {n} mappings"
              + (f" (+{(pss - b[0]) / 1024:.1f} MB, +{n - b[2]} mappings)" if before else "")
              + (f", mmaps {counts.get((MMAP, k), 0)}" if k >= 0 else ""))
        if k < 0:
            print("    (no recorded mmap: the C library's own, or before the log)")
            continue
        for a in stacks[k][:14]:
            print("    " + syms.name(a))


# The engine allocator's own code in its library: frames to skip to reach its caller.
ALLOCATOR = ("libjavascriptcoregtk", 0x1940000, 0x19b0000)


def caller_frames(syms: Symbols, stack: tuple, count: int) -> list:
    out = []
    for a in stack:
        name = syms.name(a)
        lib, _, rest = name.partition("+")
        off = int(rest.split()[0], 16) if rest else 0
        if lib.startswith(ALLOCATOR[0]) and ALLOCATOR[1] <= off < ALLOCATOR[2]:
            continue
        out.append(name)
        if len(out) == count:
            break
    return out


def report_commits(log: Path, snap: Path, before: Path = None, small_only: bool = False, depth: int = 10) -> None:
    after, stacks = held_by_commit(snap, log, small_only)
    base = held_by_commit(before, log, small_only)[0] if before else {}
    syms = Symbols(snap / "maps")
    groups = {}
    for sid, (pss, rss, n) in after.items():
        key = tuple(caller_frames(syms, stacks[sid], depth)) if sid >= 0 else ("(not committed by the engine allocator)",)
        g = groups.setdefault(key, [0, 0])
        g[0] += pss
        g[1] += pss - base.get(sid, [0])[0]
    rows = sorted(groups.items(), key=lambda kv: -kv[1][1 if before else 0])
    print(f"by the stack that committed it: {sum(v[0] for v in groups.values()) / 1024:.1f} MB")
    for key, (pss, more) in rows[:20]:
        print(f"\n{pss / 1024:7.1f} MB" + (f" ({more / 1024:+.1f} MB)" if before else ""))
        for f in key:
            print("    " + f)


def main() -> int:
    if sys.argv[1] == "snapshot":
        snapshot(sys.argv[2], Path(sys.argv[3]), Path(os.environ.get("MAPTRACE_DIR", "/tmp")))
        return 0
    args = [a for a in sys.argv[2:] if not a.startswith("--")]
    before = Path(args[2]) if len(args) > 2 else None
    if "--commits" in sys.argv:
        report_commits(Path(args[0]), Path(args[1]), before, "--small-only" in sys.argv)
    else:
        report(Path(args[0]), Path(args[1]), before, "--small-only" in sys.argv)
    return 0


if __name__ == "__main__":
    sys.exit(main())

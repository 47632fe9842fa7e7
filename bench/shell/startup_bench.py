#!/usr/bin/env python3
"""Start-up benchmark: process start to the Library's first card painted.

Runs, interleaved, the application's window on an empty data directory, the same on one
holding 2,000 documents, the same again with some PDFs of an import cut off before its metadata
pass (so the Library runs that pass as it starts; each run on a fresh copy), and a bare
WebKitGTK window showing a page of its own custom scheme that asks the scheme for a list of
books and shows their cards (the yardstick; it fails when any step does), for a number of rounds
after one unrecorded warm-up round. The application's window loads its web process extension, as
the program's does. Without a GPU the application
paints on the CPU; the bare window is also run that way, for comparison only. Each program
prints the monotonic time of the mark and its web process's memory; the figures are medians,
given as ratios to the bare window of the same run. Needs an X display (run it under xvfb-run).

  startup_bench.py --app kestrovan_startup_bench --bare kestrovan_bare_window [--rounds 10]
                   [--app-before OTHER_BUILD_OF_kestrovan_startup_bench]
"""

import argparse
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

DOCUMENTS = 2000
# PDFs left without their metadata pass, on top of the 2,000 documents.
PASS_BOOKS = 24
# The pass rows watch the frames, and count the books done, for longer after the mark.
PASS_SETTLE_MS = "1500"
BOOK_BUILDERS = Path(__file__).resolve().parents[2] / "e2e" / "browser" / "fixtures" / "books.mjs"
LINE = re.compile(r"first-paint mark_us=(\d+) rss_kib=(\d+) pss_kib=(\d+) page_ms=(-?\d+)(?: gap_ms=(\d+))?")
TARGETS = {"empty": 1.3, "large": 1.3, "pass": 1.3}
MEMORY_TARGET = 1.3
CPU_PAINTING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"


def shown(figure, goal):
    """`figure` with as many decimals (two at least) as it takes to be on the same side of
    `goal` as its unrounded value, so the printed figure and its verdict agree."""
    for digits in range(2, 7):
        text = f"{figure:.{digits}f}"
        if (float(text) <= goal) == (figure <= goal):
            return text
    return repr(figure)


def verdict(row, figure, goal):
    return f"verdict: {row}: {shown(figure, goal)}x (goal {goal}x) {'met' if figure <= goal else 'MISSED'}"


def write_books(folder, count):
    """`count` small PDFs of a dozen pages with their own titles, authors and cover page, made by
    the browser suites' own builder, named as a scan often is."""
    folder.mkdir(parents=True)
    script = """
const [builders, folder, count] = process.argv.slice(1);
const { buildPdf } = await import(builders);
const { writeFileSync } = await import('node:fs');
for (let i = 0; i < Number(count); i++) {
  const bytes = buildPdf({ title: `Lectures on Rivers, Part ${i + 1}`, author: 'Iris Calder', pages: 12 });
  writeFileSync(`${folder}/scan_${String(i).padStart(3, '0')} - lectures.pdf`, bytes);
}
"""
    subprocess.run(["node", "--input-type=module", "-e", script, BOOK_BUILDERS.as_uri(), str(folder),
                    str(count)], check=True)


def unfinished(data_dir):
    """PDFs of `data_dir` still without a page count."""
    with sqlite3.connect(os.path.join(data_dir, "kestrovan.db")) as db:
        return db.execute("SELECT count(*) FROM documents WHERE kind = 'pdf' AND page_count IS NULL"
                          ).fetchone()[0]


def run_once(command, env, timeout):
    """Start `command`; returns (ms from start to the mark, rss KiB, pss KiB, page ms, the longest
    ms between two frames from the mark to the memory reading, -1 from a build that does not
    report it)."""
    start_ns = time.monotonic_ns()
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout, check=False)
    match = LINE.search(done.stdout)
    if done.returncode != 0 or not match:
        sys.stderr.write(done.stderr[-2000:])
        raise SystemExit(f"no mark from {' '.join(command)} (exit {done.returncode})")
    mark_ns = int(match.group(1)) * 1000
    return ((mark_ns - start_ns) / 1e6, int(match.group(2)), int(match.group(3)), int(match.group(4)),
            int(match.group(5) or -1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--timeout", type=float, default=180)
    # Another build of the application's side, measured in the same rounds (before/after).
    parser.add_argument("--app-before")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrovan-startup-")
    try:
        env = dict(os.environ)
        # Web storage and caches of the runs stay in the scratch folder.
        env["XDG_DATA_HOME"] = os.path.join(work, "xdg-data")
        env["XDG_CACHE_HOME"] = os.path.join(work, "xdg-cache")
        dirs = {"empty": os.path.join(work, "empty"), "large": os.path.join(work, "large"),
                "pass": os.path.join(work, "pass")}
        for name, count in (("empty", 0), ("large", DOCUMENTS)):
            subprocess.run([args.app, "--seed", dirs[name], "--documents", str(count)],
                           env=env, check=True)
        books = Path(work) / "books"
        write_books(books, PASS_BOOKS)
        pass_template = os.path.join(work, "pass-template")
        subprocess.run([args.app, "--seed", pass_template, "--documents", str(DOCUMENTS),
                        "--import", str(books)], env=env, check=True)
        if unfinished(pass_template) != PASS_BOOKS:
            raise SystemExit(f"the seed left {unfinished(pass_template)} PDFs without their pass,"
                             f" not {PASS_BOOKS}")
        # The yardstick keeps WebKitGTK's own choice of painting.
        env.pop(CPU_PAINTING, None)
        cpu_env = dict(env, **{CPU_PAINTING: "1"})
        commands = {
            "bare": [args.bare],
            "bare-cpu": [args.bare],
            "empty": [args.app, "--data", dirs["empty"]],
            "large": [args.app, "--data", dirs["large"]],
            "pass": [args.app, "--data", dirs["pass"], "--settle-ms", PASS_SETTLE_MS],
        }
        if args.app_before:
            commands["empty-before"] = [args.app_before, "--data", dirs["empty"]]
            commands["large-before"] = [args.app_before, "--data", dirs["large"]]
            commands["pass-before"] = [args.app_before, "--data", dirs["pass"], "--settle-ms",
                                       PASS_SETTLE_MS]
        names = list(commands)
        times = {name: [] for name in names}
        memory = {name: [] for name in names}
        page = {name: [] for name in names}
        gaps = {name: [] for name in names}
        # Books the pass had finished when the run ended.
        passed = {name: [] for name in names if name.startswith("pass")}
        for round_index in range(args.rounds + 1):
            # A different order each round, so no variant always follows the same one.
            shift = round_index % len(names)
            for name in names[shift:] + names[:shift]:
                run_env = cpu_env if name == "bare-cpu" else env
                if name in passed:
                    # Each run starts with every book still to do.
                    shutil.rmtree(dirs["pass"], ignore_errors=True)
                    shutil.copytree(pass_template, dirs["pass"])
                ms, rss, pss, page_ms, gap_ms = run_once(commands[name], run_env, args.timeout)
                if name in passed and round_index > 0:
                    passed[name].append(PASS_BOOKS - unfinished(dirs["pass"]))
                if round_index > 0:
                    times[name].append(ms)
                    page[name].append(page_ms)
                    gaps[name].append(gap_ms)
                    memory[name].append((rss, pss))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    median = {name: statistics.median(times[name]) for name in names}
    rss = {name: statistics.median(m[0] for m in memory[name]) / 1024 for name in names}
    pss = {name: statistics.median(m[1] for m in memory[name]) / 1024 for name in names}
    labels = {"bare": "bare WebKitGTK window, scheme page and list",
              "bare-cpu": "the same, painting on the CPU",
              "empty": "application, empty library",
              "large": f"application, {DOCUMENTS:,} documents",
              "empty-before": "other build, empty library",
              "large-before": f"other build, {DOCUMENTS:,} documents",
              "pass": f"application, {DOCUMENTS:,} documents, pass to do",
              "pass-before": f"other build, {DOCUMENTS:,} documents, pass to do"}
    print(f"start-up to first card painted, median of {args.rounds} interleaved rounds,"
          " then [min-max] over the rounds of the time and of the ratio to that round's bare window")
    for name in names:
        ratio = median[name] / median["bare"]
        rounds = [ms / bare for ms, bare in zip(times[name], times["bare"])]
        target = f"  (target <= {TARGETS[name]}x)" if name in TARGETS else ""
        print(f"  {labels[name]:48s} {median[name]:8.0f} ms [{min(times[name]):.0f}-{max(times[name]):.0f}]"
              f"  {shown(ratio, TARGETS[name]) if name in TARGETS else f'{ratio:.2f}':>5s}x"
              f" [{min(rounds):.2f}-{max(rounds):.2f}]{target}")
    print("of which in the page, from its navigation start to the mark (median)")
    for name in names:
        print(f"  {labels[name]:48s} {statistics.median(page[name]):8.0f} ms")
    print("longest time between two frames from the mark to the memory reading (median [min-max]),"
          f" which is 0.5 s after the mark, {int(PASS_SETTLE_MS) / 1000:.1f} s in the pass rows")
    for name in names:
        print(f"  {labels[name]:48s} {statistics.median(gaps[name]):8.0f} ms [{min(gaps[name])}-{max(gaps[name])}]")
    print("web process memory at that reading (median)")
    for name in names:
        print(f"  {labels[name]:48s} RSS {rss[name]:6.0f} MiB  PSS {pss[name]:6.0f} MiB")
    print(f"books of {PASS_BOOKS} the metadata pass had finished when the run ended (median [min-max])")
    for name, counts in passed.items():
        print(f"  {labels[name]:48s} {statistics.median(counts):8.0f} [{min(counts)}-{max(counts)}]")
    for suffix in ("", "-before") if args.app_before else ("",):
        large, empty = "large" + suffix, "empty" + suffix
        print(f"  {labels[large]} / empty: RSS {rss[large] / rss[empty]:.2f}x,"
              f" PSS {pss[large] / pss[empty]:.2f}x  (target <= {MEMORY_TARGET}x)")
    # The form the test command collects (scripts/phase_times.sh).
    for name in names:
        if name in TARGETS:
            print(verdict(f"start-up, {labels[name]}", median[name] / median["bare"], TARGETS[name]))
    print(verdict(f"start-up web process PSS, {DOCUMENTS:,} documents / empty",
                  pss["large"] / pss["empty"], MEMORY_TARGET))


if __name__ == "__main__":
    main()

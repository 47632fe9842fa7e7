#!/usr/bin/env python3
"""Start-up benchmark: process start to the Library's first card painted.

Runs, interleaved, the application's window on an empty data directory, the same on one
holding 2,000 documents, and a bare WebKitGTK window loading a static page (the yardstick),
for a number of rounds after one unrecorded warm-up round. Without a GPU the application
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
import statistics
import subprocess
import sys
import tempfile
import time

DOCUMENTS = 2000
LINE = re.compile(r"first-paint mark_us=(\d+) rss_kib=(\d+) pss_kib=(\d+) page_ms=(-?\d+)")
TARGETS = {"empty": 1.3, "large": 1.3}
MEMORY_TARGET = 1.3
CPU_PAINTING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"


def run_once(command, env, timeout):
    """Start `command`; returns (ms from start to the mark, rss KiB, pss KiB, page ms)."""
    start_ns = time.monotonic_ns()
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout, check=False)
    match = LINE.search(done.stdout)
    if done.returncode != 0 or not match:
        sys.stderr.write(done.stderr[-2000:])
        raise SystemExit(f"no mark from {' '.join(command)} (exit {done.returncode})")
    mark_ns = int(match.group(1)) * 1000
    return (mark_ns - start_ns) / 1e6, int(match.group(2)), int(match.group(3)), int(match.group(4))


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
        dirs = {"empty": os.path.join(work, "empty"), "large": os.path.join(work, "large")}
        for name, count in (("empty", 0), ("large", DOCUMENTS)):
            subprocess.run([args.app, "--seed", dirs[name], "--documents", str(count)],
                           env=env, check=True)
        # The yardstick keeps WebKitGTK's own choice of painting.
        env.pop(CPU_PAINTING, None)
        cpu_env = dict(env, **{CPU_PAINTING: "1"})
        commands = {
            "bare": [args.bare],
            "bare-cpu": [args.bare],
            "empty": [args.app, "--data", dirs["empty"]],
            "large": [args.app, "--data", dirs["large"]],
        }
        if args.app_before:
            commands["empty-before"] = [args.app_before, "--data", dirs["empty"]]
            commands["large-before"] = [args.app_before, "--data", dirs["large"]]
        names = list(commands)
        times = {name: [] for name in names}
        memory = {name: [] for name in names}
        page = {name: [] for name in names}
        for round_index in range(args.rounds + 1):
            # A different order each round, so no variant always follows the same one.
            shift = round_index % len(names)
            for name in names[shift:] + names[:shift]:
                run_env = cpu_env if name == "bare-cpu" else env
                ms, rss, pss, page_ms = run_once(commands[name], run_env, args.timeout)
                if round_index > 0:
                    times[name].append(ms)
                    page[name].append(page_ms)
                    memory[name].append((rss, pss))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    median = {name: statistics.median(times[name]) for name in names}
    rss = {name: statistics.median(m[0] for m in memory[name]) / 1024 for name in names}
    pss = {name: statistics.median(m[1] for m in memory[name]) / 1024 for name in names}
    labels = {"bare": "bare WebKitGTK window, static page",
              "bare-cpu": "the same, painting on the CPU",
              "empty": "application, empty library",
              "large": f"application, {DOCUMENTS:,} documents",
              "empty-before": "other build, empty library",
              "large-before": f"other build, {DOCUMENTS:,} documents"}
    print(f"start-up to first card painted, median of {args.rounds} interleaved rounds,"
          " then [min-max] over the rounds of the time and of the ratio to that round's bare window")
    for name in names:
        ratio = median[name] / median["bare"]
        rounds = [ms / bare for ms, bare in zip(times[name], times["bare"])]
        target = f"  (target <= {TARGETS[name]}x)" if name in TARGETS else ""
        print(f"  {labels[name]:38s} {median[name]:8.0f} ms [{min(times[name]):.0f}-{max(times[name]):.0f}]"
              f"  {ratio:5.2f}x [{min(rounds):.2f}-{max(rounds):.2f}]{target}")
    print("of which in the page, from its navigation start to the mark (median)")
    for name in names:
        print(f"  {labels[name]:38s} {statistics.median(page[name]):8.0f} ms")
    print("web process memory half a second after the mark (median)")
    for name in names:
        print(f"  {labels[name]:38s} RSS {rss[name]:6.0f} MiB  PSS {pss[name]:6.0f} MiB")
    for suffix in ("", "-before") if args.app_before else ("",):
        large, empty = "large" + suffix, "empty" + suffix
        print(f"  {labels[large]} / empty: RSS {rss[large] / rss[empty]:.2f}x,"
              f" PSS {pss[large] / pss[empty]:.2f}x  (target <= {MEMORY_TARGET}x)")
    # The form the test command collects (scripts/phase_times.sh).
    for name in names:
        if name in TARGETS:
            ratio = median[name] / median["bare"]
            print(f"verdict: start-up, {labels[name]}: {ratio:.2f}x (goal {TARGETS[name]}x)"
                  f" {'met' if ratio <= TARGETS[name] else 'MISSED'}")
    memory_ratio = pss["large"] / pss["empty"]
    print(f"verdict: start-up web process PSS, {DOCUMENTS:,} documents / empty: {memory_ratio:.2f}x"
          f" (goal {MEMORY_TARGET}x) {'met' if memory_ratio <= MEMORY_TARGET else 'MISSED'}")


if __name__ == "__main__":
    main()

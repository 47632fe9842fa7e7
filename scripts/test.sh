#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test suite:
# core tests (CTest), front-end unit tests (Vitest), the browser suite against the real core
# (Playwright + Chromium), the real-window suite (WebDriver + WebKitGTK under Xvfb), and the
# benchmarks in a short mode. Artefacts (screenshots, benchmark results) go to build/artifacts.
# Each phase's wall time is printed as it ends and again, with the total, at the end; the same
# table is kept in build/artifacts/phase-times.txt. The benchmarks' met/MISSED lines follow the
# table, those MISSED listed again at its end; a MISSED target does not fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/phase_times.sh

export KESTROVAN_ARTIFACTS="$root/build/artifacts"
mkdir -p "$KESTROVAN_ARTIFACTS"
export KESTROVAN_PHASE_TIMES="$KESTROVAN_ARTIFACTS/phase-times.txt"
: >"$KESTROVAN_PHASE_TIMES"
: >"$KESTROVAN_PHASE_TIMES.verdicts"
started=$EPOCHREALTIME

# The table so far and the total, also when a phase fails.
report_times() {
  local status=$? total
  total=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  printf '%8s s  %s\n' "$total" "total$( ((status == 0)) || echo ' (stopped by a failure)')" \
    >>"$KESTROVAN_PHASE_TIMES"
  report_verdicts
  echo "== phase times (also in ${KESTROVAN_PHASE_TIMES#"$root/"})"
  cat "$KESTROVAN_PHASE_TIMES"
}
trap report_times EXIT

./scripts/setup.sh

server="$root/build/release/tests/kestrovan-test-server"

if [ -f ui/package.json ]; then
  echo "== front end: build and unit tests"
  phase "front end: build (tsc, vite)" env -C ui npm run --silent build
  phase "front end: lint" env -C ui npm run --silent lint
  phase "front end: folder order" env -C ui npm run --silent layers
  phase "front end: theme tokens" env -C ui npm run --silent styles
  phase "front end: Vitest" env -C ui npx vitest run
  # The PDF viewer's test page and the indexing and map benchmarks' pages, built once for every
  # run that loads them.
  phase "front end: test pages" bash -c 'cd ui && npx vite build -c bench/pdf/vite.config.ts --logLevel warn &&
    npx vite build -c bench/indexing/vite.config.ts --logLevel warn && npx vite build -c bench/map/vite.config.ts --logLevel warn'
  export KESTROVAN_HARNESS_BUILT=1
fi

echo "== core and shell: build"
phase "C++: configure" cmake --preset release -DKESTROVAN_WERROR=ON
phase "C++: build" cmake --build --preset release

echo "== core and shell: tests"
phase "CTest" ctest --preset release -j "$(nproc)"

if [ -x e2e/browser/run.sh ]; then
  echo "== browser suite"
  # run.sh times each suite file itself; two files run at once, each with its own server and
  # browser, as one leaves the other core idle for much of its time.
  phase "browser suites (two at a time)" env KESTROVAN_SUITE_JOBS=2 e2e/browser/run.sh "$server" "$root/ui/dist"
fi

if [ -x e2e/webdriver/run.sh ]; then
  echo "== real-window suite"
  # The backup written while commands are timed is 1 GiB by default; the short run uses 64 MiB.
  phase "real-window suite" env KESTROVAN_E2E_EXPORT_MIB=64 \
    e2e/webdriver/run.sh "$root/build/release/src/shell/kestrovan"
fi

echo "== benchmarks (short)"
# The backup benchmark exports 1 GiB by default; the short run uses 64 MiB.
phase "bench: core (Google Benchmark)" env KESTROVAN_BACKUP_BENCH_MIB=64 KESTROVAN_BENCH_SHORT=1 \
  build/release/bench/kestrovan_bench --benchmark_min_time=0.05 \
  --benchmark_out="$KESTROVAN_ARTIFACTS/core_bench.json" --benchmark_out_format=json
phase "bench: front end (Vitest bench)" env -C ui KESTROVAN_BENCH_SHORT=1 npm run --silent bench
phase "bench: PDF viewer" env KESTROVAN_BENCH_SHORT=1 node e2e/bench/pdf_bench.mjs
phase "bench: EPUB reader" env KESTROVAN_BENCH_SHORT=1 node ui/bench/epub/run.mjs
# Extraction and indexing of a 1,000-page PDF in the page, against pdf.js's plain text loop.
phase "bench: indexing in the page" env KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=indexing_bench.mjs \
  e2e/browser/run.sh "$server" "$root/build/bench-indexing"
# Opening a map of 500 cards beside the canvas library alone with as many nodes of the map's size
# and handles, opened the same way (a route change in a warm page), and dragging on it beside an idle page.
phase "bench: map" env KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=map_bench.mjs \
  e2e/browser/run.sh "$server" "$root/ui/dist"
# The Ask tab's streaming render cost: deltas into a 40-message conversation, frame times.
phase "bench: Ask streaming" env KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=ask_bench.mjs \
  e2e/browser/run.sh "$server" "$root/ui/dist"
# A study session of books opened and closed in turn: the web process's memory after it, beside its
# level after the first book.
phase "bench: study-session memory" env KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=soak_bench.mjs \
  e2e/browser/run.sh "$server" "$root/ui/dist"
# Find in source2e opened again (in the same page and in a fresh one) beside a find right after
# its first opening, read aloud the same way; no animation and no text-layer writes around a find.
phase "bench: find" env KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=find_bench.mjs \
  e2e/browser/run.sh "$server" "$root/ui/dist"
if [ -x build/release/bench/shell/run_short.sh ]; then
  phase "bench: web-view round trip" build/release/bench/shell/run_short.sh
fi
if [ -x build/release/bench/shell/run_startup_short.sh ]; then
  phase "bench: start-up" build/release/bench/shell/run_startup_short.sh
fi

echo "== all tests passed"

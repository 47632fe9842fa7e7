#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test suite:
# core tests (CTest), front-end unit tests (Vitest), the browser suite against the real core
# (Playwright + Chromium), the real-window suite (WebDriver + WebKitGTK under Xvfb), and the
# benchmarks in a short mode. Artefacts (screenshots, benchmark results) go to build/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup.sh

export KESTROVAN_ARTIFACTS="$root/build/artifacts"
mkdir -p "$KESTROVAN_ARTIFACTS"

if [ -f ui/package.json ]; then
  echo "== front end: build and unit tests"
  (cd ui && npm run build && npm test)
fi

echo "== core and shell: build"
cmake --preset release -DKESTROVAN_WERROR=ON
cmake --build --preset release

echo "== core and shell: tests"
ctest --preset release -j "$(nproc)"

if [ -x e2e/browser/run.sh ]; then
  echo "== browser suite"
  e2e/browser/run.sh "$root/build/release/tests/kestrovan-test-server" "$root/ui/dist"
fi

if [ -x e2e/webdriver/run.sh ]; then
  echo "== real-window suite"
  # The backup written while commands are timed is 1 GiB by default; the short run uses 64 MiB.
  KESTROVAN_E2E_EXPORT_MIB=64 e2e/webdriver/run.sh "$root/build/release/src/shell/kestrovan"
fi

echo "== benchmarks (short)"
# The backup benchmark exports 1 GiB by default; the short run uses 64 MiB.
KESTROVAN_BACKUP_BENCH_MIB=64 build/release/bench/kestrovan_bench --benchmark_min_time=0.05 \
  --benchmark_out="$KESTROVAN_ARTIFACTS/core_bench.json" --benchmark_out_format=json
(cd ui && KESTROVAN_BENCH_SHORT=1 npm run --silent bench)
KESTROVAN_BENCH_SHORT=1 node e2e/bench/pdf_bench.mjs
KESTROVAN_BENCH_SHORT=1 node ui/bench/epub/run.mjs
# Extraction and indexing of a 1,000-page PDF in the page, against pdf.js's plain text loop.
(cd ui && npx vite build -c bench/indexing/vite.config.ts --logLevel warn)
KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=indexing_bench.mjs \
  e2e/browser/run.sh "$root/build/release/tests/kestrovan-test-server" "$root/build/bench-indexing"
# Dragging on a map of 500 cards and opening it, beside an idle page and the scene's own build.
KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=map_bench.mjs \
  e2e/browser/run.sh "$root/build/release/tests/kestrovan-test-server" "$root/ui/dist"
# The Ask tab's streaming render cost: deltas into a 40-message conversation, frame times.
KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=ask_bench.mjs \
  e2e/browser/run.sh "$root/build/release/tests/kestrovan-test-server" "$root/ui/dist"
# A study session of books opened and closed in turn: the web process's memory after it, beside its
# level after the first book.
KESTROVAN_BENCH_SHORT=1 KESTROVAN_RUN_ONLY=soak_bench.mjs \
  e2e/browser/run.sh "$root/build/release/tests/kestrovan-test-server" "$root/ui/dist"
if [ -x build/release/bench/shell/run_short.sh ]; then
  build/release/bench/shell/run_short.sh
fi
if [ -x build/release/bench/shell/run_startup_short.sh ]; then
  build/release/bench/shell/run_startup_short.sh
fi

echo "== all tests passed"

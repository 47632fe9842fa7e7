#!/usr/bin/env bash
# Runs the browser suite against the test-only loopback server on a fresh data directory.
#   e2e/browser/run.sh [SERVER_BINARY] [UI_DIST]
# Screenshots go to $KESTROVAN_ARTIFACTS (default build/e2e-artifacts).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
server=$(realpath "${1:-$root/build/debug/tests/kestrovan-test-server}")
dist=$(realpath "${2:-$root/ui/dist}")
artifacts=${KESTROVAN_ARTIFACTS:-$root/build/e2e-artifacts}

[[ -x "$server" ]] || { echo "no loopback server at $server" >&2; exit 2; }
[[ -f "$dist/index.html" ]] || { echo "no built front end at $dist (npm --prefix ui run build)" >&2; exit 2; }
mkdir -p "$artifacts"
artifacts=$(realpath "$artifacts")

work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/data"
"$server" --data-dir "$work/data" --ui-dir "$dist" >"$work/server.out" 2>"$work/server.err" &
pid=$!

line=
for _ in $(seq 1 200); do
  line=$(grep -m1 '^LISTENING ' "$work/server.out" 2>/dev/null || true)
  [[ -n "$line" ]] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "loopback server exited before listening:" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
  sleep 0.05
done
[[ -n "$line" ]] || { echo "loopback server did not report LISTENING" >&2; exit 1; }
read -r _ port token <<<"$line"

status=0
KESTROVAN_URL="http://127.0.0.1:$port/" KESTROVAN_TOKEN="$token" KESTROVAN_ARTIFACTS="$artifacts" \
  node "$root/e2e/browser/suite.mjs" || status=$?
if [[ $status -ne 0 && -s "$work/server.err" ]]; then
  echo "--- loopback server stderr ---" >&2
  tail -n 50 "$work/server.err" >&2
fi
exit $status

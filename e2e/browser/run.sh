#!/usr/bin/env bash
# Runs the browser suites against the test-only loopback server, each on a fresh data directory;
# prints each file's wall time (and appends it to $KESTROVAN_PHASE_TIMES when set).
#   e2e/browser/run.sh [SERVER_BINARY] [UI_DIST]
# KESTROVAN_SUITE_JOBS=N runs N files at once (the test command runs two).
# Screenshots go to $KESTROVAN_ARTIFACTS (default build/e2e-artifacts).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/phase_times.sh"
server=$(realpath "${1:-$root/build/debug/tests/kestrovan-test-server}")
dist=$(realpath "${2:-$root/ui/dist}")
artifacts=${KESTROVAN_ARTIFACTS:-$root/build/e2e-artifacts}

[[ -x "$server" ]] || { echo "no loopback server at $server" >&2; exit 2; }
[[ -f "$dist/index.html" ]] || { echo "no built front end at $dist (npm --prefix ui run build)" >&2; exit 2; }
mkdir -p "$artifacts"
artifacts=$(realpath "$artifacts")
# System voices come from the speech stand-in built beside the desktop executable.
say="$(dirname "$server")/../src/shell/kestrovan-say"
if [[ -z "${KESTROVAN_SAY:-}" && -x "$say" ]]; then export KESTROVAN_SAY=$(realpath "$say"); fi

work=$(mktemp -d)
pid=
stop_server() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=
}
# Files still running when this script is stopped are stopped with it, with all they started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
trap 'for job in $(jobs -rp); do kill_tree "$job"; done; stop_server; rm -rf "$work"' EXIT

free_port() {
  node -e 'const s = require("node:net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'
}

# Waits for the first line of $1 starting with $2 while process $3 runs; prints it.
await_line() {
  local file=$1 prefix=$2 process=$3 line=
  for _ in $(seq 1 600); do
    line=$(grep -m1 "^$prefix " "$file" 2>/dev/null || true)
    [[ -n "$line" ]] && break
    kill -0 "$process" 2>/dev/null || return 1
    sleep 0.05
  done
  [[ -n "$line" ]] && echo "$line"
}

# Runs one suite file against a server of its own on a fresh data directory.
run_suite() {
  local suite=$1 dir
  dir=$(mktemp -d "$work/$suite.XXXX")
  mkdir -p "$dir/data"
  # The web translation service is never the real one: a suite that translates serves this
  # address itself (fake_translation.mjs); elsewhere nothing listens there.
  local translate_url
  translate_url="http://127.0.0.1:$(free_port)"
  KESTROVAN_TRANSLATE_URL="$translate_url" \
    "$server" --data-dir "$dir/data" --ui-dir "$dist" >"$dir/server.out" 2>"$dir/server.err" &
  pid=$!

  local line
  if ! line=$(await_line "$dir/server.out" LISTENING "$pid"); then
    echo "loopback server did not report LISTENING:" >&2
    cat "$dir/server.err" >&2
    return 1
  fi
  local port token
  read -r _ port token <<<"$line"

  local status=0
  KESTROVAN_URL="http://127.0.0.1:$port/" KESTROVAN_TOKEN="$token" KESTROVAN_ARTIFACTS="$artifacts" \
    KESTROVAN_TRANSLATE_URL="$translate_url" node "$root/e2e/browser/$suite" || status=$?
  if [[ $status -ne 0 && -s "$dir/server.err" ]]; then
    echo "--- loopback server stderr ($suite) ---" >&2
    tail -n 50 "$dir/server.err" >&2
  fi
  stop_server
  return $status
}

# Re-entered inside a throw-away Secret Service session (or on a bus that does not exist) to run
# one suite whose server stores API keys.
if [[ "${KESTROVAN_RUN_ONLY:-}" != "" ]]; then
  run_suite "$KESTROVAN_RUN_ONLY"
  exit $?
fi

# Every file runs even when one fails; each one's time is printed. KESTROVAN_SUITE_JOBS files run
# at once (default 1), each against its own server and browser; the longest start first, and each
# one's output is printed whole once it ends.
jobs=${KESTROVAN_SUITE_JOBS:-1}
logs="$work/logs"
mkdir -p "$logs"
started=0
shown=0
status=0

# Prints the output of the files that have ended, in the order they started.
show_ended() {
  while ((shown < started)) && [[ -f "$logs/$shown.status" ]]; do
    cat "$logs/$shown.log"
    (($(cat "$logs/$shown.status") == 0)) || status=1
    shown=$((shown + 1))
  done
}

# start NAME COMMAND...: runs the command as the phase NAME once fewer than $jobs are running.
start() {
  local name=$1 n=$started
  shift
  if ((jobs <= 1)); then
    phase "$name" "$@" || status=1
    return
  fi
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
    show_ended
  done
  (
    code=0
    phase "$name" "$@" >"$logs/$n.log" 2>&1 || code=$?
    echo "$code" >"$logs/$n.status"
  ) &
  started=$((started + 1))
}

for file in epub_suite.mjs reader_suite.mjs workspace_suite.mjs pdfview_suite.mjs map_suite.mjs \
  activity_suite.mjs search_suite.mjs library_suite.mjs local_server_suite.mjs ask_suite.mjs suite.mjs \
  data_suite.mjs review_suite.mjs filing_suite.mjs; do
  start "browser: $file" run_suite "$file"
done
start "browser: settings_suite.mjs (keyring)" env KESTROVAN_RUN_ONLY=settings_suite.mjs KESTROVAN_ARTIFACTS="$artifacts" \
  "$root/tests/support/with_keyring.sh" bash "$0" "$server" "$dist"
start "browser: settings_suite.mjs (no key store)" env KESTROVAN_RUN_ONLY=settings_suite.mjs \
  KESTROVAN_ARTIFACTS="$artifacts" KESTROVAN_KEY_STORE=none \
  env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kestrovan-bus bash "$0" "$server" "$dist"
wait
show_ended
exit $status

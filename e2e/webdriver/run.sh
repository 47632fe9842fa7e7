#!/usr/bin/env bash
# Runs the WebDriver suite against a built kestrovan under a fresh Xvfb display.
#   e2e/webdriver/run.sh build/debug/src/shell/kestrovan
# Screenshots: $KESTROVAN_ARTIFACTS (default build/e2e-artifacts).
set -euo pipefail

if [[ $# -ne 1 || ! -x $1 ]]; then
  echo "usage: $0 /path/to/kestrovan" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "$1")

# xvfb-run starts its own server on a free display and stops it when the suite ends.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  /usr/bin/python3 "$here/suite.py" "$binary"

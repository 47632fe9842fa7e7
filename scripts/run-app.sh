#!/usr/bin/env bash
# Builds and starts Kestrovan from this checkout on Debian 12.
#
#   ./scripts/run-app.sh            install what is missing, build front end and core, run
#   ./scripts/run-app.sh --no-run   the same without starting the window
#
# Missing Debian and npm packages are installed by scripts/setup.sh. The window opens on
# $DISPLAY, or under Xvfb when there is no display. KESTROVAN_SKIP_APT=1 skips apt-get.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

run=1
for arg in "$@"; do
  case $arg in
    --no-run) run=0 ;;
    *) echo "usage: $0 [--no-run]" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh app
if [[ -f ui/package.json ]]; then
  npm --prefix ui run build
fi

cmake --preset release
cmake --build --preset release --target kestrovan

((run)) || exit 0
app=build/release/src/shell/kestrovan
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$app"
fi
echo "No display: starting Kestrovan under Xvfb (stop it with Ctrl+C)."
exec xvfb-run -a -s "-screen 0 1280x800x24" "$app"

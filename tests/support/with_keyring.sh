#!/usr/bin/env bash
# Runs a command against a throw-away Secret Service: a private D-Bus session bus with
# gnome-keyring-daemon unlocked by a random password, its keyrings in a temporary home.
# Usage: with_keyring.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${KESTROVAN_IN_KEYRING_SESSION:-}" != 1 ]; then
  home=$(mktemp -d "${TMPDIR:-/tmp}/kestrovan-keyring-XXXXXX")
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  status=0
  env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL -u DISPLAY \
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" KESTROVAN_IN_KEYRING_SESSION=1 \
    dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2) || status=$?
  exit $status
fi

# Inside the private session: start the daemon, wait until it owns the Secret Service name.
head -c 18 /dev/urandom | base64 | tr -d '\n' >"$HOME/password"
gnome-keyring-daemon --foreground --unlock --components=secrets <"$HOME/password" >/dev/null &
daemon_pid=$!
stop_daemon() {
  kill "$daemon_pid" 2>/dev/null || true
  wait "$daemon_pid" 2>/dev/null || true
}
trap stop_daemon EXIT

for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; then
    break
  fi
  sleep 0.05
done

"$@"

#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kestrovan:
# the Debian packages below and the front end's npm packages from the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libsqlite3-dev nlohmann-json3-dev libasio-dev libssl-dev libicu-dev
  libcurl4-openssl-dev libzip-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth webkit2gtk-driver python3-selenium
  espeak-ng chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci when the installed tree is missing or older than the lock file.
if [ -f ui/package-lock.json ] && { [ ! -f ui/node_modules/.package-lock.json ] ||
   [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; }; then
  (cd ui && npm ci --no-audit --no-fund)
fi

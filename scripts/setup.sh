#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for Kestrovan: the Debian packages below and
# the front end's npm packages from the lock file.
#
#   scripts/setup.sh        everything: build, run and every test suite
#   scripts/setup.sh app    only what building and running the application needs
#
# Set KESTROVAN_SKIP_APT=1 to skip the package step.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phase_times.sh

app_packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev nlohmann-json3-dev libasio-dev libssl-dev libicu-dev zlib1g-dev
  libcurl4-openssl-dev libzip-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  espeak-ng xvfb xauth
)
test_packages=(
  clang-format chromium
  webkit2gtk-driver python3-selenium python3-gi gir1.2-gtk-3.0 libxtst6 libx11-6
  gnome-keyring dbus-daemon dbus-bin zip
  texlive-latex-base-doc fonts-droid-fallback
  ubuntu-packaging-guide-epub
)

packages=("${app_packages[@]}")
[ "${1:-all}" = app ] || packages+=("${test_packages[@]}")

# Installs the packages the machine lacks; explicit returns, as it runs under `phase`.
install_packages() {
  local missing=() sudo=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq || return
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

if [ "${KESTROVAN_SKIP_APT:-0}" != 1 ]; then
  phase "set-up: apt packages" install_packages
fi

# npm ci when the installed tree is missing or older than the lock file.
if [ -f ui/package-lock.json ] && { [ ! -f ui/node_modules/.package-lock.json ] ||
   [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; }; then
  phase "set-up: npm ci" env -C ui npm ci --no-audit --no-fund
fi

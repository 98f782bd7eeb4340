#!/usr/bin/env bash
# The one list of every package the project needs. Installs only what is missing.
set -euo pipefail

DEBIAN_PACKAGES=(
  # build tools
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev clang-format
  # libraries
  libssl-dev libicu-dev libdeflate-dev libexpat1-dev libboost1.81-dev libcurl4-openssl-dev libplist-dev
  libsecret-1-dev libzip-dev
  # the window, its web view and the page files compressed into the program
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev librsvg2-bin
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 openssl sox libxml2-utils
  # a session bus and a Secret Service for the tests of the stored sign-in
  dbus-x11 gnome-keyring
  # the page tests in a real browser, and the real window under a virtual display
  chromium xvfb xauth webkit2gtk-driver
  # the fonts that carry the page's marks (arrows, ticks, stars) beside the font it embeds
  fonts-dejavu-core
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The display font the page embeds and the page tests' browser driver, at the versions the
# lockfile pins; installed again only when the lockfile changed.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "Installing the node packages of package-lock.json" >&2
  npm ci --no-audit --no-fund >&2
fi

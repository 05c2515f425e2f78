#!/usr/bin/env bash
# Installs everything the build, the app and the tests need on Debian 12.
# Idempotent: packages already present are skipped, npm packages come from
# the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  g++-mingw-w64-x86-64
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libtomlplusplus-dev
  libcurl4-openssl-dev libsodium-dev minisign
  # desktop
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # page and tools (node itself below)
  chromium chromium-driver
  # headless desktop tests
  xvfb xauth openbox trayer tint2 xdotool x11-utils dbus-x11 webkit2gtk-driver
  iproute2 util-linux
  imagemagick
  # Chinese text in the pages and screenshots
  fonts-droid-fallback
  # the tray's own StatusNotifierItem menu; the Wayland desktop test
  libdbusmenu-glib-dev weston xwayland
  # Windows tests: Wine runs them, GoogleTest is built for MinGW from source
  wine wine64 googletest
  # TOML conformance corpus (toml-test); the Debian package: icons, build and checks
  golang-github-burntsushi-toml-dev
  librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream
  # the Windows installer (NSIS), its icon; libsodium for MinGW-w64 from
  # Debian's source package (apt-get source with dpkg-dev, autotools)
  nsis autoconf automake libtool
)

missing=()
# A node with npm may already come with the machine; else Debian's.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

if [ -f page/package-lock.json ]; then
  (cd page && npm ci --no-audit --no-fund --loglevel=error)
fi

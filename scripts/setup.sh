#!/usr/bin/env bash
# Installs what Lumora needs on Debian 12: what building and running it
# needs (scripts/run.sh), and with --tests also what the tests add
# (scripts/test.sh). Idempotent: packages already present are skipped, npm
# packages come from the lock file.
# usage: scripts/setup.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."

run_packages=(
  # build
  cmake ninja-build pkg-config g++
  nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev
  # the Codex check's loopback relay (header-only HTTP server)
  libcpp-httplib-dev
  # desktop, and the tray's own StatusNotifierItem menu
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  # the desktop file's icons, drawn at configure time
  librsvg2-bin
  # Chinese text in the pages
  fonts-droid-fallback
)
# The tests' headless desktop and its screenshots: always for the tests, for
# scripts/run.sh only where there is no display to run on.
headless_packages=(xvfb openbox trayer x11-utils dbus-x11 imagemagick)

test_packages=(
  clang libclang-rt-14-dev ccache
  libgtest-dev libgmock-dev libbenchmark-dev libtomlplusplus-dev minisign
  # the update proxy test's self-signed certificate
  openssl
  # the page's browser tests
  chromium chromium-driver
  # headless desktop tests: pointer and keys, WebDriver, private namespaces, Wayland
  xdotool webkit2gtk-driver iproute2 util-linux weston xwayland
  # Windows tests: MinGW builds them, Wine runs them, GoogleTest is built for MinGW from source
  g++-mingw-w64-x86-64 wine wine64 googletest
  # Latin and Chinese text in the Wine prefix (scripts/windows/wine-fonts.sh)
  fonts-wine fonts-dejavu-core
  # TOML conformance corpus (toml-test); the Debian package: build and checks
  golang-github-burntsushi-toml-dev
  dpkg-dev file lintian desktop-file-utils appstream
  # the Windows installer (NSIS); libsodium for MinGW-w64 from Debian's
  # source package (apt-get source with dpkg-dev, autotools)
  nsis autoconf automake libtool
  # Authenticode signatures on the Windows files, and reading their icon and
  # version resources back
  osslsigncode icoutils
)

packages=("${run_packages[@]}")
case "${1:-}" in
  "") [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || packages+=("${headless_packages[@]}") ;;
  --tests) packages+=("${headless_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [--tests]" >&2
    exit 2
    ;;
esac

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
  # On a fresh machine this takes minutes (Wine, Chromium) and -qq prints
  # nothing meanwhile: apt's status lines, shown every tenth.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get install -y -qq -o APT::Status-Fd=1 "${missing[@]}" |
    awk -F: '
      $1 == "dlstatus" || $1 == "pmstatus" {
        step = int($3 / 10) * 10
        if ($1 != kind || step > shown) { kind = $1; shown = step; printf "setup: %s %d%%\n", (kind == "dlstatus" ? "downloading" : "installing"), step; fflush() }
        next
      }
      { print; fflush() }'
fi

if [ -f page/package-lock.json ]; then
  scripts/npm-ci.sh page
fi
if [ "${1:-}" = --tests ]; then
  # the real Codex CLI at a pinned version for the Codex check's test: npm
  # installs only this machine's native package (about 400 MB)
  scripts/npm-ci.sh tests/cli/codex_check/real_codex
fi

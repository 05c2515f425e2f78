#!/usr/bin/env bash
# Builds the per-user Windows installer <build>/package/lumora-<version>-setup.exe
# with NSIS (makensis) from a MinGW-w64 build, beside the .deb of
# scripts/package.sh. packaging/windows/lumora.nsi describes the installer
# and its command line (/P passive, /R start Lumora when done, /S silent).
#
#   scripts/package-windows.sh [build folder] [CMake arguments...]
#
# The build folder (default build-windows-package) is configured as a
# Release cross build when it has not been, and its programs built. lumora.exe and
# WebView2Loader.dll are packaged when the build has them.
#
# With LUMORA_SIGNING_CERTIFICATE and LUMORA_SIGNING_KEY set (and
# LUMORA_TIMESTAMP_URL where there is a time-stamp server), both programs,
# the uninstaller and the installer carry an Authenticode signature
# (scripts/windows/sign-file.sh); without them the files are unsigned. The
# updater's minisign signature is made over the finished installer either
# way, and it alone decides whether an update installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-windows-package}
shift || true

# Progress goes to standard error: the last line on standard output is the
# installer's path, which callers read.
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package-windows: configuring $build (about 2 min in a new folder)" >&2
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DLUMORA_BUILD_BENCHMARKS=OFF "$@" >/dev/null
fi
# The programs it packages; lumora.exe once the build has the desktop program.
targets=(lumora-codex)
cmake --build "$build" --target help | grep -qx 'lumora: phony' && targets+=(lumora)
echo "package-windows: building ${targets[*]} in $build" >&2
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" >&2

identity=$build/packaging/windows/identity.nsh
version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$identity")
out=$PWD/$build/package
mkdir -p "$out"
# The programs' own icon (cmake/WindowsResources.cmake) is the installer's
# and the uninstaller's too.
icon=$PWD/$build/generated/windows/lumora.ico

signing=0
if [ -n "${LUMORA_SIGNING_CERTIFICATE:-}" ] || [ -n "${LUMORA_SIGNING_KEY:-}" ]; then
  [ -f "${LUMORA_SIGNING_CERTIFICATE:-}" ] && [ -f "${LUMORA_SIGNING_KEY:-}" ] || {
    echo "package-windows: LUMORA_SIGNING_CERTIFICATE and LUMORA_SIGNING_KEY must both name files" >&2
    exit 1
  }
  signing=1
fi
sign=$root/scripts/windows/sign-file.sh

# The packaged programs, copied out of the build so that signing leaves the
# build's own files as the linker made them.
programs=$out/programs
rm -rf "$programs"
mkdir -p "$programs"
options=()
cp "$build/bin/lumora-codex.exe" "$programs/"
if [ -f "$build/bin/lumora.exe" ]; then
  cp "$build/bin/lumora.exe" "$programs/"
  options+=(-DWITH_DESKTOP)
fi
# Microsoft's DLL, signed by Microsoft: packaged as it comes.
if [ -f "$build/bin/WebView2Loader.dll" ]; then
  cp "$build/bin/WebView2Loader.dll" "$programs/"
  options+=(-DWITH_WEBVIEW2_LOADER)
fi
if ((signing)); then
  for program in "$programs"/lumora-codex.exe "$programs"/lumora.exe; do
    [ -f "$program" ] && "$sign" "$program"
  done
  # makensis signs the uninstaller it writes into the installer.
  options+=(-DSIGN="$sign")
fi
setup=$out/lumora-$version-setup.exe
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 \
  -DIDENTITY="$PWD/$identity" -DPROGRAMS="$programs" -DICON="$icon" \
  -DOUTFILE="$setup" "${options[@]}" packaging/windows/lumora.nsi
((signing)) && "$sign" "$setup"
echo "$setup"

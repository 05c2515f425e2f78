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
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-windows-package}
shift || true

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DLUMORA_BUILD_BENCHMARKS=OFF "$@" >/dev/null
fi
# The programs it packages; lumora.exe once the build has the desktop program.
targets=(lumora-codex)
cmake --build "$build" --target help | grep -qx 'lumora: phony' && targets+=(lumora)
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

identity=$build/packaging/windows/identity.nsh
version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$identity")
out=$PWD/$build/package
mkdir -p "$out/icon"

# The icon of the installer, the uninstaller and the Uninstall entry, from
# the same drawing as the Linux icons.
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" packaging/linux/com.lumora.desktop.svg -o "$out/icon/$size.png"
done
convert "$out"/icon/{16,24,32,48,64,256}.png "$out/icon/lumora.ico"

options=()
[ -f "$build/bin/lumora.exe" ] && options+=(-DWITH_DESKTOP)
[ -f "$build/bin/WebView2Loader.dll" ] && options+=(-DWITH_WEBVIEW2_LOADER)
setup=$out/lumora-$version-setup.exe
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 \
  -DIDENTITY="$PWD/$identity" -DPROGRAMS="$PWD/$build/bin" -DICON="$out/icon/lumora.ico" \
  -DOUTFILE="$setup" "${options[@]}" packaging/windows/lumora.nsi
echo "$setup"

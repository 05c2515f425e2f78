#!/usr/bin/env bash
# The Windows stage: builds the text helpers, engine, TOML editor and
# restart tests and lumora-codex.exe with MinGW-w64, checks that the
# programs import system DLLs only, and runs the tests under Wine, among
# them lumora-codex.exe against the Linux build's lumora-codex, then
# installs, updates and uninstalls the Windows installer.
# Expects the Linux build in build/ (scripts/test.sh makes it first).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
linux_cli=${LUMORA_LINUX_CLI:-$root/build/bin/lumora-codex}

wine_loader=/usr/lib/wine/wine64
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono, no Gecko, no menu entries: a console-only prefix starts quickly.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Windows build (MinGW-w64)"
# The configure output is shown when it fails (under CI a missing WebView2
# SDK or `dotnet` is such a failure) and kept in the build folder.
mkdir -p build-windows
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DLUMORA_BUILD_BENCHMARKS=OFF \
  -DLUMORA_WINDOWS_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_loader" -DLUMORA_LINUX_CLI="$linux_cli" \
  >build-windows/configure.log 2>&1 || { cat build-windows/configure.log >&2; exit 1; }
grep -a 'lumora.exe skipped' build-windows/configure.log || true
cmake --build build-windows -j "$jobs"

# DLLs every Windows installation has.
system_dlls='kernel32|user32|gdi32|advapi32|shell32|shlwapi|shcore|ole32|oleaut32|dwmapi|msvcrt|ws2_32|winhttp|urlmon|api-ms-win-[a-z0-9-]+'
system_dlls_only() {
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  if grep -Evx "($system_dlls)\.dll" <<<"$imports"; then
    echo "$1 imports DLLs that Windows does not ship (above)" >&2
    exit 1
  fi
}

echo "== imports: system DLLs only"
system_dlls_only build-windows/bin/lumora-codex.exe

echo "== Wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for the whole run, kept up between programs
"$wine_loader" wineboot -i >/dev/null 2>&1
scripts/windows/wine-fonts.sh  # Latin and Chinese text in every window the stage shows
ctest --test-dir build-windows --output-on-failure -j "$jobs"

# ---- lumora.exe, the desktop program (WebView2) --------------------------
# Built when the WebView2 SDK could be fetched (dotnet); the configure step
# says why when it was not.
if [ -f build-windows/bin/lumora.exe ]; then
  echo "== lumora.exe: imports"
  # WebView2Loader.dll is loaded at run time, not imported.
  system_dlls_only build-windows/bin/lumora.exe
  echo "== lumora.exe under Xvfb without a WebView2 runtime"
  scripts/windows/desktop-wine.sh "$root/build-windows/bin/lumora.exe" "$work" "$root/build-windows/test-artifacts/desktop"
  echo "== lumora.exe: the installer's quit and a failed start"
  scripts/windows/desktop-lifecycle-wine.sh "$root/build-windows/bin/lumora.exe" "$root/build-windows/bin/desktop_probe.exe" \
    "$work" "$root/build-windows/test-artifacts/desktop"
  echo "== lumora.exe under Xvfb on the WebView2 stand-in: self-test and the page's scenarios"
  stand_in_start=$(date +%s)
  scripts/windows/desktop-stand-in.sh build-windows "$work" "$root/build-windows/test-artifacts/desktop"
  echo "WebView2 stand-in stage: $(($(date +%s) - stand_in_start)) s"
elif [ -n "${CI:-}" ]; then
  echo "== lumora.exe was not built (build-windows/configure.log says why); CI needs it" >&2
  exit 1
else
  echo "== lumora.exe was not built (see above): desktop stage skipped"
fi

echo "== installer and update under Wine"
scripts/windows/test-installer.sh build-windows "$work"
echo "Windows stage: $SECONDS s"

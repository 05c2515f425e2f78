#!/usr/bin/env bash
# The Windows stage, one step per call; CTest runs the steps as the
# `windows` stages (tests/stages/CMakeLists.txt: `ctest --test-dir build
# -L windows`), which builds once and shares one Wine prefix:
#   build       MinGW-w64 build of the programs and their tests in build-windows
#   imports     lumora-codex.exe and lumora.exe import system DLLs only
#   prefix      the Wine prefix (build-windows/stage-work/prefix) with its fonts
#   tests       the test programs under Wine, among them lumora-codex.exe
#               against the Linux build's lumora-codex (LUMORA_LINUX_CLI)
#   no-runtime  lumora.exe under Xvfb without a WebView2 runtime
#   lifecycle   lumora.exe: the installer's quit and a failed start
#   stand-in    lumora.exe on the WebView2 stand-in: self-test and the page's scenarios
#   installer   installs, updates and uninstalls the Windows installer
#   prefix-end  stops Wine and removes the prefix
# Each Wine step starts and ends its own Wine server in the shared prefix.
# The lumora.exe steps are skipped (exit 77) when lumora.exe was not built
# (no dotnet: build-windows/configure.log says why); under CI (`CI` set)
# that fails the build step instead.
#
#   scripts/test-windows.sh STEP
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
build=build-windows
step=${1:-}

wine_loader=/usr/lib/wine/wine64
work=$root/$build/stage-work
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono, no Gecko, no menu entries: a console-only prefix starts quickly.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
artifacts=$root/$build/test-artifacts/desktop
skipped=77

# DLLs every Windows installation has.
system_dlls='kernel32|user32|gdi32|advapi32|shell32|shlwapi|shcore|ole32|oleaut32|dwmapi|msvcrt|ws2_32|winhttp|urlmon|api-ms-win-[a-z0-9-]+'
system_dlls_only() {
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  if grep -Evx "($system_dlls)\.dll" <<<"$imports"; then
    echo "$1 imports DLLs that Windows does not ship (above)" >&2
    exit 1
  fi
  echo "$1: $(tr '\n' ' ' <<<"$imports")"
}
# A step that runs Wine ends the prefix's Wine server (and whatever the
# step left running) when it ends: CTest waits for every process holding a
# test's output. Where a step does not start its own (on its display, in
# its network namespace), one server and Wine's services are started away
# from the step's output first, or the step's first program would start
# the services with its own.
wine_step() {
  [ -d "$WINEPREFIX/drive_c" ] || { echo "no Wine prefix: run the prefix step first" >&2; exit 1; }
  trap 'wineserver -k 2>/dev/null || true' EXIT
}
start_wine() {
  wineserver -p </dev/null >/dev/null 2>&1
  "$wine_loader" wineboot "$@" </dev/null >/dev/null 2>&1
}
needs_lumora_exe() {
  [ -f "$build/bin/lumora.exe" ] && return 0
  echo "lumora.exe was not built ($build/configure.log says why): skipped"
  exit "$skipped"
}

case $step in
  build)
    echo "== Windows build (MinGW-w64): configure (about 2 min in a new folder: libsodium, the WebView2 SDK), then build"
    # The configure output is shown as it comes and kept in the build
    # folder; under CI a missing WebView2 SDK or `dotnet` fails it.
    mkdir -p "$build"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DLUMORA_BUILD_BENCHMARKS=OFF \
      -DLUMORA_WINDOWS_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_loader" \
      -DLUMORA_LINUX_CLI="${LUMORA_LINUX_CLI:-$root/build/bin/lumora-codex}" 2>&1 | tee "$build/configure.log"
    cmake --build "$build" -j "$jobs"
    if [ ! -f "$build/bin/lumora.exe" ] && [ -n "${CI:-}" ]; then
      echo "lumora.exe was not built ($build/configure.log says why); CI needs it" >&2
      exit 1
    fi
    ;;
  imports)
    system_dlls_only "$build/bin/lumora-codex.exe"
    # WebView2Loader.dll is loaded at run time, not imported.
    [ -f "$build/bin/lumora.exe" ] && system_dlls_only "$build/bin/lumora.exe"
    ;;
  prefix)
    "$0" prefix-end
    mkdir -p "$WINEPREFIX"
    trap 'wineserver -k 2>/dev/null || true' EXIT
    start_wine -i
    scripts/windows/wine-fonts.sh  # Latin and Chinese text in every window the stage shows
    echo "Wine prefix ready: $WINEPREFIX"
    ;;
  tests)
    wine_step
    start_wine
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
    ;;
  no-runtime)
    needs_lumora_exe
    wine_step
    scripts/windows/desktop-wine.sh "$root/$build/bin/lumora.exe" "$work" "$artifacts"
    ;;
  lifecycle)
    needs_lumora_exe
    wine_step
    scripts/windows/desktop-lifecycle-wine.sh "$root/$build/bin/lumora.exe" "$root/$build/bin/desktop_probe.exe" \
      "$work" "$artifacts"
    ;;
  stand-in)
    needs_lumora_exe
    wine_step
    scripts/windows/desktop-stand-in.sh "$build" "$work" "$artifacts"
    ;;
  installer)
    wine_step
    start_wine
    scripts/windows/test-installer.sh "$build" "$work"
    ;;
  prefix-end)
    if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
    rm -rf "$work"
    ;;
  *)
    echo "usage: scripts/test-windows.sh build|imports|prefix|tests|no-runtime|lifecycle|stand-in|installer|prefix-end" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# lumora.exe under Wine on the WebView2 stand-in
# (tests/lib/desktop/win32/webview2_stand_in, docs/windows.md): the
# self-test, then the page's scenarios (tests/lib/desktop/win32/
# wine_stand_in.test.mjs) against the local service stand-in, in a private
# network namespace so that the service's port built into the page and the
# stand-in's DevTools port are free. Screenshots go to ARTIFACT_DIR.
# usage: desktop-stand-in.sh BUILD_DIR WORK_DIR ARTIFACT_DIR (Wine prefix in WINEPREFIX)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd) work=$2/stand-in artifacts=$3
mkdir -p "$work" "$artifacts"
service=$(sed -n 's/^LUMORA_SERVICE_BASE_URL:STRING=//p' "$build/CMakeCache.txt")
export LUMORA_EXE=$build/bin/lumora.exe STAND_IN_DLL=$build/webview2-stand-in/WebView2Loader.dll
export LUMORA_SERVICE_BASE_URL=$service WORK_DIR=$work ARTIFACTS=$artifacts LC_ALL=C.UTF-8
[ -f "$STAND_IN_DLL" ] || { echo "no WebView2 stand-in at $STAND_IN_DLL" >&2; exit 1; }
exec unshare --net -- sh -c 'ip link set lo up && exec node --test --test-timeout=900000 "$0"' \
  "$root/tests/lib/desktop/win32/wine_stand_in.test.mjs"

#!/usr/bin/env bash
# lumora.exe under Wine, on a private Xvfb display with a window manager
# (scripts/windows/wine-desktop.sh), with no WebView2 runtime: what its
# windows show, and how it ends.
#   0. the runtime-missing window and the tray menu draw their Latin and
#      Chinese text with the prefix's fonts (scripts/windows/wine-fonts.sh),
#      not as boxes: their screenshots make many marks of many sizes
#      (tests/support/text_ink.sh);
#   1. the installer's quit message (sent by desktop_probe.exe as the
#      installer sends it) while the main window is active: both windows are
#      hidden and the icon removed before the message loop ends (read from
#      Wine's win and systray traces), the program ends with 0 and its icon
#      is gone from Wine's tray;
#   2. a settings folder that cannot be made (a file stands in its place):
#      a message box says "error while building Lumora" and why (its text
#      read through the API), and the program ends with 1.
# Every wait is bounded.
# usage: desktop-lifecycle-wine.sh LUMORA_EXE PROBE_EXE WORK_DIR ARTIFACT_DIR (Wine prefix in WINEPREFIX)
set -euo pipefail
exe=$1 probe=$2 work=$3/desktop-lifecycle artifacts=$4
source "$(dirname "$0")/wine-desktop.sh"
wine_loader=/usr/lib/wine/wine64
export LC_ALL=C.UTF-8
mkdir -p "$work" "$artifacts"
log=$work/lumora.log

fail() {
  echo "desktop-lifecycle: $*" >&2
  import -window root "$artifacts/lifecycle-failure.png" 2>/dev/null || true
  exit 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }

lumora_pid=''
cleanup() {
  [ -n "$lumora_pid" ] && kill "$lumora_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  stop_wine_display
}
trap cleanup EXIT

start_wine_display "$work"
"$(dirname "$0")/wine-fonts.sh"
# A server, and with it Wine's desktop and tray, on this display.
wineserver -k 2>/dev/null || true
wineserver -p
ink_root=$(cd "$(dirname "$0")/../.." && pwd)/tests/support/text_ink.sh
# text_drawn PNG MARKS SIZES: at least that many marks of that many sizes.
text_drawn() {
  local marks sizes
  read -r marks sizes < <("$ink_root" "$1")
  echo "$(basename "$1"): $marks marks of $sizes sizes"
  ((marks >= $2 && sizes >= $3)) || fail "$(basename "$1") shows no text (boxes or an empty window)"
}

echo "-- the runtime-missing window and the tray menu: text, not boxes"
WINEDEBUG=trace+win,trace+systray "$wine_loader" "$exe" 2>"$log" &
lumora_pid=$!
wait_for 90 "tray window" visible '^Wine System Tray$'
wait_for 60 "main window" visible '^Lumora$'
main=$(visible '^Lumora$' | head -1)
sleep 1  # let it paint
import -window "$main" "$artifacts/lifecycle-runtime-missing.png"
text_drawn "$artifacts/lifecycle-runtime-missing.png" 150 20
click_tray_icon 3
wait_for 20 "tray menu" tray_menu_window
sleep 1
import -window "$(tray_menu_window)" "$artifacts/lifecycle-tray-menu.png"
text_drawn "$artifacts/lifecycle-tray-menu.png" 25 10
# Keys do not reach the menu under Wine: a click beside it closes it.
xdotool mousemove 640 400 click 1
menu_closed() { ! tray_menu_window; }
wait_for 10 "closed tray menu" menu_closed

echo "-- the installer's quit message while the main window is active"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
wait_for 10 "active main window" test "$(xdotool getactivewindow 2>/dev/null)" = "$main"
from=$(($(wc -l <"$log") + 1))
main_handle=$("$wine_loader" "$probe" quit | tr -d '\r') || fail "the probe found no running Lumora"
wait_for 10 "end after the quit message" ended "$lumora_pid"
quit_rc=0
wait "$lumora_pid" || quit_rc=$?
lumora_pid=''
((quit_rc == 0)) || fail "the installer's quit ended the program with $quit_rc"
wait_for 5 "tray icon removal" hidden '^Wine System Tray$'
# The order, from the traces written after the message: the main window's
# hide (show_window with command 0), then the icon's removal (NIM_DELETE).
order=$(tail -n +"$from" "$log" | perl -ne '
  BEGIN { $main = hex(shift) }
  if (/show_window hwnd=(?:0x)?([0-9a-f]+), cmd=0\b/i && hex($1) == $main) { print "main hidden\n" unless $hidden++ }
  if (/Shell_NotifyIconW.*dwMessage = 2\b/ || /NIM_DELETE/) { print "icon removed\n" unless $removed++ }
' "$main_handle")
echo "order: $(tr '\n' ' ' <<<"$order")"
[ "$order" = $'main hidden\nicon removed' ] || fail "the windows were not hidden before the icon went: $order"
echo "installer's quit: exit 0, main window hidden, then the icon removed"

echo "-- a settings folder that cannot be made"
appdata=$(winepath -u "$("$wine_loader" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
blocker=$appdata/com.lumora.desktop
# The earlier runs made the folder: it is put back afterwards.
saved=''
if [ -e "$blocker" ]; then
  saved=$work/saved-settings-folder
  rm -rf "$saved"
  mv "$blocker" "$saved"
fi
echo "not a folder" >"$blocker"
"$wine_loader" "$exe" 2>"$work/failure.log" &
lumora_pid=$!
box=$("$wine_loader" "$probe" message-box Lumora 60 | tr -d '\r') || fail "no message box"
wait_for 10 "end after the message box" ended "$lumora_pid"
failure_rc=0
wait "$lumora_pid" || failure_rc=$?
lumora_pid=''
rm -f "$blocker"
[ -n "$saved" ] && mv "$saved" "$blocker"
echo "message box: $(tr '\n' '|' <<<"$box")"
[ "$(head -n1 <<<"$box")" = "error while building Lumora" ] || fail "the box says: $box"
grep -q 'com.lumora.desktop' <<<"$box" || fail "the box does not name the folder: $box"
((failure_rc == 1)) || fail "the failed start ended with $failure_rc"
hidden '^Wine System Tray$' || fail "a tray icon stayed after the failed start"
echo "failed start: the box said why, exit 1"

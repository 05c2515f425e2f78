#!/usr/bin/env bash
# lumora.exe under Wine with no WebView2 runtime, on a private Xvfb display
# with a window manager (scripts/windows/wine-desktop.sh):
# the icon appears in Wine's system tray window, the main window says the
# runtime is missing (screenshot kept), a second launch hands over to the
# first copy and ends with 0, a left click brings the main window back, the
# menu holds the six items in order, its start-at-login item writes the
# Run value and is checked at the next showing, and its last item ends the
# program with 0. Every wait is bounded.
# usage: desktop-wine.sh LUMORA_EXE WORK_DIR ARTIFACT_DIR (Wine prefix in WINEPREFIX)
set -euo pipefail
exe=$1 work=$2/desktop artifacts=$3
source "$(dirname "$0")/wine-desktop.sh"
wine_loader=/usr/lib/wine/wine64
export LC_ALL=C.UTF-8
mkdir -p "$work" "$artifacts"
log=$work/lumora.log

fail() {
  echo "desktop-wine: $*" >&2
  import -window root "$artifacts/lumora-failure.png" 2>/dev/null || true
  exit 1
}
has_line() { grep -aq "$1" "$log"; }

lumora_pid=''
cleanup() {
  [ -n "$lumora_pid" ] && kill "$lumora_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  stop_wine_display
}
trap cleanup EXIT

start_wine_display "$work"

# Chinese text drawn with a font Debian has (Tahoma is Wine's menu and
# message font), so the screenshots can be read.
"$wine_loader" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
  /t REG_MULTI_SZ /d 'DroidSansFallbackFull.ttf,Droid Sans Fallback' /f >/dev/null 2>&1
# A server, and with it Wine's desktop and tray, on this display.
wineserver -k 2>/dev/null || true
wineserver -p

echo "-- start: tray icon and the runtime-missing window"
# The menu channel's trace names each menu item as user32 receives it.
WINEDEBUG=trace+menu "$wine_loader" "$exe" 2>"$log" &
lumora_pid=$!
wait_for 90 "tray window" visible '^Wine System Tray$'
wait_for 60 "main window" visible '^Lumora$'
main=$(visible '^Lumora$' | head -1)
sleep 1  # let it paint
import -window "$main" "$artifacts/lumora-runtime-missing.png"
colours=$(convert "$artifacts/lumora-runtime-missing.png" -format %k info:)
((colours > 8)) || fail "the runtime-missing window is blank ($colours colours)"
size=$(identify -format %wx%h "$artifacts/lumora-runtime-missing.png")
echo "runtime-missing window drawn: $size, $colours colours ($artifacts/lumora-runtime-missing.png)"

echo "-- close hides; a second launch hands over and ends with 0"
xdotool windowfocus "$main" key alt+F4
wait_for 10 "hidden main window after alt+F4" hidden '^Lumora$'
second_rc=0
timeout 60 "$wine_loader" "$exe" 2>/dev/null || second_rc=$?
((second_rc == 0)) || fail "the second launch ended with $second_rc"
kill -0 "$lumora_pid" || fail "the first copy ended"
wait_for 10 "main window after the second launch" visible '^Lumora$'

echo "-- left click on the icon brings up the main window"
xdotool windowfocus "$main" key alt+F4
wait_for 10 "hidden main window" hidden '^Lumora$'
click_tray_icon 1
wait_for 10 "main window after a left click" visible '^Lumora$'

# open_menu: right-clicks the icon and prints the menu it tracked, one
# "label<TAB>checked" line per item (0 or 1), read from the trace written
# since the click. The menu stays open.
open_menu() {
  local from=$(($(wc -l <"$log") + 1))
  click_tray_icon 3
  wait_for 20 "menu" menu_tracked_since "$from"
  wait_for 10 "menu window" tray_menu_window
  sleep 1
  tail -n +"$from" "$log" | perl -CS -ne '
    $tracked = hex($1) if /NtUserTrackPopupMenuEx hmenu 0x([0-9a-f]+)/;
    push @{$items{hex($1)}}, [$3, hex($2) & 0x8 ? 1 : 0]
      if /InsertMenuW hMenu ([0-9A-Fa-f]+), .*flags ([0-9a-f]+), .* str L"(.*)"$/;
    END {
      for (@{$items{$tracked}}) { my ($label, $checked) = @$_; $label =~ s/\\([0-9a-f]{4})/chr(hex($1))/ge; print "$label\t$checked\n"; }
    }'
}
menu_tracked_since() { tail -n +"$1" "$log" | grep -aq 'track_menu hmenu='; }
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

echo "-- the menu: six items in order; 开机启动 unchecked without the Run value"
menu=$(open_menu)
import -window "$(tray_menu_window)" "$artifacts/lumora-tray-menu.png"
labels=$(cut -f1 <<<"$menu")
expected=$'打开\n查看用量\n安装 Codex 配置\n清除 Codex 配置\n开机启动\n退出'
[ "$labels" = "$expected" ] || fail "menu items: $(tr '\n' '|' <<<"$labels")"
echo "menu: $(tr '\n' ' ' <<<"$labels")"
[ "$(grep -a '^开机启动' <<<"$menu" | cut -f2)" = 0 ] || fail "开机启动 checked with no Run value"

echo "-- 开机启动 writes the Run value; the next showing has it checked"
click_tray_menu_item 5 6
wait_for 10 "Run value" "$wine_loader" reg query "$run_key" /v Lumora
run_value=$("$wine_loader" reg query "$run_key" /v Lumora 2>/dev/null | tr -d '\r' | grep -a Lumora)
grep -aq 'lumora.exe" --background$' <<<"$run_value" || fail "Run value: $run_value"
menu=$(open_menu)
[ "$(grep -a '^开机启动' <<<"$menu" | cut -f2)" = 1 ] || fail "开机启动 unchecked with the Run value set"
echo "start at login: $run_value"

echo "-- the last item quits with 0"
start=$(date +%s%N)
click_tray_menu_item 6 6
# A hang limit; the time itself is measured by benchmark-desktop.sh.
for _ in $(seq 50); do kill -0 "$lumora_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$lumora_pid" 2>/dev/null && fail "still running 5 s after quit"
quit_rc=0
wait "$lumora_pid" || quit_rc=$?
lumora_pid=''
((quit_rc == 0)) || fail "quit ended the program with $quit_rc"
echo "quit: exit 0 after $((($(date +%s%N) - start) / 1000000)) ms"
hidden '^Wine System Tray$' || fail "the tray icon stayed"
# The later stages share this prefix and compare its keys: no start at
# login is left behind.
"$wine_loader" reg delete "$run_key" /v Lumora /f >/dev/null 2>&1 || fail "the Run value could not be removed"

# Sourced by the scripts that drive lumora.exe under Wine: a private Xvfb
# display with a window manager, and the notification-area menu worked with
# the pointer.
#
# Without a window manager Wine's X11 driver waits up to 2 s for each
# window it hides to be withdrawn, which nobody does; a desktop always has
# one. Keys do not reach a tray menu under it (the hidden window that owns
# the menu cannot take the X focus), so items are clicked.

# wait_for SECONDS DESCRIPTION COMMAND...: polls every 0.2 s; the sourcing
# script's fail() says what was missing.
wait_for() {
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || fail "no $what after ${seconds} s"
    sleep 0.2
  done
}
visible() { xdotool search --onlyvisible --name "$1"; }
hidden() { ! xdotool search --onlyvisible --name "$1"; }

# start_wine_display WORK_DIR: sets DISPLAY, display_pids.
start_wine_display() {
  local work=$1 i
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
  display_pids=$!
  for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(head -1 "$work/display")
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  display_pids="$display_pids $!"
}
stop_wine_display() {
  [ -n "${display_pids:-}" ] && kill $display_pids 2>/dev/null
  display_pids=''
  return 0
}

# wine_tray_window: the id of Wine's own tray window, when it shows.
wine_tray_window() { xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -1; }

# click_tray_icon BUTTON: our icon is the first one, in the top-left corner.
click_tray_icon() { xdotool mousemove --window "$(wine_tray_window)" 10 10 sleep 0.3 click "$1"; }

# tray_menu_window: the menu lumora.exe shows (a window of its own with no
# title), once it is up.
tray_menu_window() {
  local window
  for window in $(xdotool search --onlyvisible --classname '^lumora\.exe$' 2>/dev/null); do
    [ -z "$(xdotool getwindowname "$window" 2>/dev/null)" ] && { echo "$window"; return 0; }
  done
  return 1
}

# point_at_tray_menu_item INDEX COUNT: moves the pointer onto item INDEX
# (from 1) of the open menu of COUNT items, at the middle of its share of
# the menu's height.
point_at_tray_menu_item() {
  local menu height width
  menu=$(tray_menu_window) || { echo "no tray menu is open" >&2; return 1; }
  eval "$(xwininfo -id "$menu" | awk '/Width:/ { print "width=" $2 } /Height:/ { print "height=" $2 }')"
  xdotool mousemove --window "$menu" $((width / 2)) $((height * (2 * $1 - 1) / (2 * $2))) sleep 0.2
}
# click_tray_menu_item INDEX COUNT: clicks that item.
click_tray_menu_item() { point_at_tray_menu_item "$@" && xdotool click 1; }

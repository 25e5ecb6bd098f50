# Drives the player on a virtual X server with real input events (sourced by the player's
# end-to-end test and by the demo).
#   xd_start_x WORKDIR            starts Xvfb (XD_SCREEN, 1024x768x24 by default, 96 dpi) on a free
#                                 display, exports DISPLAY; the server keeps its resources when
#                                 its clients leave (-noreset)
#   xd_set_dpi DPI                sets the toolkits' logical resolution (the Xft.dpi resource, as
#                                 a desktop does; needs xrdb)
#   xd_start_player FILE TITLE [ARG...]  starts a packed player file and waits for its window
#   xd_start_wine FILE TITLE [ARG...]    the same for a Windows .exe under wine (VELK_WINE, set by
#                                 packaging/windows/wine-env.sh)
#   xd_wait_window NAME [SECONDS] waits for a visible window of that name (under wine's desktop the
#                                 active window gets the keys: nothing is focused by hand)
#   xd_key KEY...                 presses keys (xdotool key names) in the focused window
#   xd_type TEXT                  types Latin letters and digits
#   xd_click X Y                  moves the mouse there and clicks the left button
#   xd_drag X1 Y1 X2 Y2           presses at the first point, moves in steps, releases at the second
#   xd_focus NAME [SECONDS]       waits for a window of that name and gives it the focus
#   xd_shot FILE                  writes a screenshot of the whole screen (needs ImageMagick's import)
#   xd_wait_exit SECONDS          waits for the player to end; sets XD_EXIT to its exit code
#   xd_cleanup                    ends what was started (called on exit)
# With the accessibility bus (under dbus-run-session), the player's controls are found at run time:
#   xd_probe_start                starts tools/atspi-probe.py; players started after it have their
#                                 accessibility bridge on
#   xd_find COND...               waits for a shown object of the player that meets the conditions
#                                 (tools/atspi-probe.py: name=, role=, state=, window=, desc=, ...);
#                                 sets XD_X, XD_Y (its centre), XD_W, XD_H
#   xd_absent COND...             waits until no shown object of the player meets them
#   xd_click_on COND...           clicks the centre of such an object
#   xd_drag_onto COND... -- COND...  drags the first object onto the second
#   xd_settle                     waits until the screen holds still (three equal pictures in a row)
# Without a window manager nothing focuses new windows: every new top-level window is focused
# explicitly. xdotool's "type" loses Cyrillic letters on Xvfb (it remaps keycodes on the fly):
# Cyrillic is sent with xd_key and keysym names (Cyrillic_em ..., shift+Cyrillic_em for a capital).

XD_STEP=${XD_STEP:-0.4}
XD_SCREEN=${XD_SCREEN:-1024x768x24}
XD_LOG=${XD_LOG:-/dev/null}
XD_XVFB_PID=
XD_PLAYER_PID=
XD_EXIT=
XD_TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
XD_PROBE_PID=

xd_cleanup() {
  if [ -n "$XD_PLAYER_PID" ] && kill -0 "$XD_PLAYER_PID" 2>/dev/null; then kill "$XD_PLAYER_PID" 2>/dev/null || true; fi
  if [ -n "${XD_PROBE_PID:-}" ]; then
    kill "$XD_PROBE_PID" 2>/dev/null || true
    wait "$XD_PROBE_PID" 2>/dev/null || true
  fi
  XD_PROBE_PID=
  if [ -n "$XD_XVFB_PID" ] && kill -0 "$XD_XVFB_PID" 2>/dev/null; then kill "$XD_XVFB_PID" 2>/dev/null || true; fi
  XD_PLAYER_PID=
  XD_XVFB_PID=
}

xd_start_x() {
  local work=$1 n
  rm -f "$work/display"
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 "$XD_SCREEN" -dpi 96 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  XD_XVFB_PID=$!
  exec 5>&-
  for _ in $(seq 1 100); do
    n=$(tr -d '\n' <"$work/display" 2>/dev/null || true)
    [ -n "$n" ] && break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    echo "xdrive: Xvfb did not start (see $work/xvfb.log)" >&2
    return 1
  fi
  export DISPLAY=:$n
}

xd_set_dpi() {
  local file
  file=$(mktemp "${TMPDIR:-/tmp}/xdrive-res-XXXXXX")
  printf 'Xft.dpi:\t%s\n' "$1" >"$file"
  xrdb -nocpp -load "$file"
  rm -f "$file"
}

xd_start_player() {
  local file=$1 title=$2
  shift 2
  QT_QPA_PLATFORM=xcb "$file" "$@" >"$XD_LOG" 2>&1 &
  XD_PLAYER_PID=$!
  xd_focus "$title" 15
}

xd_start_wine() {
  local file=$1 title=$2
  shift 2
  "$VELK_WINE" "$file" "$@" >"$XD_LOG" 2>&1 &
  XD_PLAYER_PID=$!
  xd_wait_window "$title" 30
}

xd_wait_window() {
  local name=$1 secs=${2:-15}
  for _ in $(seq 1 $((secs * 10))); do
    if xdotool search --onlyvisible --name "^${name}\$" >/dev/null 2>&1; then
      sleep "$XD_STEP"
      return 0
    fi
    if [ -n "$XD_PLAYER_PID" ] && ! kill -0 "$XD_PLAYER_PID" 2>/dev/null; then
      echo "xdrive: the program ended while waiting for \"$name\"" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "xdrive: no window named \"$name\"; the windows are:" >&2
  xdotool search --onlyvisible --name . getwindowname %@ >&2 || true
  return 1
}

xd_key() {
  xdotool key --delay 60 "$@"
  sleep "$XD_STEP"
}

xd_type() {
  xdotool type --delay 60 "$1"
  sleep "$XD_STEP"
}

xd_click() {
  xdotool mousemove --sync "$1" "$2" click 1
  sleep "$XD_STEP"
}

xd_drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 i
  xdotool mousemove --sync "$x1" "$y1" mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((x1 + (x2 - x1) * i / 8)) $((y1 + (y2 - y1) * i / 8))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep "$XD_STEP"
}

# Waits (up to SECONDS, 10 by default) for the newest visible window of that name, then focuses it.
xd_focus() {
  local name=$1 secs=${2:-10} wid=
  for _ in $(seq 1 $((secs * 10))); do
    wid=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | tail -n 1 || true)
    [ -n "$wid" ] && break
    if [ -n "$XD_PLAYER_PID" ] && ! kill -0 "$XD_PLAYER_PID" 2>/dev/null; then
      echo "xdrive: the player ended while waiting for \"$name\"" >&2
      return 1
    fi
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    echo "xdrive: no window named \"$name\"" >&2
    return 1
  fi
  xdotool windowfocus --sync "$wid"
  sleep "$XD_STEP"
}

xd_shot() {
  import -window root "$1"
}

xd_wait_exit() {
  local secs=$1
  for _ in $(seq 1 $((secs * 10))); do
    kill -0 "$XD_PLAYER_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$XD_PLAYER_PID" 2>/dev/null; then
    XD_EXIT=
    return 1
  fi
  set +e
  wait "$XD_PLAYER_PID"
  XD_EXIT=$?
  set -e
  XD_PLAYER_PID=
}

xd_probe_start() {
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
  coproc XD_PROBE { exec /usr/bin/python3 "$XD_TOOLS/atspi-probe.py" 2>>"${XD_PROBE_LOG:-/dev/null}"; }
}

# One question to the probe (fields joined by tabs); the answer after "ok" goes to XD_REPLY.
xd_ask() {
  local IFS=$'\t' reply
  if [ -z "${XD_PROBE_PID:-}" ]; then
    echo "xdrive: no probe (xd_probe_start)" >&2
    return 1
  fi
  printf '%s\n' "$*" >&"${XD_PROBE[1]}"
  if ! IFS= read -r reply <&"${XD_PROBE[0]}"; then
    echo "xdrive: the probe ended" >&2
    return 1
  fi
  XD_REPLY=${reply#ok }
  if [ "${reply%% *}" != ok ]; then
    echo "xdrive: ${*:2}: $reply" >&2
    return 1
  fi
}

xd_find() {
  xd_ask find "pid=$XD_PLAYER_PID" "$@" || return 1
  read -r XD_X XD_Y XD_W XD_H <<<"$XD_REPLY"
  XD_X=$((XD_X + XD_W / 2))
  XD_Y=$((XD_Y + XD_H / 2))
}

xd_absent() { xd_ask absent "pid=$XD_PLAYER_PID" "$@"; }

xd_click_on() {
  xd_find "$@" || return 1
  xd_click "$XD_X" "$XD_Y"
}

xd_drag_onto() {
  local from=() x y
  while [ $# -gt 0 ] && [ "$1" != -- ]; do from+=("$1"); shift; done
  shift
  xd_find "${from[@]}" || return 1
  x=$XD_X y=$XD_Y
  xd_find "$@" || return 1
  xd_drag "$x" "$y" "$XD_X" "$XD_Y"
}

xd_settle() {
  local last= now same=0
  for _ in $(seq 1 100); do
    now=$(import -window root rgb:- 2>/dev/null | md5sum)
    if [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && return 0
    else
      same=0
    fi
    last=$now
    sleep 0.05
  done
  echo "xdrive: the screen did not hold still" >&2
  return 1
}

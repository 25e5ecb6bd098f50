#!/usr/bin/env bash
# The Windows demo: velk.exe packs examples/demo.yaml with the Windows player as demo.exe, and a
# scripted attempt plays it under wine on a virtual screen, with a screenshot of every question in
# WINDOWS_BUILD/demo/ and the exit code at the end (as examples/demo.sh does on Linux).
#   windows-demo.sh WINDOWS_BUILD
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
WIN=$(cd "${1:?usage: windows-demo.sh WINDOWS_BUILD}" && pwd)
OUT=$WIN/demo
mkdir -p "$OUT"
rm -f "$OUT"/*.png
. "$ROOT/tools/xdrive.sh"
. "$HERE/wine-env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velk-windows-demo-XXXXXX")
trap 'xd_cleanup; "$VELK_WINESERVER" -k 2>/dev/null || true; rm -rf "$WORK"' EXIT
velk_wine_prefix
(cd "$ROOT/examples" && velk_wine "$WIN/velk.exe" pack demo.yaml --player "$WIN/velkPlayerFull.exe" -o "$OUT/demo.exe")
echo "windows-demo: packed examples/demo.yaml into $OUT/demo.exe ($(stat -c %s "$OUT/demo.exe") bytes)"
"$VELK_WINESERVER" -w   # the tool's wine session had no display

echo "windows-demo: a scripted attempt under wine on a virtual screen, screenshots in $OUT"
XD_LOG=$OUT/player.log
xd_start_x "$WORK"
export LC_ALL=ru_RU.UTF-8
xd_start_wine "$OUT/demo.exe" "Демонстрационный тест"
# The window's client area starts below the caption wine's desktop draws for it (18 pixels at
# 96 dpi): the Linux demo's points, on a screen without a window manager, are that much higher.
DY=18
XD_STEP=1   # wine paints a little later than the toolkit on X
# Mouse input as wine takes it: the button pressed and released apart, moves without waiting for
# the server's answer.
wclick() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep "$XD_STEP"
}
wdrag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 i
  xdotool mousemove "$x1" "$y1"
  sleep 0.2
  xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((x1 + (x2 - x1) * i / 8)) $((y1 + (y2 - y1) * i / 8))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  sleep "$XD_STEP"
}
xd_shot "$OUT/01-question-1.png"
xd_key 1 Return                                   # the first option; on to question 2
xd_shot "$OUT/02-question-2.png"
xd_key 1 2 Return                                 # the first two options
xd_shot "$OUT/03-question-3.png"
xd_key shift+Cyrillic_em Cyrillic_o Cyrillic_es Cyrillic_ka Cyrillic_ve Cyrillic_a
xd_shot "$OUT/04-question-3-typed.png"
xd_key Return
xd_shot "$OUT/05-question-4.png"
xd_key space Left                                 # by keys: the first river picked up, to place 1
xd_shot "$OUT/06-question-4-held.png"
xd_key space Return                               # dropped; answered
xd_shot "$OUT/07-question-5.png"
xd_key space Left Return                          # the first length beside the first side
xd_key Return
xd_shot "$OUT/08-question-6.png"
xd_key space Left space                           # the first number into the first category
xd_shot "$OUT/09-question-6-sorted.png"
xd_key Return
xd_shot "$OUT/10-question-7.png"
xd_type 10
xd_key Return                                     # every question answered
xd_shot "$OUT/11-answered.png"
wclick 983 $((28 + DY))                                  # "Обзор": the list of questions
xd_wait_window "Обзор вопросов"
xd_shot "$OUT/12-browser.png"
xd_key Escape
xd_key F4
xd_wait_window "Подтверждение"
xd_shot "$OUT/13-confirm.png"
xd_key Return
if ! xd_wait_exit 3; then
  xd_wait_window "Результаты тестирования"
  xd_shot "$OUT/14-results.png"
  xd_key Return
  xd_wait_exit 10 || { echo "windows-demo: the player did not end; stopping it"; exit 1; }
fi
echo "windows-demo: screenshots: $(ls "$OUT"/*.png | wc -l) in $OUT"
echo "windows-demo: the player ended with exit code $XD_EXIT (score $((XD_EXIT - 10)) %)"

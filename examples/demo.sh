#!/usr/bin/env bash
# The demo: packs examples/demo.yaml, checks it, answers it through the session and starts the player
# on the packed test: in a window on the user's display, or, without a display, in a scripted
# attempt on a virtual screen that writes screenshots to BUILD_DIR/demo and prints the exit code
# (VELK_DEMO_SCRIPTED=1 asks for the scripted attempt also with a display).
# Usage: examples/demo.sh BUILD_DIR
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:?usage: demo.sh BUILD_DIR}
VELK=$BUILD/velk
PLAYER=$BUILD/velkPlayerFull
OUT=$BUILD/demo
mkdir -p "$OUT"

if [ ! -x "$VELK" ]; then
  echo "demo: $VELK was not built" >&2
  exit 2
fi

if [ -x "$PLAYER" ]; then
  "$VELK" pack "$HERE/demo.yaml" -o "$OUT/demo" --player "$PLAYER"
  PACKED=$OUT/demo
else
  "$VELK" pack "$HERE/demo.yaml" -o "$OUT/demo.velk" --payload-only
  PACKED=$OUT/demo.velk
fi
echo "demo: packed $HERE/demo.yaml into $PACKED ($(wc -c <"$PACKED") bytes)"

status=0
echo "demo: velk check"
"$VELK" check "$PACKED" 2>&1 | sed 's/^/  /'; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
echo "demo: velk selftest (20 attempts)"
"$VELK" selftest "$PACKED" --runs 20 --seed demo 2>&1 | sed 's/^/  /'; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
echo "demo: an attempt left unanswered, through velk session:"
printf '%s\n' '{"op":"finish"}' | "$VELK" session "$PACKED" --seed demo | grep -o '"exit_code":[0-9]*' | sed 's/^/  /'

if [ $status -ne 0 ]; then
  echo "demo: the demo test has problems (see above)"
  exit 1
fi
echo "demo: the demo test is sound."
if [ ! -x "$PLAYER" ]; then
  echo "demo: the player is not built yet; once it is, ./run demo starts it on the packed test."
  exit 0
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${VELK_DEMO_SCRIPTED:-}" ]; then
  echo "demo: starting the player on $PACKED"
  set +e
  "$PACKED"
  code=$?
  set -e
  echo "demo: the player ended with exit code $code"
  exit 0
fi
for tool in Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "demo: no display here, and $tool for the scripted run is missing (./run deps installs it)"
    exit 1
  fi
done

# No display: the same attempt, scripted, on a virtual screen; a screenshot of every question.
echo "demo: no display here: a scripted attempt on a virtual screen, screenshots in $OUT"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velk-demo-XXXXXX")
. "$HERE/../tools/xdrive.sh"
trap 'xd_cleanup; rm -rf "$WORK"' EXIT
XD_LOG=$OUT/player.log
rm -f "$OUT"/*.png
xd_start_x "$WORK"
xd_start_player "$PACKED" "Демонстрационный тест"
xd_shot "$OUT/01-question-1.png"
xd_key 1 Return                                   # the first option; on to question 2
xd_shot "$OUT/02-question-2.png"
xd_key 1 2 Return                                 # the first two options
xd_shot "$OUT/03-question-3.png"
xd_key shift+Cyrillic_em Cyrillic_o Cyrillic_es Cyrillic_ka Cyrillic_ve Cyrillic_a
xd_shot "$OUT/04-question-3-typed.png"
xd_key Return
xd_shot "$OUT/05-question-4.png"
xd_drag 760 100 280 100                           # the first river shown into place 1
xd_shot "$OUT/06-question-4-dragged.png"
xd_key Return
xd_shot "$OUT/07-question-5.png"
xd_drag 835 162 500 162                           # the first length shown beside the first side
xd_key Return
xd_shot "$OUT/08-question-6.png"
xd_drag 758 98 260 128                            # the first number shown into "Простые"
xd_key Return
xd_shot "$OUT/09-question-7.png"
xd_type 10
xd_key Return                                     # every question answered
xd_shot "$OUT/10-answered.png"
xd_click 983 28                                   # "Обзор": the list of questions
xd_focus "Обзор вопросов"
xd_shot "$OUT/11-browser.png"
xd_key Escape
xd_focus "Демонстрационный тест"                  # without a window manager the focus is given back by hand
xd_key F4
xd_focus "Подтверждение"
xd_shot "$OUT/12-confirm.png"
xd_key Return
if ! xd_wait_exit 3; then
  # A results window: shown, then closed the way a student would close it ("Закрыть" has the focus).
  xd_focus "Результаты тестирования"
  xd_shot "$OUT/13-results.png"
  xd_key Return
  xd_wait_exit 10 || { echo "demo: the player did not end; stopping it"; xd_cleanup; exit 1; }
fi
echo "demo: screenshots: $(ls "$OUT"/*.png | wc -l) in $OUT"
echo "demo: the player ended with exit code $XD_EXIT (score $((XD_EXIT - 10)) %)"

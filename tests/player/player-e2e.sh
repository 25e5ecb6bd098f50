#!/usr/bin/env bash
# End-to-end: packs tests/player/e2e.yaml with the built player, runs it on a virtual X server of
# its own, answers every question with real key and mouse events (out of order, through the
# diagram, the keyboard, the answer button and a drag), finishes, and checks the exit code against
# the score worked out by hand. A second attempt, whose profile shows every result, ends in the
# results window: a screenshot of each of its pages, then Enter on "Закрыть" ends the program.
# Then tests/player/e2e-keys.yaml, one question of each type, is answered by keys alone on a
# 144-dpi screen (scaled by 1.5); the scaling question is checked with the scaling switched off,
# the window at 2x, the empty caption of a test without a title, and the end of the desktop
# session through a session manager of the test's own (tests/player/xsmp).
# Every step waits for what it needs (a window, a control's accessible name or state, a file, the
# screen holding still) and aims at the controls where the player's accessibility tree puts them
# (tools/atspi-probe.py, on an accessibility bus of the test's own): no fixed pauses, no coordinates
# of the layout written here.
#   player-e2e.sh BUILD_DIR [SHOTS_DIR]     (SHOTS_DIR: write a screenshot after every step; the
#                                            results pages go there too, else to BUILD_DIR/player-e2e)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:?usage: player-e2e.sh BUILD_DIR [SHOTS_DIR]}" && pwd)
SHOTS=${2:-}

for tool in Xvfb xdotool import xrdb dbus-run-session /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (./run deps installs it)"
    exit 77
  fi
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null ||
  { echo "SKIPPED: the AT-SPI client library for Python is not installed (./run deps installs it)"; exit 77; }
[ -x /usr/libexec/at-spi-bus-launcher ] || [ -x /usr/lib/at-spi2-core/at-spi-bus-launcher ] ||
  { echo "SKIPPED: the AT-SPI bus is not installed (./run deps installs it)"; exit 77; }
# A session bus of its own, for the accessibility bus, and a runtime directory of its own, where
# that bus listens: without one every session of the user shares ~/.cache/at-spi/bus, and a run
# beside another (CTest's other jobs, another checkout) would talk to the other's bus.
if [ -z "${VELK_E2E_SESSION_BUS:-}" ]; then
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/velk-e2e-runtime-XXXXXX")
  status=0
  XDG_RUNTIME_DIR=$runtime VELK_E2E_SESSION_BUS=1 dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$runtime"
  exit "$status"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/velk-e2e-XXXXXX")
# shellcheck source=../../tools/xdrive.sh
. "$ROOT/tools/xdrive.sh"
SM_PID=
trap 'xd_cleanup; [ -z "$SM_PID" ] || kill "$SM_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
XD_LOG=$WORK/player.log
XD_PROBE_LOG=$WORK/probe.log
XD_STEP=0

# (velk warns about the one-item ordering question, which is meant.)
"$BUILD/velk" pack "$HERE/e2e.yaml" -o "$WORK/e2e-player" --player "$BUILD/velkPlayerFull" >"$WORK/pack.log" 2>&1 ||
  { cat "$WORK/pack.log" >&2; exit 1; }
xd_start_x "$WORK"
xd_probe_start

step=0
shot() {
  step=$((step + 1))
  [ -z "$SHOTS" ] || { xd_settle && xd_shot "$SHOTS/$(printf '%02d' "$step")-$1.png"; }
}
fail() {
  echo "player-e2e: $*" >&2
  echo "player-e2e: the player wrote:" >&2
  sed 's/^/  /' "$XD_LOG" >&2 || true
  if [ -s "$XD_PROBE_LOG" ]; then
    echo "player-e2e: the accessibility probe saw:" >&2
    sed 's/^/  /' "$XD_PROBE_LOG" >&2
  fi
  exit 1
}
# Waits until question N is the one on show in the window of that title (its diagram cell is the
# selected one).
current() { xd_find window="$1" role="list item" name="Вопрос $2" state=selected || fail "question $2 is not shown in \"$1\""; }
# Waits for a line of a log file.
wait_line() { # file, line, seconds
  local _
  for _ in $(seq 1 $(($3 * 20))); do grep -qx -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
xd_start_player "$WORK/e2e-player" "Velk e2e" -ReportLeaks || fail "no test window"
geometry=$(xdotool getwindowgeometry "$(xdotool search --onlyvisible --name '^Velk e2e$' | head -n 1)")
echo "$geometry" | grep -q "Geometry: 1024x768" || fail "the window is not maximised: $geometry"
# The desktop names and groups the program's windows by their class: the test's title.
xdotool search --onlyvisible --class '^Velk e2e$' >/dev/null 2>&1 || fail "the window's class is not the test's title"
current "Velk e2e" 1
shot start

xd_key F3                              # question 2
current "Velk e2e" 2
xd_key F2                              # back to question 1
current "Velk e2e" 1
xd_click_on window="Velk e2e" role="list item" name="Вопрос 3" || fail "no diagram cell of question 3"
current "Velk e2e" 3                   # question 3 through the diagram
shot q3
xd_type Paris
xd_key Return                          # right; on to question 4
current "Velk e2e" 4
shot q4
xd_type 41
xd_find window="Velk e2e" role="push button" name="Ответить" state=enabled || fail "no answer button for 41"
xd_click "$XD_X" "$XD_Y"               # wrong, through the button; on to question 5
current "Velk e2e" 5
shot q5
xd_key Cyrillic_de Cyrillic_a
xd_key Return                          # right; on to question 6
current "Velk e2e" 6
shot q6
xd_key 1
xd_key Return                          # wrong; on to question 7
current "Velk e2e" 7
shot q7
# The ordering question's only item dragged into place 1.
xd_drag_onto window="Velk e2e" role="list item" desc="Не размещён" -- window="Velk e2e" role=panel name="Место 1" ||
  fail "no item or place of the ordering question"
xd_find window="Velk e2e" role=panel name="Место 1" desc="Содержит: Alpha" || fail "the drag did not place the item"
shot q7-dragged
xd_key Return                          # right; round to question 1
current "Velk e2e" 1
shot q1
xd_key 2
xd_key Return                          # right; on to question 2
current "Velk e2e" 2
shot q2
xd_key 1 3
xd_key Return                          # right; every question answered
xd_find window="Velk e2e" role="list item" name="Вопрос 2" desc^="Отвечен" || fail "question 2 is not answered"
shot answered
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box"
shot confirm
xd_key Return                          # Yes is the default button
xd_wait_exit 20 || fail "the player did not end after finishing"

# Weights 1 + 2 + 1 + 1 + 1 right of 9: 66.7 %, rounded to 67, plus 10.
expected=77
if [ "$XD_EXIT" != "$expected" ]; then
  fail "exit code $XD_EXIT, expected $expected"
fi
grep -q "^Memory leak report: " "$XD_LOG" || fail "no leak report at exit after -ReportLeaks"
echo "player-e2e: exit code $XD_EXIT as expected, leak report written"

# The second attempt ends in the results window (tests/player/e2e-results.yaml): questions 1, 2
# and 4 right, 3 wrong.
"$BUILD/velk" pack "$HERE/e2e-results.yaml" -o "$WORK/e2e-results-player" --player "$BUILD/velkPlayerFull" \
  >"$WORK/pack.log" 2>&1 || { cat "$WORK/pack.log" >&2; exit 1; }
RESULTS=${SHOTS:-$BUILD/player-e2e}
mkdir -p "$RESULTS"
rm -f "$RESULTS"/results-*.png

xd_start_player "$WORK/e2e-results-player" "Velk e2e" || fail "no test window for the second attempt"
current "Velk e2e" 1
xd_key 2
xd_key Return                          # question 1 right; on to question 2
current "Velk e2e" 2
xd_type 42
xd_key Return                          # question 2 right; on to question 3
current "Velk e2e" 3
xd_type Rome
xd_key Return                          # question 3 wrong; on to question 4
current "Velk e2e" 4
xd_key 3
xd_key Return                          # question 4 right; every question answered
xd_find window="Velk e2e" role="list item" name="Вопрос 4" desc^="Отвечен" || fail "question 4 is not answered"
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box in the second attempt"
xd_key Return
xd_focus "Результаты тестирования" 30 || fail "no results window"
wid=$(xdotool search --onlyvisible --name '^Результаты тестирования$' | tail -n 1)
geometry=$(xdotool getwindowgeometry "$wid")
echo "$geometry" | grep -q "Geometry: 1024x768" || fail "the results window is not maximised: $geometry"

RW=(window="Результаты тестирования")
# A page of the results window on show, painted.
page() { xd_find "${RW[@]}" role="page tab" name="$1" state=selected || fail "the page \"$1\" is not shown"; xd_settle; }
# How many pixels of the picture have that colour.
pixels() { convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:round(mean*w*h)]" info:; }
# The summary: the chart's green slice is 5/6 of the pie (83 %), its silver rest the other sixth.
page "Общий итог"
xd_find "${RW[@]}" role=text name="Итог:" text="83%" || fail "the summary does not say 83%"
xd_shot "$RESULTS/results-summary.png"
green=$(pixels "$RESULTS/results-summary.png" "srgb(0,224,0)")
silver=$(pixels "$RESULTS/results-summary.png" "srgb(192,192,192)")
[ "$silver" -gt 1000 ] && [ $((green * 100 / (green + silver))) -ge 80 ] && [ $((green * 100 / (green + silver))) -le 86 ] ||
  fail "the chart is not 5/6 green: $green green and $silver silver pixels"
# The other two pages through their tabs.
xd_click_on "${RW[@]}" role="page tab" name="Вопросы" || fail "no tab \"Вопросы\""
page "Вопросы"
xd_shot "$RESULTS/results-questions.png"
xd_click_on "${RW[@]}" role="page tab" name="Разделы" || fail "no tab \"Разделы\""
page "Разделы"
xd_shot "$RESULTS/results-sections.png"
for pair in summary:questions questions:sections; do
  diff=$(compare -metric AE "$RESULTS/results-${pair%%:*}.png" "$RESULTS/results-${pair##*:}.png" null: 2>&1 || true)
  [ "$diff" != 0 ] || fail "the pages ${pair%%:*} and ${pair##*:} look the same"
done
# The sections page leaves the focus on "Закрыть": Enter closes the window and the program ends
# with the code the attempt set.
xd_key Return
xd_wait_exit 20 || fail "the player did not end after \"Закрыть\""
expected=93
if [ "$XD_EXIT" != "$expected" ]; then
  fail "exit code $XD_EXIT after the results window, expected $expected"
fi
echo "player-e2e: the results window showed its three pages ($RESULTS), exit code $XD_EXIT as expected"

# ---------------------------------------------------------------------------------------------
# Keyboard only, into the results window (tests/player/e2e-keyboard.yaml): the twelfth option of a
# choice question reached by the arrows, an ordering question whose items go each into the place
# level with it, then the review read by keys: "Верный ответ" beside "Ваш ответ" for each question.
"$BUILD/velk" pack "$HERE/e2e-keyboard.yaml" -o "$WORK/keyboard-player" --player "$BUILD/velkPlayerFull" \
  >"$WORK/pack.log" 2>&1 || { cat "$WORK/pack.log" >&2; exit 1; }
xd_start_player "$WORK/keyboard-player" "Velk keyboard" || fail "no test window for the keyboard attempt"
KW=(window="Velk keyboard")
current "Velk keyboard" 1
xd_key Down                            # the first arrow shows the ring on option 1
xd_key End                             # option 12, scrolled into view
xd_find "${KW[@]}" role="radio button" name^="Вариант 12:" state=focused || fail "option 12 is not reached by End"
xd_settle
xd_shot "$RESULTS/keyboard-choice.png"
xd_key space Return                    # chosen, answered; on to the ordering question
current "Velk keyboard" 2
xd_key space Left space                # the first item into place 1
xd_key Right space Left space          # the next one, level with place 2
xd_key Right space Left space          # the last one, level with place 3
xd_find "${KW[@]}" role=panel name="Место 3" desc^="Содержит:" || fail "the keys did not fill place 3"
xd_settle
xd_shot "$RESULTS/keyboard-ordering.png"
xd_key Return F4
xd_focus "Подтверждение" || fail "no confirmation box in the keyboard attempt"
xd_key Return
xd_focus "Результаты тестирования" 30 || fail "no results window after the keyboard attempt"
# Crops of the review (the viewer's answer area) and of the two answer buttons, where the window
# shows them.
crop() { # picture, crop, condition...
  local picture=$1 out=$2
  shift 2
  xd_find "${RW[@]}" "$@" || fail "no $* to crop"
  convert "$picture" -crop "${XD_W}x${XD_H}+$((XD_X - XD_W / 2))+$((XD_Y - XD_H / 2))" +repage "$out"
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0 ]; }
# The review on show with that answer button down, painted, as a picture.
review() { # question, button, picture
  xd_find "${RW[@]}" role="list item" name="Вопрос $1" state=selected || fail "the review of question $1 is not shown"
  xd_find "${RW[@]}" role="check box" name="$2" state=checked || fail "\"$2\" is not down for question $1"
  xd_settle
  xd_shot "$WORK/$3.png"
  crop "$WORK/$3.png" "$WORK/$3-panel.png" role=list name~="только просмотр"
  # The two buttons side by side: from the left one to the right end of the right one.
  xd_find "${RW[@]}" role="check box" name="Верный ответ" || fail "no button \"Верный ответ\""
  local right=$((XD_X + XD_W / 2))
  xd_find "${RW[@]}" role="check box" name="Ваш ответ" || fail "no button \"Ваш ответ\""
  convert "$WORK/$3.png" -crop "$((right - XD_X + XD_W / 2))x${XD_H}+$((XD_X - XD_W / 2))+$((XD_Y - XD_H / 2))" +repage \
    "$WORK/$3-buttons.png"
}
xd_key ctrl+Tab                        # the questions page, the review of question 1 focused
review 1 "Ваш ответ" k-user-1
xd_key shift+Tab space                 # "Верный ответ"
review 1 "Верный ответ" k-right-1
cp "$WORK/k-right-1.png" "$RESULTS/keyboard-review-right.png"
xd_key F3                              # question 2, still its right answer
review 2 "Верный ответ" k-right-2
xd_key shift+Tab shift+Tab space       # "Ваш ответ"
review 2 "Ваш ответ" k-user-2
same "$WORK/k-user-1-buttons.png" "$WORK/k-right-1-buttons.png" && fail "the keys did not reach \"Верный ответ\""
same "$WORK/k-right-2-buttons.png" "$WORK/k-user-2-buttons.png" && fail "the keys did not reach \"Ваш ответ\""
same "$WORK/k-user-1-panel.png" "$WORK/k-right-1-panel.png" || fail "the twelfth option is not the answer given"
if same "$WORK/k-user-2-panel.png" "$WORK/k-right-2-panel.png"; then expected=110; else expected=60; fi
xd_key ctrl+Tab                        # round to the summary: the focus on "Закрыть"
xd_key Return
xd_wait_exit 20 || fail "the player did not end after the keyboard attempt"
[ "$XD_EXIT" = "$expected" ] || fail "keyboard attempt: exit code $XD_EXIT, the review says $expected"
echo "player-e2e: keyboard attempt read in the results window, exit code $XD_EXIT as the review says"

# ---------------------------------------------------------------------------------------------
# By keys alone on a 144-dpi screen: the toolkit scales the windows by 1.5 (so no question about
# the font scaling comes up), and each of the five question types is answered without the mouse.
"$BUILD/velk" pack "$HERE/e2e-keys.yaml" -o "$WORK/keys-player" --player "$BUILD/velkPlayerFull" \
  >"$WORK/pack-keys.log" 2>&1 || { cat "$WORK/pack-keys.log" >&2; exit 1; }
# Starts the keys-only player on a new screen of the given size and resolution and checks that its
# window fills the screen.
start_scaled() {
  local screen=$1 dpi=$2 geometry
  xd_cleanup
  XD_SCREEN=${screen}x24
  xd_start_x "$WORK"
  xd_probe_start
  xd_set_dpi "$dpi"
  xd_start_player "$WORK/keys-player" "Velk keys" || fail "no test window at $dpi dpi"
  geometry=$(xdotool getwindowgeometry "$(xdotool search --onlyvisible --name '^Velk keys$' | head -n 1)")
  echo "$geometry" | grep -q "Geometry: $screen" || fail "at $dpi dpi the window does not fill the screen: $geometry"
  current "Velk keys" 1
}
start_scaled 1536x1152 144
shot keys-start
xd_key 2                               # choice: the second answer
xd_key Return
current "Velk keys" 2
shot keys-typed
xd_key ctrl+F6                         # the next window (this one again): the focus stays in the edit
xd_type Paris                          # typed answer
xd_find window="Velk keys" role=text name="Ответ" text=Paris || fail "Paris did not reach the answer's edit"
xd_key Return
current "Velk keys" 3
shot keys-ordering
xd_key space Left                      # ordering: the item picked up and carried to place 1
xd_find window="Velk keys" role="list item" name=Alpha desc^="Взят" || fail "the ordering item is not held"
shot keys-ordering-held
xd_key space Return                    # dropped, answered
current "Velk keys" 4
shot keys-matching
xd_key space Left Return               # matching: into the slot beside the only left item, Enter drops
xd_find window="Velk keys" role=panel name="Пара к «France»" desc^="Содержит" || fail "the matching item is not placed"
xd_key Return
current "Velk keys" 5
shot keys-classification
xd_key space Left space                # classification: the first number into the only category
xd_key Right space Left space          # the other one after it
xd_find window="Velk keys" role="list item" name=4 desc="Категория «Even»" || fail "4 is not in the category"
xd_find window="Velk keys" role="list item" name=2 desc="Категория «Even»" || fail "2 is not in the category"
shot keys-classified
xd_key Return
xd_find window="Velk keys" role="list item" name="Вопрос 5" desc^="Отвечен" || fail "question 5 is not answered"
shot keys-answered
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box in the keys-only attempt"
xd_key Return
xd_wait_exit 20 || fail "the player did not end after the keys-only attempt"
[ "$XD_EXIT" = 110 ] || fail "keys-only attempt: exit code $XD_EXIT, expected 110 (every answer right)"
echo "player-e2e: keys-only attempt at 1.5x, exit code $XD_EXIT as expected"

# With the scaling switched off the same screen gets the question; No (the default) ends the
# program before the test is read.
export VELK_SCALING=off
xd_start_player "$WORK/keys-player" "Требуется стандартный масштаб шрифтов" || fail "no question about the font scaling"
shot scaling-question
xd_key Return
xd_wait_exit 20 || fail "the player did not end after No to the scaling question"
[ "$XD_EXIT" = 0 ] || fail "exit code $XD_EXIT after No to the scaling question, expected 0"
unset VELK_SCALING
echo "player-e2e: with VELK_SCALING=off the scaling question came and No ended the program"

# At 192 dpi the window is scaled by 2 and fills the screen; finished at once, nothing right.
start_scaled 2048x1536 192
shot scaled-2x
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box at 2x"
xd_key Return
xd_wait_exit 20 || fail "the player did not end at 2x"
[ "$XD_EXIT" = 10 ] || fail "exit code $XD_EXIT at 2x, expected 10"
echo "player-e2e: at 2x the window filled the screen"

# With the scaling off, a 192-dpi screen shows the window exactly as a 96-dpi one does, text
# included, once the question is answered Yes.
xd_set_dpi 96
xd_start_player "$WORK/keys-player" "Velk keys" || fail "no test window at 96 dpi"
current "Velk keys" 1
xd_settle
xd_shot "$WORK/at96.png"
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box at 96 dpi"
xd_key Return
xd_wait_exit 20 || fail "the player did not end at 96 dpi"
xd_set_dpi 192
export VELK_SCALING=off
xd_start_player "$WORK/keys-player" "Требуется стандартный масштаб шрифтов" || fail "no question about the font scaling at 192 dpi"
xd_key Left Return                     # Yes
xd_focus "Velk keys" 30 || fail "no test window with the scaling off"
current "Velk keys" 1
xd_settle
xd_shot "$WORK/off192.png"
[ -z "$SHOTS" ] || cp "$WORK/off192.png" "$SHOTS/scaling-off-192.png"
[ "$(compare -metric AE "$WORK/at96.png" "$WORK/off192.png" null: 2>&1 || true)" = 0 ] ||
  fail "with the scaling off at 192 dpi the window differs from the one at 96 dpi"
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box with the scaling off"
xd_key Return
xd_wait_exit 20 || fail "the player did not end with the scaling off"
unset VELK_SCALING
echo "player-e2e: with the scaling off at 192 dpi everything kept its pixel size"

# The rest at the standard resolution.
xd_set_dpi 96

# A test without a title: the window's caption is empty (a blank), not the program's file name.
sed '/^title:/d' "$HERE/e2e-keys.yaml" >"$WORK/untitled.yaml"
"$BUILD/velk" pack "$WORK/untitled.yaml" -o "$WORK/untitled-player" --player "$BUILD/velkPlayerFull" \
  >"$WORK/pack-untitled.log" 2>&1 || { cat "$WORK/pack-untitled.log" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$WORK/untitled-player" >"$XD_LOG" 2>&1 &
XD_PLAYER_PID=$!
wid=
for _ in $(seq 1 150); do
  wid=$(xdotool search --onlyvisible --pid "$XD_PLAYER_PID" 2>/dev/null | tail -n 1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no test window without a title"
caption=$(xdotool getwindowname "$wid")
[ "$caption" = " " ] || fail "without a title the window's caption is \"$caption\", not empty"
xdotool windowfocus --sync "$wid"
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box without a title"
xd_key Return
xd_wait_exit 20 || fail "the player without a title did not end"
[ "$XD_EXIT" = 10 ] || fail "exit code $XD_EXIT without a title, expected 10"
echo "player-e2e: without a title the window's caption was empty"

# The end of the desktop session, through a session manager of the test's own: the window asks
# "Завершить работу?"; No keeps the session (the manager is told the shutdown is cancelled) and the
# attempt goes on; Yes finishes it and the program ends with 0 whatever the attempt scored.
SM_TOOL=$BUILD/tests/velk_test_session_manager
[ -x "$SM_TOOL" ] || fail "$SM_TOOL is not built"
end_session() { # the answer to "Завершить работу?" (xdotool key)
  "$SM_TOOL" >"$WORK/sm.log" 2>&1 &
  SM_PID=$!
  local _
  # Its first line is its address; on a loaded machine it may come late.
  local address=
  for _ in $(seq 1 600); do
    address=$(head -n 1 "$WORK/sm.log")
    [ -n "$address" ] && break
    sleep 0.05
  done
  [ -n "$address" ] || fail "the session manager gave no address in 30 s: $(cat "$WORK/sm.log")"
  SESSION_MANAGER=$address xd_start_player "$WORK/keys-player" "Velk keys" ||
    fail "no test window in a desktop session"
  wait_line "$WORK/sm.log" registered 20 ||
    fail "the player did not join the desktop session (the session manager said: $(cat "$WORK/sm.log"))"
  current "Velk keys" 1
  xd_key 2                           # the choice question right
  xd_key Return
  current "Velk keys" 2
  kill -USR1 "$SM_PID"               # the desktop logs out
  xd_focus "Подтверждение" || fail "no question at the end of the desktop session"
  shot "end-session-$1"
  xd_key "$1"
}
end_session Escape
wait_line "$WORK/sm.log" shutdown-cancelled 20 || fail "No did not cancel the end of the desktop session"
kill -0 "$XD_PLAYER_PID" 2>/dev/null || fail "the player ended although the end of the session was refused"
xd_focus "Velk keys"                 # no window manager hands the focus back from the box
xd_key F4
xd_focus "Подтверждение" || fail "no confirmation box after the refused end of the session"
xd_key Return
xd_wait_exit 20 || fail "the player did not end after the refused end of the session"
[ "$XD_EXIT" = 30 ] || fail "exit code $XD_EXIT after the refused end of the session, expected 30"
wait "$SM_PID" || true
SM_PID=
end_session Return
xd_wait_exit 20 || fail "the player did not end with the desktop session"
[ "$XD_EXIT" = 0 ] || fail "exit code $XD_EXIT at the end of the desktop session, expected 0"
grep -q '^die$' "$WORK/sm.log" || fail "the session manager did not see the end through"
wait "$SM_PID" || true
SM_PID=
echo "player-e2e: the end of the desktop session asked the window; No kept it, Yes ended the program with 0"

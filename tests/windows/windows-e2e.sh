#!/usr/bin/env bash
# The Windows programs end to end, under wine on a virtual X screen of their own:
#  - velk.exe packs tests/windows/e2e.yaml into the same bytes as the Linux velk, with either
#    player, and the Linux velk checks, dumps and simulates the packed .exe;
#  - the packed .exe (a windowed program) is answered with real key events (Cyrillic typing
#    included), finished, and its exit code reaches the shell; -reportleaks writes its report;
#  - a damaged file, a test with no usable question, a system locale that is not Russian and a
#    screen of 120 dpi each give their message box (the boxes' texts are read from the player's
#    standard error, VELK_ECHO_BOXES), and the player ends with exit code 0.
# Screenshots of every window go to WINDOWS_BUILD/e2e/.
#   windows-e2e.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
WIN=$(cd "${1:?usage: windows-e2e.sh WINDOWS_BUILD LINUX_BUILD}" && pwd)
LIN=$(cd "${2:?usage: windows-e2e.sh WINDOWS_BUILD LINUX_BUILD}" && pwd)

for tool in Xvfb xdotool import /usr/lib/wine/wine64 x86_64-w64-mingw32-objdump; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (./run windows installs it)"
    exit 77
  fi
done

SHOTS=$WIN/e2e
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velk-windows-e2e-XXXXXX")
# shellcheck source=../../tools/xdrive.sh
. "$ROOT/tools/xdrive.sh"
# shellcheck source=../../packaging/windows/wine-env.sh
. "$ROOT/packaging/windows/wine-env.sh"
trap 'xd_cleanup; "$VELK_WINESERVER" -k 2>/dev/null || true; rm -rf "$WORK"' EXIT
XD_LOG=$WORK/player.log
T0=$(date +%s)
velk_wine_prefix

fail() {
  echo "windows-e2e: $*" >&2
  echo "windows-e2e: the player wrote:" >&2
  sed 's/^/  /' "$XD_LOG" >&2 || true
  exit 1
}
step=0
shot() {
  step=$((step + 1))
  xd_shot "$SHOTS/$(printf '%02d' "$step")-$1.png"
}

# ---------------------------------------------------------------------------------------------
# Packing: velk.exe under wine writes the bytes the Linux velk writes, with either player.
cp "$HERE/e2e.yaml" "$HERE/e2e-empty.yaml" "$WORK/"
cp "$ROOT/examples/sun.jpg" "$WORK/"
sed -i 's|\.\./\.\./examples/sun\.jpg|sun.jpg|' "$WORK/e2e.yaml"
cp "$WIN/velkPlayerFull.exe" "$LIN/velkPlayerFull" "$WORK/"
(
  cd "$WORK"
  velk_wine "$WIN/velk.exe" pack e2e.yaml --player velkPlayerFull.exe -o e2e.exe --quiet
  velk_wine "$WIN/velk.exe" pack e2e.yaml --player velkPlayerFull -o e2e-linux-player --quiet
  "$LIN/velk" pack e2e.yaml --player velkPlayerFull.exe -o e2e-by-linux.exe --quiet
  "$LIN/velk" pack e2e.yaml --player velkPlayerFull -o e2e-linux-player-by-linux --quiet
) >"$WORK/pack.log" 2>&1 || { cat "$WORK/pack.log" >&2; fail "packing failed"; }
cmp "$WORK/e2e.exe" "$WORK/e2e-by-linux.exe" || fail "velk.exe and velk pack different bytes (Windows player)"
cmp "$WORK/e2e-linux-player" "$WORK/e2e-linux-player-by-linux" || fail "velk.exe and velk pack different bytes (Linux player)"
echo "windows-e2e: velk.exe under wine packs the same bytes as velk, with either player"
# The Linux tool reads the Windows player's file like any packed test.
"$LIN/velk" check "$WORK/e2e.exe" >"$WORK/check.log" 2>&1 || { cat "$WORK/check.log" >&2; fail "velk check refused e2e.exe"; }
(cd "$WORK" && "$LIN/velk" dump e2e.exe -o dumped >"$WORK/dumped.yaml") || fail "velk dump failed on e2e.exe"
grep -q 'Столица России' "$WORK/dumped.yaml" || fail "velk dump lost the typed question"
finished=$(printf '%s\n' '{"op":"finish"}' | "$LIN/velk" session "$WORK/e2e.exe" --seed e2e)
echo "$finished" | grep -q '"exit_code":10' || fail "velk session did not finish e2e.exe with exit code 10: $finished"
# And the Windows tool reads it too, through a wide path with Cyrillic letters.
cp "$WORK/e2e.exe" "$WORK/тест.exe"
(cd "$WORK" && velk_wine "$WIN/velk.exe" check тест.exe) >"$WORK/check-wine.log" 2>&1 ||
  { cat "$WORK/check-wine.log" >&2; fail "velk.exe check refused тест.exe"; }
subsystem=$(x86_64-w64-mingw32-objdump -p "$WORK/e2e.exe" | grep '^Subsystem')
echo "$subsystem" | grep -q 'Windows GUI' || fail "the player is not a windowed program: $subsystem"

# ---------------------------------------------------------------------------------------------
# The attempt, by real keys, on a screen of our own (the wine desktop fills it). The wine session
# of the programs above ends first: its desktop was made without a display.
"$VELK_WINESERVER" -w
xd_start_x "$WORK"
export LC_ALL=ru_RU.UTF-8 VELK_ECHO_BOXES=1

# A box the player showed: its echo on the standard error, a screenshot, Return to close it, and
# the exit code 0.
expect_box() {
  local what=$1 text=$2 name=$3
  for _ in $(seq 1 300); do
    grep -qF "$text" "$XD_LOG" && break
    kill -0 "$XD_PLAYER_PID" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF "$text" "$XD_LOG" || fail "$what: no box with \"$text\""
  sleep 1
  shot "$name"
  xd_key Return
  xd_wait_exit 20 || fail "$what: the player did not end after its box"
  [ "$XD_EXIT" = 0 ] || fail "$what: exit code $XD_EXIT, expected 0"
  echo "windows-e2e: $what: the box \"$text\", exit code 0"
}

t=$(date +%s)
xd_start_wine "$WORK/e2e.exe" "Velk Windows" -reportleaks || fail "no test window"
echo "windows-e2e: the test window is up $(( $(date +%s) - t )) s after the start"
shot question-1
xd_key 2 Return                                      # right; on to question 2
shot question-2
xd_key shift+Cyrillic_em Cyrillic_o Cyrillic_es Cyrillic_ka Cyrillic_ve Cyrillic_a
shot question-2-typed
xd_key Return                                        # right; on to question 3
shot question-3
xd_key 2 Return                                      # wrong; every question answered
xd_key F4
xd_wait_window "Подтверждение" || fail "no confirmation box"
shot confirm
xd_key Return
xd_wait_exit 20 || fail "the player did not end after finishing"
[ "$XD_EXIT" = 77 ] || fail "exit code $XD_EXIT, expected 77 (2 of 3 right: 67 % + 10)"
grep -q '^Memory leak report: ' "$XD_LOG" || fail "no leak report after -reportleaks"
echo "windows-e2e: the attempt ended with exit code $XD_EXIT, the leak report written"
# "/reportleaks" is no switch: it is taken for the test file to play, which does not exist.
xd_start_wine "$WORK/e2e.exe" "e2e" /reportleaks || true
expect_box "/reportleaks" "Cannot open file" bad-switch
grep -q '^Memory leak report: ' "$XD_LOG" && fail "/reportleaks turned the leak report on"

# Signed after packing (Authenticode, a certificate made here): it plays; a changed byte of its
# test is "Файл поврежден.".
if command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1; then
  (
    cd "$WORK"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=velk e2e" 2>/dev/null
    osslsigncode sign -certs cert.pem -key key.pem -n "Velk Windows" -in e2e.exe -out signed.exe >sign.log
    osslsigncode verify -CAfile cert.pem -in signed.exe >verify.log 2>&1
  ) || fail "signing e2e.exe failed: $(tail -3 "$WORK"/sign.log "$WORK"/verify.log 2>/dev/null)"
  xd_start_wine "$WORK/signed.exe" "Velk Windows" || fail "the signed file shows no test window"
  shot signed
  xd_key 2 Return                                    # right; the other two are left unanswered
  xd_key F4
  xd_wait_window "Подтверждение" || fail "no confirmation box for the signed file"
  xd_key Return
  xd_wait_exit 20 || fail "the signed file's player did not end"
  [ "$XD_EXIT" = 43 ] || fail "signed file: exit code $XD_EXIT, expected 43 (1 of 3 right: 33 % + 10)"
  echo "windows-e2e: the signed file played, exit code $XD_EXIT"
  cp "$WORK/signed.exe" "$WORK/signed-changed.exe"
  at=$(( $(stat -c %s "$WORK/e2e.exe") - 100 ))
  byte=$(od -An -tu1 -j "$at" -N1 "$WORK/signed-changed.exe" | tr -d ' ')
  printf "\\$(printf '%03o' $(( byte ^ 1 )))" | dd of="$WORK/signed-changed.exe" bs=1 seek="$at" conv=notrunc status=none
  "$VELK_WINE" "$WORK/signed-changed.exe" >"$XD_LOG" 2>&1 &
  XD_PLAYER_PID=$!
  expect_box "signed file with a changed byte" "Файл поврежден." signed-changed
else
  echo "windows-e2e: osslsigncode or openssl missing: the signed file is not tried"
fi

# A changed byte of the payload.
cp "$WORK/e2e.exe" "$WORK/damaged.exe"
size=$(stat -c %s "$WORK/damaged.exe")
printf '\x55' | dd of="$WORK/damaged.exe" bs=1 seek=$((size - 200)) conv=notrunc status=none
"$VELK_WINE" "$WORK/damaged.exe" >"$XD_LOG" 2>&1 &
XD_PLAYER_PID=$!
expect_box "damaged file" "Файл поврежден." damaged

# No usable question.
(cd "$WORK" && "$LIN/velk" pack e2e-empty.yaml --player velkPlayerFull.exe -o empty.exe --force --quiet) >/dev/null 2>&1
"$VELK_WINE" "$WORK/empty.exe" >"$XD_LOG" 2>&1 &
XD_PLAYER_PID=$!
expect_box "no usable question" "Тест не содержит доступных для использования вопросов." no-questions

# A system whose default locale is not Russian: the locale box, and the test is never read.
"$VELK_WINESERVER" -w
LC_ALL=en_US.UTF-8 "$VELK_WINE" "$WORK/e2e.exe" >"$XD_LOG" 2>&1 &
XD_PLAYER_PID=$!
expect_box "English locale" "Выбор языка" locale
"$VELK_WINESERVER" -w

# A screen of 120 logical dpi: the question about the font scaling; No (the default) ends.
"$VELK_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
"$VELK_WINESERVER" -w
"$VELK_WINE" "$WORK/e2e.exe" >"$XD_LOG" 2>&1 &
XD_PLAYER_PID=$!
status=0
expect_box "120 dpi" "Требуется стандартный масштаб шрифтов" scaling || status=$?
"$VELK_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
"$VELK_WINESERVER" -w
[ $status = 0 ] || exit $status

echo "windows-e2e: passed in $(( $(date +%s) - T0 )) s; screenshots in $SHOTS"

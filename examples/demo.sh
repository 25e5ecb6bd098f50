#!/usr/bin/env bash
# The demo: packs examples/demo.yaml, checks it, answers it right through the session and, when the
# player exists, starts it on the packed test. Usage: examples/demo.sh BUILD_DIR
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
if [ -x "$PLAYER" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: starting the player on $PACKED"
    "$PACKED" || true
  else
    echo "demo: no display here; run the test with:  $PACKED"
    echo "      (or without a screen:  xvfb-run $PACKED)"
  fi
else
  echo "demo: the player is not built yet; once it is, ./run demo starts it on the packed test."
fi

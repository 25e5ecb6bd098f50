#!/usr/bin/env bash
# The player as a screen reader reads it: tests/player/atspi-e2e.py walks the accessibility tree
# over AT-SPI, on a session bus of its own (dbus-run-session) and a virtual X server of its own.
# Without the tools (./run deps installs them) the test is skipped, never passed.
#   atspi-e2e.sh BUILD_DIR
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: atspi-e2e.sh BUILD_DIR}" && pwd)
PY=/usr/bin/python3
for tool in Xvfb xdotool dbus-run-session "$PY"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (./run deps installs it)"; exit 77; }
done
"$PY" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null ||
  { echo "SKIPPED: the AT-SPI client library for Python is not installed (./run deps installs it)"; exit 77; }
[ -x /usr/libexec/at-spi-bus-launcher ] || [ -x /usr/lib/at-spi2-core/at-spi-bus-launcher ] ||
  { echo "SKIPPED: the AT-SPI bus is not installed (./run deps installs it)"; exit 77; }
# A runtime directory of its own, where the accessibility bus listens: without one every session of
# the user shares ~/.cache/at-spi/bus, and a run beside another would talk to the other's bus.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/velk-atspi-runtime-XXXXXX")
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime dbus-run-session -- "$PY" "$HERE/atspi-e2e.py" "$BUILD"

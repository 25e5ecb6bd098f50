#!/usr/bin/env bash
# By hand (and from bench/run-all): the Windows player under wine. The size of the stripped
# velkPlayerFull.exe (goal: at most 25 MB), and how long a packed demo.exe takes from its process
# start until the first question is painted, against the smallest static Qt Widgets program that
# paints one label (bench/qt-hello, built here with the same Qt), in the same wine prefix on
# a virtual X server (goal: at most 1.3 times). Medians of RUNS alternating runs.
#   bench/windows_startup.sh [LINUX_BUILD] [RUNS] [OLDER_WINDOWS_BUILD]
#     (the Windows build: build-windows/, or VELK_WINDOWS_BUILD_DIR; ./run windows makes it)
# With OLDER_WINDOWS_BUILD (another Windows build, say of an older commit), its player, packed by
# its own velk.exe, runs in the same rounds, and the ratio of the two is printed as well.
# VELK_WINEPREFIX gives another wine prefix than the cache's (for instance a copy of it).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${2:-11}
WIN=${VELK_WINDOWS_BUILD_DIR:-$ROOT/build-windows}
OLDER=${3:+$(cd "$3" && pwd)}
if [ ! -f "$WIN/velkPlayerFull.exe" ] || [ ! -x /usr/lib/wine/wine64 ]; then
  echo "windows_startup: no $WIN/velkPlayerFull.exe or no wine (./run windows builds it); nothing measured"
  exit 0
fi
CACHE=$("$ROOT/packaging/windows/build-deps.sh" --print-root)
. "$ROOT/tools/xdrive.sh"
. "$ROOT/packaging/windows/wine-env.sh"
WORK=$(mktemp -d)
trap 'xd_cleanup; "$VELK_WINESERVER" -k 2>/dev/null || true; rm -rf "$WORK"' EXIT

size=$(stat -c %s "$WIN/velkPlayerFull.exe")
echo "velkPlayerFull.exe: $size bytes stripped ($(( size / 1048576 )) MiB; goal 25 MB)"
echo "exe size ratio to 25 MB: $(python3 -c "print(round($size / 25e6, 3))")"

HELLO=$WIN/bench-hello
if [ ! -f "$HELLO/hello.exe" ] || [ "$ROOT/bench/qt-hello/main.cpp" -nt "$HELLO/hello.exe" ]; then
  "$CACHE/qt6/bin/qt-cmake" -G Ninja -S "$ROOT/bench/qt-hello" -B "$HELLO" -DCMAKE_BUILD_TYPE=Release \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DZLIB_USE_STATIC_LIBS=ON >/dev/null
  cmake --build "$HELLO" >/dev/null
fi
echo "hello.exe: $(stat -c %s "$HELLO/hello.exe") bytes"

velk_wine_prefix
(cd "$ROOT/examples" && velk_wine "$WIN/velk.exe" pack demo.yaml --player "$WIN/velkPlayerFull.exe" -o "$WORK/demo.exe" --quiet)
if [ -n "$OLDER" ]; then
  (cd "$ROOT/examples" && velk_wine "$OLDER/velk.exe" pack demo.yaml --player "$OLDER/velkPlayerFull.exe" -o "$WORK/demo-older.exe" --quiet)
fi
cp "$HELLO/hello.exe" "$WORK/hello.exe"
"$VELK_WINESERVER" -w
xd_start_x "$WORK"
# A program already running in the prefix keeps wine's own start (the wine server and the
# desktop) out of both figures.
"$VELK_WINE" cmd /c "ping -n 600 127.0.0.1 >nul" >/dev/null 2>&1 &
KEEP=$!
sleep 3

LC_ALL=ru_RU.UTF-8 python3 - "$WORK" "$RUNS" "$VELK_WINE" "${OLDER:+older}" <<'PY'
import os, re, statistics, subprocess, sys, time
work, runs, wine, older = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "older"
env = dict(os.environ, VELK_REPORT_FIRST_PAINT="1")

def first_paint(name):
    start = time.time_ns()
    p = subprocess.run([wine, os.path.join(work, name)], env=env, stderr=subprocess.PIPE,
                       stdout=subprocess.DEVNULL, timeout=120, cwd=work)
    m = re.search(rb"first question painted: (\d+) ns", p.stderr)
    if not m:
        sys.exit("windows_startup: no report from %s:\n%s" % (name, p.stderr.decode(errors="replace")))
    return (int(m.group(1)) - start) / 1e6

first_paint("demo.exe"), first_paint("hello.exe")   # warm the file cache
if older:
    first_paint("demo-older.exe")
player, hello, previous = [], [], []
for _ in range(runs):
    player.append(first_paint("demo.exe"))
    hello.append(first_paint("hello.exe"))
    if older:
        previous.append(first_paint("demo-older.exe"))
p, h = statistics.median(player), statistics.median(hello)
print("demo.exe: start to first question painted, median of %d: %.0f ms (%s)" % (runs, p, " ".join("%.0f" % x for x in player)))
print("hello.exe: start to its label painted, median of %d: %.0f ms (%s)" % (runs, h, " ".join("%.0f" % x for x in hello)))
print("player start ratio to a one-label Qt program under wine (goal 1.3): %.2f" % (p / h))
if older:
    o = statistics.median(previous)
    pairs = [a / b for a, b in zip(player, previous)]
    print("demo.exe of the older build: median of %d: %.0f ms (%s)" % (runs, o, " ".join("%.0f" % x for x in previous)))
    print("the older build's player start ratio to a one-label Qt program under wine: %.2f" % (o / h))
    print("player start under wine, ratio this build / the older build (median of the rounds' ratios, %.2f-%.2f): %.2f"
          % (min(pairs), max(pairs), statistics.median(pairs)))
PY
kill $KEEP 2>/dev/null || true

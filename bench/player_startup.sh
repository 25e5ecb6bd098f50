#!/usr/bin/env bash
# By hand: how long the player takes from its process start until the first question is painted,
# on a virtual X server of its own, for the demo and for a test of about 100 MB (pictures of
# random bytes, which do not compress); and the player's peak memory at that moment for the large
# test. Medians of RUNS runs each.
#   bench/player_startup.sh [BUILD_DIR] [MEGABYTES] [RUNS]
# The player reports the moment and its peak memory when VELK_REPORT_FIRST_PAINT is set, and then
# ends at once.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
MB=${2:-100}
RUNS=${3:-7}
for tool in Xvfb openssl python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "player_startup: $tool is needed" >&2; exit 2; }
done
WORK=$(mktemp -d)
. "$ROOT/tools/xdrive.sh"
trap 'xd_cleanup; rm -rf "$WORK"' EXIT

"$BUILD/velk" pack "$ROOT/examples/demo.yaml" -o "$WORK/demo" --player "$BUILD/velkPlayerFull" >/dev/null

python3 "$ROOT/bench/make_picture_source.py" "$WORK" "$MB" --choice-first
"$BUILD/velk" pack "$WORK/src/big.yaml" -o "$WORK/big" --player "$BUILD/velkPlayerFull" >/dev/null
rm -rf "$WORK/src"

xd_start_x "$WORK"

python3 - "$WORK" "$RUNS" <<'PY'
import os, re, statistics, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])
env = dict(os.environ, VELK_REPORT_FIRST_PAINT="1", QT_QPA_PLATFORM="xcb")

def first_paint(path):
    start = time.time_ns()
    p = subprocess.run([path], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, timeout=120)
    m = re.search(rb"first question painted: (\d+) ns; peak memory: (-?\d+) kB; anonymous memory: (-?\d+) kB",
                  p.stderr)
    if not m:
        sys.exit("player_startup: no report from %s:\n%s" % (path, p.stderr.decode(errors="replace")))
    return (int(m.group(1)) - start) / 1e6, int(m.group(2)) * 1024, int(m.group(3)) * 1024

def digest(path):
    start = time.time_ns()
    subprocess.run(["openssl", "dgst", "-ripemd160", path], check=True, stdout=subprocess.DEVNULL)
    return (time.time_ns() - start) / 1e6

demo = [first_paint(os.path.join(work, "demo")) for _ in range(runs)]
big_path = os.path.join(work, "big")
big = [first_paint(big_path) for _ in range(runs)]
dgst = [digest(big_path) for _ in range(runs)]
size = os.path.getsize(big_path)
demo_ms = statistics.median(t for t, _, _ in demo)
big_ms = statistics.median(t for t, _, _ in big)
dgst_ms = statistics.median(dgst)
peak = statistics.median(m for _, m, _ in big)
anonymous = statistics.median(a for _, _, a in big)
demo_peak = statistics.median(m for _, m, _ in demo)
print("demo: first question painted after %.1f ms (median of %d)" % (demo_ms, runs))
print("%.0f MB test: first question painted after %.1f ms; openssl dgst -ripemd160 %.1f ms; peak memory %.1f MB"
      % (size / 1e6, big_ms, dgst_ms, peak / 1e6))
print("player start to first question, demo, ratio to 150 ms: %.2f" % (demo_ms / 150.0))
print("player start to first question, %.0f MB test, ratio to (openssl dgst -ripemd160 + 150 ms): %.2f"
      % (size / 1e6, big_ms / (dgst_ms + 150.0)))
print("player peak memory after the first question, %.0f MB test, ratio to the file size: %.2f"
      % (size / 1e6, peak / size))
print("player peak memory added by the test (its peak less the demo's, %.1f MB), %.0f MB test, ratio to the file size: %.2f"
      % (demo_peak / 1e6, size / 1e6, (peak - demo_peak) / size))
print("player anonymous memory (resident, without mapped libraries and fonts) at the first question, %.0f MB test, "
      "ratio to the file size: %.2f" % (size / 1e6, anonymous / size))
PY

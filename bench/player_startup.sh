#!/usr/bin/env bash
# By hand: how long the player takes from its process start until the first question is painted,
# on a virtual X server of its own, for the demo and for a test of about 100 MB (pictures of
# random bytes, which do not compress), against the floor of each: hashing the file
# (openssl dgst -ripemd160) plus the smallest Qt Widgets program to its first paint (one label,
# bench/qt-hello, built as build/bench/qt-hello/hello); and the player's peak memory at that
# moment for the large test. All of them in alternating rounds; medians of RUNS rounds.
#   bench/player_startup.sh [BUILD_DIR] [MEGABYTES] [RUNS] [OLDER_BUILD_DIR]
# With OLDER_BUILD_DIR (another build of velk, say of an older commit) its player runs in the same
# rounds, each file packed by its own velk, and the ratio of the two is printed as well.
# The player reports the moment and its peak memory when VELK_REPORT_FIRST_PAINT is set, and then
# ends at once.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
MB=${2:-100}
RUNS=${3:-7}
OLDER=${4:+$(cd "$4" && pwd)}
for tool in Xvfb openssl python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "player_startup: $tool is needed" >&2; exit 2; }
done
HELLO=$BUILD/bench/qt-hello/hello
[ -x "$HELLO" ] || { echo "player_startup: $HELLO was not built (the GUI and the benchmarks are needed)" >&2; exit 2; }
WORK=$(mktemp -d)
. "$ROOT/tools/xdrive.sh"
trap 'xd_cleanup; rm -rf "$WORK"' EXIT

python3 "$ROOT/bench/make_picture_source.py" "$WORK" "$MB" --choice-first
for side in new ${OLDER:+old}; do
  dir=$BUILD
  [ "$side" = old ] && dir=$OLDER
  "$dir/velk" pack "$ROOT/examples/demo.yaml" -o "$WORK/demo-$side" --player "$dir/velkPlayerFull" >/dev/null
  "$dir/velk" pack "$WORK/src/big.yaml" -o "$WORK/big-$side" --player "$dir/velkPlayerFull" >/dev/null
done
rm -rf "$WORK/src"

xd_start_x "$WORK"

python3 - "$WORK" "$RUNS" "$HELLO" "${OLDER:+old}" <<'PY'
import os, re, statistics, subprocess, sys, time
work, runs, hello, older = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "old"
env = dict(os.environ, VELK_REPORT_FIRST_PAINT="1", QT_QPA_PLATFORM="xcb")
sides = ["new", "old"] if older else ["new"]

def first_paint(path):
    start = time.time_ns()
    p = subprocess.run([path], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, timeout=120)
    m = re.search(rb"first question painted: (\d+) ns(?:; peak memory: (-?\d+) kB; anonymous memory: (-?\d+) kB)?",
                  p.stderr)
    if not m:
        sys.exit("player_startup: no report from %s:\n%s" % (path, p.stderr.decode(errors="replace")))
    return ((int(m.group(1)) - start) / 1e6, int(m.group(2) or 0) * 1024, int(m.group(3) or 0) * 1024)

def digest(path):
    start = time.time_ns()
    subprocess.run(["openssl", "dgst", "-ripemd160", path], check=True, stdout=subprocess.DEVNULL)
    return (time.time_ns() - start) / 1e6

def median(values):
    return statistics.median(values)

def spread(values):
    return "%.1f-%.1f" % (min(values), max(values))

def rounds(name, with_hello):
    """Alternating rounds: the player of each side, the yardstick (for the demo) and the digest."""
    files = {side: os.path.join(work, "%s-%s" % (name, side)) for side in sides}
    for side in sides:  # the files in the page cache, each program's libraries too
        first_paint(files[side])
    got = {side: [] for side in sides}
    yard, dgst = [], []
    for _ in range(runs):
        for side in sides:
            got[side].append(first_paint(files[side]))
        if with_hello:
            yard.append(first_paint(hello)[0])
        dgst.append(digest(files["new"]))
    return files, got, yard, dgst

demo_files, demo, hello_ms, demo_dgst = rounds("demo", True)
big_files, big, _, big_dgst = rounds("big", False)
hello_median = median(hello_ms)
size = os.path.getsize(big_files["new"])
demo_floor = median(demo_dgst) + hello_median
big_floor = median(big_dgst) + hello_median

print("one-label Qt program to its first paint: %.1f ms (median of %d, %s)" % (hello_median, runs, spread(hello_ms)))
print("openssl dgst -ripemd160: demo %.1f ms, %.0f MB test %.1f ms" % (median(demo_dgst), size / 1e6, median(big_dgst)))
for side in sides:
    label = "" if side == "new" else ", the older build"
    d = [t for t, _, _ in demo[side]]
    b = [t for t, _, _ in big[side]]
    print("demo%s: first question painted after %.1f ms (%s)" % (label, median(d), spread(d)))
    print("%.0f MB test%s: first question painted after %.1f ms (%s); peak memory %.1f MB"
          % (size / 1e6, label, median(b), spread(b), median(m for _, m, _ in big[side]) / 1e6))
    print("player start to first question%s, demo, ratio to (its file hashed + a one-label Qt program's first paint): %.2f"
          % (label, median(d) / demo_floor))
    print("player start to first question%s, %.0f MB test, ratio to (its file hashed + a one-label Qt program's first paint): %.2f"
          % (label, size / 1e6, median(b) / big_floor))
if older:
    for name, got in (("demo", demo), ("%.0f MB test" % (size / 1e6), big)):
        pairs = [n[0] / o[0] for n, o in zip(got["new"], got["old"])]
        print("player start to first question, %s, ratio this build / the older build (median of the rounds' ratios, %s): %.2f"
              % (name, "%.2f-%.2f" % (min(pairs), max(pairs)), median(pairs)))
peak = median(m for _, m, _ in big["new"])
anonymous = median(a for _, _, a in big["new"])
demo_peak = median(m for _, m, _ in demo["new"])
print("player peak memory after the first question, %.0f MB test, ratio to the file size: %.2f" % (size / 1e6, peak / size))
print("player peak memory added by the test (its peak less the demo's, %.1f MB), %.0f MB test, ratio to the file size: %.2f"
      % (demo_peak / 1e6, size / 1e6, (peak - demo_peak) / size))
print("player anonymous memory (resident, without mapped libraries and fonts) at the first question, %.0f MB test, "
      "ratio to the file size: %.2f" % (size / 1e6, anonymous / size))
PY

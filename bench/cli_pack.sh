#!/usr/bin/env bash
# By hand or from bench/run-all: "velk pack" of a test with about 100 MB of pictures (PNG files of
# random bytes, which do not compress, like real PNG and JPEG data), against reading, hashing
# (RIPEMD-160) and writing the same bytes with an fsync, in alternating rounds: once as MB pictures
# of 1 MiB, once as one picture of MB MiB; the peak memory of every run against the pictures' size;
# "velk check" of the demo against "velk dump" of it.
#   bench/cli_pack.sh [BUILD_DIR] [MEGABYTES] [RUNS] [OTHER_VELK]
# With OTHER_VELK (an older build's velk), it runs in the same rounds, its figures are printed
# beside, and its containers must be byte-identical to this build's.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
MB=${2:-100}
RUNS=${3:-11}
OTHER=${4:-}
[ -z "$OTHER" ] || OTHER=$(cd "$(dirname "$OTHER")" && pwd)/$(basename "$OTHER")
python3 -c 'import hashlib; hashlib.new("ripemd160")' 2>/dev/null || { echo "python3 has no RIPEMD-160: no reference" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 "$ROOT/bench/make_picture_source.py" "$WORK/many" "$MB"
python3 "$ROOT/bench/make_picture_source.py" "$WORK/one" "$MB" --one

# The reference: read every picture, hash the bytes with RIPEMD-160, write them to one file, fsync.
cat > "$WORK/ref.py" <<'PY'
import hashlib, sys, glob, os
h = hashlib.new("ripemd160")
with open(sys.argv[2], "wb") as out:
    for name in sorted(glob.glob(sys.argv[1] + "/*.png")):
        with open(name, "rb") as f:
            data = f.read()
        h.update(data)
        out.write(data)
    out.flush()
    os.fsync(out.fileno())
PY

python3 - "$ROOT" "$BUILD/velk" "$WORK" "$RUNS" "$OTHER" <<'PY'
import filecmp, glob, os, statistics, subprocess, sys
root, velk, work, runs, other = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sys.path.insert(0, os.path.join(root, "bench"))
from cli_alternate import alternate, ratios, report, sequence, spawn, spread

def pack_case(kind):
    src = os.path.join(work, kind, "src")
    pictures = sum(os.path.getsize(p) for p in glob.glob(src + "/*.png"))
    out = lambda tag: os.path.join(work, kind, tag + ".velk")
    pack = lambda exe, tag: (lambda: spawn([exe, "pack", src + "/big.yaml", "-o", out(tag), "--payload-only", "--quiet"]))
    cases = [("ref", lambda: spawn(["python3", work + "/ref.py", src, os.path.join(work, kind, "ref.bin")])),
             ("velk", pack(velk, "new"))]
    if other:
        cases.append(("other", pack(other, "old")))
    def clean():
        for f in glob.glob(os.path.join(work, kind, "*.velk")) + glob.glob(os.path.join(work, kind, "ref.bin")):
            os.remove(f)
    r = alternate(cases, runs, prepare=clean)
    # The last round's outputs are still there: the container passes check, and the other build
    # wrote the same bytes.
    for c in cases[1:]:
        c[1]()
    subprocess.run([velk, "check", out("new"), "--quiet"], check=True)
    if other and not filecmp.cmp(out("new"), out("old"), shallow=False):
        sys.exit("the containers of the two builds differ (%s)" % kind)
    label = "one picture of %d MiB" % (pictures >> 20) if kind == "one" else "%d pictures of 1 MiB" % len(glob.glob(src + "/*.png"))
    print("%s: pictures %d bytes, container %d bytes; seconds, median (min-max): reference %s, velk %s%s"
          % (label, pictures, os.path.getsize(out("new")), spread([x.seconds for x in r["ref"]]),
             spread([x.seconds for x in r["velk"]]), ", other " + spread([x.seconds for x in r["other"]]) if other else ""))
    report("velk pack, %s, to read + RIPEMD-160 + write + fsync," % label, ratios(r["velk"], r["ref"]))
    peak = lambda runs: [x.peak / pictures for x in runs]
    report("velk pack, %s, peak memory to the pictures," % label, peak(r["velk"]))
    if other:
        report("other velk pack, %s, to read + RIPEMD-160 + write + fsync," % label, ratios(r["other"], r["ref"]))
        report("other velk pack, %s, peak memory to the pictures," % label, peak(r["other"]))
        report("velk pack, %s, this build to the other," % label, ratios(r["velk"], r["other"]))
    if kind == "many":
        report("velk pack container size to the pictures,", [os.path.getsize(out("new")) / pictures], 3)

pack_case("many")
pack_case("one")

demo = os.path.join(work, "demo.velk")
spawn([velk, "pack", os.path.join(root, "examples/demo.yaml"), "-o", demo, "--payload-only", "--quiet"])
os.makedirs(os.path.join(work, "dump"))
r = alternate([("check", lambda: spawn([velk, "check", os.path.join(root, "examples/demo.yaml"), "--quiet"])),
               ("dump", lambda: spawn([velk, "dump", demo, "-o", os.path.join(work, "dump"), "--force"]))], runs)
print("demo: check %s s, dump %s s" % (spread([x.seconds for x in r["check"]]), spread([x.seconds for x in r["dump"]])))
report("velk check of the demo to velk dump of it,", ratios(r["check"], r["dump"]))
PY

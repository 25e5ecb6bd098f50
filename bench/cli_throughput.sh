#!/usr/bin/env bash
# By hand or from bench/run-all: "velk dump" of a packed test of about 100 MB (pictures of random
# bytes, which do not compress), against hashing the container with RIPEMD-160 ("openssl dgst"),
# copying it ("cp") and syncing the copy ("sync FILE"), in alternating rounds: once with one
# picture of MB MiB, once with MB pictures of 1 MiB; the peak memory of every run against the
# pictures' size. Then the round trip: the dumped source packs into the same container.
#   bench/cli_throughput.sh [BUILD_DIR] [MEGABYTES] [RUNS] [OTHER_VELK]
# With OTHER_VELK (an older build's velk), it runs in the same rounds, its figures are printed
# beside, and what it writes must be byte-identical to what this build writes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
MB=${2:-100}
RUNS=${3:-11}
OTHER=${4:-}
[ -z "$OTHER" ] || OTHER=$(cd "$(dirname "$OTHER")" && pwd)/$(basename "$OTHER")
command -v openssl >/dev/null 2>&1 || { echo "cli_throughput: openssl is needed" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

for kind in one many; do
  python3 "$ROOT/bench/make_picture_source.py" "$WORK/$kind" "$MB" $([ $kind = one ] && echo --one)
  "$BUILD/velk" pack "$WORK/$kind/src/big.yaml" -o "$WORK/$kind/big.velk" --payload-only --quiet
  rm -rf "$WORK/$kind/src"
done

python3 - "$ROOT" "$BUILD/velk" "$WORK" "$RUNS" "$OTHER" <<'PY'
import filecmp, glob, os, shutil, subprocess, sys
root, velk, work, runs, other = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sys.path.insert(0, os.path.join(root, "bench"))
from cli_alternate import alternate, ratios, report, sequence, spawn, spread

def dump_case(kind):
    base = os.path.join(work, kind)
    container = os.path.join(base, "big.velk")
    dirs = {tag: os.path.join(base, tag) for tag in ("new", "old", "ref")}
    def dump(exe, tag):
        return lambda: spawn([exe, "dump", "big.velk", "-o", tag], stdout=os.path.join(base, tag + ".yaml"), cwd=base)
    copy = os.path.join(dirs["ref"], "copy")
    cases = [("ref", lambda: sequence(["openssl", "dgst", "-ripemd160", container], ["cp", container, copy], ["sync", copy])),
             ("velk", dump(velk, "new"))]
    if other:
        cases.append(("other", dump(other, "old")))
    def clean():
        for d in dirs.values():
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
    r = alternate(cases, runs, prepare=clean)
    clean()
    for c in cases[1:]:
        c[1]()
    pictures = sum(os.path.getsize(p) for p in glob.glob(dirs["new"] + "/picture-*"))
    if other:
        a = sorted(os.listdir(dirs["new"]))
        if a != sorted(os.listdir(dirs["old"])) or not all(
                filecmp.cmp(os.path.join(dirs["new"], f), os.path.join(dirs["old"], f), shallow=False) for f in a):
            sys.exit("the pictures the two builds dumped differ (%s)" % kind)
        if open(os.path.join(base, "new.yaml")).read() != open(os.path.join(base, "old.yaml")).read().replace("old/", "new/"):
            sys.exit("the sources the two builds dumped differ (%s)" % kind)
    subprocess.run([velk, "pack", "new.yaml", "-o", "again.velk", "--payload-only", "--quiet"], cwd=base, check=True)
    if not filecmp.cmp(container, os.path.join(base, "again.velk"), shallow=False):
        sys.exit("round trip (%s): the repacked container differs" % kind)
    label = "one picture of %d MiB" % (pictures >> 20) if kind == "one" else "%d pictures" % len(glob.glob(dirs["new"] + "/picture-*"))
    print("%s: container %d bytes; seconds, median (min-max): reference %s, velk dump %s%s; round trip byte-identical"
          % (label, os.path.getsize(container), spread([x.seconds for x in r["ref"]]), spread([x.seconds for x in r["velk"]]),
             ", other " + spread([x.seconds for x in r["other"]]) if other else ""))
    report("velk dump, %s, to RIPEMD-160 + cp + sync," % label, ratios(r["velk"], r["ref"]))
    peak = lambda runs: [x.peak / pictures for x in runs]
    report("velk dump, %s, peak memory to the pictures," % label, peak(r["velk"]))
    if other:
        report("other velk dump, %s, to RIPEMD-160 + cp + sync," % label, ratios(r["other"], r["ref"]))
        report("other velk dump, %s, peak memory to the pictures," % label, peak(r["other"]))
        report("velk dump, %s, this build to the other," % label, ratios(r["velk"], r["other"]))

dump_case("one")
dump_case("many")
PY

#!/usr/bin/env bash
# By hand or from bench/run-all's caller: "velk pack" of a test with about 100 MB of pictures (PNG
# files of random bytes, which do not compress, like real PNG and JPEG data), against reading,
# hashing and writing the same bytes; peak memory against the pictures' size; "velk check" of the
# demo against "velk dump" of it. Medians of RUNS runs each.
#   bench/cli_pack.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
MB=${2:-100}
RUNS=${3:-5}
VELK=$BUILD/velk
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 "$ROOT/bench/make_picture_source.py" "$WORK" "$MB"
pictures=$(cat "$WORK"/src/*.png | wc -c)

# The reference: read every picture, hash the bytes with RIPEMD-160, write them to one file.
cat > "$WORK/ref.py" <<'PY'
import hashlib, sys, glob
h = hashlib.new("ripemd160")
with open(sys.argv[2], "wb") as out:
    for name in sorted(glob.glob(sys.argv[1] + "/*.png")):
        with open(name, "rb") as f:
            data = f.read()
        h.update(data)
        out.write(data)
    out.flush()
    import os; os.fsync(out.fileno())
PY
python3 -c 'import hashlib; hashlib.new("ripemd160")' 2>/dev/null || { echo "python3 has no RIPEMD-160: no reference" >&2; exit 2; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timeit() { # command... -> seconds
  local t0 t1
  t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}
pack_times=() ref_times=() mems=()
for ((i = 0; i < RUNS; ++i)); do
  rm -f "$WORK/big.velk" "$WORK/ref.bin"
  pack_times+=("$(timeit "$VELK" pack "$WORK/src/big.yaml" -o "$WORK/big.velk" --payload-only --quiet)")
  ref_times+=("$(timeit python3 "$WORK/ref.py" "$WORK/src" "$WORK/ref.bin")")
  rm -f "$WORK/big.velk"
  mems+=("$(/usr/bin/time -f %M "$VELK" pack "$WORK/src/big.yaml" -o "$WORK/big.velk" --payload-only --quiet 2>&1 >/dev/null | tail -1)")
done
pack=$(printf '%s\n' "${pack_times[@]}" | median)
ref=$(printf '%s\n' "${ref_times[@]}" | median)
mem=$(printf '%s\n' "${mems[@]}" | median)
size=$(stat -c %s "$WORK/big.velk")
"$VELK" check "$WORK/big.velk" --quiet || { echo "the packed test does not pass check" >&2; exit 1; }

demo=$WORK/demo.velk
"$VELK" pack "$ROOT/examples/demo.yaml" -o "$demo" --payload-only --quiet
check_times=() dump_times=()
mkdir -p "$WORK/dump"
for ((i = 0; i < RUNS; ++i)); do
  check_times+=("$(timeit "$VELK" check "$ROOT/examples/demo.yaml" --quiet)")
  dump_times+=("$(timeit "$VELK" dump "$demo" -o "$WORK/dump" --force)")
done
check=$(printf '%s\n' "${check_times[@]}" | median)
dump=$(printf '%s\n' "${dump_times[@]}" | median)

echo "pictures: $pictures bytes; container: $size bytes; pack ${pack}s, read+hash+write ${ref}s; peak ${mem} KiB"
echo "demo: check ${check}s, dump ${dump}s"
python3 -c "print('velk pack ratio to reading, hashing and writing the same bytes: %.2f' % ($pack / max($ref, 1e-6)))"
python3 -c "print('velk pack peak memory ratio to the pictures: %.2f' % ($mem * 1024 / $pictures))"
python3 -c "print('velk pack container size ratio to the pictures: %.3f' % ($size / $pictures))"
python3 -c "print('velk check of the demo ratio to velk dump of it: %.2f' % ($check / max($dump, 1e-6)))"

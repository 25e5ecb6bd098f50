#!/usr/bin/env bash
# By hand: throughput of "velk pack" and "velk dump" on a test of about 100 MB (pictures of random
# bytes, which do not compress), each against "cp" of the same bytes.
#   bench/cli_throughput.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
MB=${2:-100}
VELK=$BUILD/velk
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 "$ROOT/bench/make_picture_source.py" "$WORK" "$MB"

now() { date +%s.%N; }
elapsed() { python3 -c "print(f'{$2 - $1:.3f}')"; }

t0=$(now); "$VELK" pack "$WORK/src/big.yaml" -o "$WORK/big.velk" --payload-only; t1=$(now)
t2=$(now); cat "$WORK"/src/*.png > "$WORK/pictures.copy"; t3=$(now)
size=$(stat -c %s "$WORK/big.velk")
mkdir -p "$WORK/dump"
t4=$(now); (cd "$WORK/dump" && "$VELK" dump ../big.velk -o . > big.yaml); t5=$(now)
t6=$(now); cp "$WORK/big.velk" "$WORK/big.copy"; t7=$(now)
sync

pack=$(elapsed "$t0" "$t1"); cpsrc=$(elapsed "$t2" "$t3"); dump=$(elapsed "$t4" "$t5"); cpbig=$(elapsed "$t6" "$t7")
echo "container: $size bytes; pack ${pack}s, cat of the pictures ${cpsrc}s; dump ${dump}s, cp of the container ${cpbig}s"
python3 -c "print('velk pack ratio to copying the same bytes: %.1f' % ($pack / max($cpsrc, 1e-6)))"
python3 -c "print('velk dump ratio to cp of the container: %.1f' % ($dump / max($cpbig, 1e-6)))"
python3 -c "print('velk pack throughput MB/s: %.1f' % ($size / 1048576 / max($pack, 1e-6)))"
python3 -c "print('velk dump throughput MB/s: %.1f' % ($size / 1048576 / max($dump, 1e-6)))"
(cd "$WORK/dump" && "$VELK" pack big.yaml -o ../again.velk --payload-only) && cmp -s "$WORK/big.velk" "$WORK/again.velk" \
  && echo "round trip: the repacked container is byte-identical"

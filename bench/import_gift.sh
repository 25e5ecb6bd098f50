#!/usr/bin/env bash
# By hand or from bench/run-all: "velk import" of a GIFT file of 10 000 questions (every GIFT type,
# in categories of 100) against "velk check" of the source it writes; medians of RUNS alternating
# runs each. The goal is an import that takes at most twice as long as the check.
#   bench/import_gift.sh [BUILD_DIR] [QUESTIONS] [RUNS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
RUNS=${3:-5}
VELK=$BUILD/velk
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK/big.gift" "$COUNT" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
kinds = [
    "::Q{i}:: Какой город — столица страны номер {i}? {{=Город {i} ~Город {a}#Нет. ~Город {b}}}",
    "::Q{i}:: Число {i} чётное. {{{tf}}}",
    "::Q{i}:: Кто написал «Евгения Онегина» (вопрос {i})? {{=Пушкин =%50%Пушкин А.* =%25%А. С. Пушкин}}",
    "::Q{i}:: Сколько будет {i} + {a}? {{#{s}:0.5}}",
    "::Q{i}:: Выберите простые числа ({i}). {{~%50%2 ~%50%3 ~%-100%4 ~%-100%{a}}}",
    "::Q{i}:: Сопоставьте ({i}). {{=кот -> cat =собака -> dog =мышь -> mouse{i}}}",
    "В году {i} месяцев {{~11 =12 ~13}} всегда.",
    "::Q{i}:: [html]<p>Число <b>{i}</b> больше {a}?</p> {{T}}",
]
with open(path, "w", encoding="utf-8") as out:
    out.write("// A large bank for the import benchmark\n\n")
    for i in range(count):
        if i % 100 == 0:
            out.write("$CATEGORY: $course$/top/Банк/Раздел {}\n\n".format(i // 100 + 1))
        k = kinds[i % len(kinds)]
        out.write(k.format(i=i, a=i + 1, b=i + 2, s=2 * i + 1, tf="T" if i % 2 else "F") + "\n\n")
PY

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timeit() { # command... -> seconds (the command's exit code is not a failure here)
  local t0 t1
  t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}

"$VELK" import "$WORK/big.gift" -o "$WORK/big.yaml" --quiet 2>/dev/null
errors=$("$VELK" check "$WORK/big.yaml" 2>&1 | grep -c ": error:" || true)
[ "$errors" = 0 ] || { echo "velk check finds errors in the imported source" >&2; exit 1; }
questions=$(grep -c "^ *- type: " "$WORK/big.yaml")

import_times=() check_times=()
for ((i = 0; i < RUNS; ++i)); do
  import_times+=("$(timeit "$VELK" import "$WORK/big.gift" -o "$WORK/big.yaml" --force --quiet)")
  check_times+=("$(timeit "$VELK" check "$WORK/big.yaml" --quiet)")
done
imp=$(printf '%s\n' "${import_times[@]}" | median)
chk=$(printf '%s\n' "${check_times[@]}" | median)
echo "GIFT: $(stat -c %s "$WORK/big.gift") bytes, $questions questions; import ${imp}s, check ${chk}s (medians of $RUNS)"
python3 -c "print('velk import of a $COUNT-question GIFT file ratio to velk check of its source: %.2f' % ($imp / max($chk, 1e-6)))"

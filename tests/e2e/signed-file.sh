#!/usr/bin/env bash
# A packed Windows program signed afterwards with Authenticode (osslsigncode, a certificate made
# here) reads in velk check, dump and session and in the player, and one changed byte of its test
# makes it "Файл поврежден.". The program is a tiny one built with mingw-w64: what matters is the
# file's PE header and what signing does to the file, not what the program does.
#   tests/e2e/signed-file.sh BUILD_DIR        (exit 77, skipped, without mingw-w64 or osslsigncode)
set -euo pipefail
BUILD=$(cd "${1:?usage: signed-file.sh BUILD_DIR}" && pwd)
CXX=x86_64-w64-mingw32-g++-posix
for tool in "$CXX" osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "signed-file: skipped: $tool is not installed"; exit 77; }
done
VELK=$BUILD/velk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "signed-file: FAILED: $*" >&2; exit 1; }

printf 'int main() { return 0; }\n' >tiny.cpp
"$CXX" -static -O2 -s -o tiny.exe tiny.cpp
cat >s.yaml <<'YAML'
title: Подписанный тест
test:
  questions:
    - type: typed
      text: Столица России?
      patterns: [Москва]
YAML
"$VELK" pack s.yaml --player tiny.exe -o packed.exe --quiet
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=velk test" 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "velk test" -in packed.exe -out signed.exe >sign.log \
  || fail "osslsigncode sign: $(cat sign.log)"
osslsigncode verify -CAfile cert.pem -in signed.exe >verify.log 2>&1 || fail "the signature does not verify: $(tail -3 verify.log)"
size_of() { stat -c %s "$1"; }
[ "$(size_of signed.exe)" -gt "$(( $(size_of packed.exe) + 1000 ))" ] || fail "signing added no certificate table"

# The tool: the same findings, the same dump, a session.
out=$("$VELK" check signed.exe 2>&1) || fail "velk check of the signed file: $out"
[ "$out" = "signed.exe: 0 error(s), 0 problem(s), 0 warning(s) in 1 question(s)" ] || fail "velk check: $out"
"$VELK" dump packed.exe >packed.dump
"$VELK" dump signed.exe >signed.dump || fail "velk dump of the signed file"
cmp -s packed.dump signed.dump || fail "the dumps of the packed and of the signed file differ"
stage=$(printf '{"op":"stage"}\n' | "$VELK" session signed.exe --seed 1) || fail "velk session: $stage"
case $stage in '{"browsable"'*) ;; *) fail "velk session: $stage" ;; esac

# The player (offscreen): it shows the first question of the signed file.
if [ -x "$BUILD/velkPlayerFull" ]; then
  painted=$(QT_QPA_PLATFORM=offscreen QT_FONT_DPI=96 QT_ENABLE_HIGHDPI_SCALING=0 VELK_REPORT_FIRST_PAINT=1 \
    timeout 60 "$BUILD/velkPlayerFull" signed.exe 2>&1) || fail "the player on the signed file: $painted"
  case $painted in *"first question painted"*) ;; *) fail "the player on the signed file: $painted" ;; esac
fi

# One byte of the test changed after signing (100 bytes before the container's end).
at=$(( $(size_of packed.exe) - 100 ))
cp signed.exe changed.exe
byte=$(od -An -tu1 -j "$at" -N1 changed.exe | tr -d ' ')
printf "\\$(printf '%03o' $(( byte ^ 1 )))" | dd of=changed.exe bs=1 seek="$at" conv=notrunc status=none
cmp -s signed.exe changed.exe && fail "the byte was not changed"
set +e
out=$("$VELK" check changed.exe --quiet 2>&1)
code=$?
set -e
[ "$code" = 2 ] && [ "$out" = "changed.exe: Файл поврежден." ] || fail "velk check of the changed file ($code): $out"
echo "signed-file: ok"

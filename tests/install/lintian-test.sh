#!/usr/bin/env bash
# Builds the Debian package of a build into a temporary directory and runs Debian's package
# checker on it through tools/lintian-check.sh (no error, no warning, no tag left unexplained).
#   tests/install/lintian-test.sh BUILD_DIR hardened|unhardened
# Exits with 77 (skipped) where lintian or Debian's package tools are missing.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: lintian-test.sh BUILD_DIR hardened|unhardened}" && pwd)
HARDENING=${2:?usage: lintian-test.sh BUILD_DIR hardened|unhardened}
for tool in lintian dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || { echo "lintian-test: $tool missing (./run deps installs it): skipped"; exit 77; }
done
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
(cd "$OUT" && cpack --config "$BUILD/CPackConfig.cmake" -B "$OUT" >"$OUT/cpack.log" 2>&1) ||
  { echo "lintian-test: cpack: $(tail -5 "$OUT/cpack.log")" >&2; exit 1; }
deb=$(ls "$OUT"/velk_*.deb)
if [ "$HARDENING" = hardened ]; then
  "$HERE/../../tools/lintian-check.sh" "$deb"
else
  "$HERE/../../tools/lintian-check.sh" "$deb" unhardened
fi

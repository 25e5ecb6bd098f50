#!/usr/bin/env bash
# Builds the Debian package of a build into a temporary directory and checks its control data
# (name, version, dependencies read off the binaries, maintainer scripts) and its file list.
#   tests/install/package-test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null ||
  { echo "package-test: dpkg-deb or dpkg-shlibdeps (dpkg-dev) missing: not checked"; exit 0; }

(cd "$OUT" && cpack --config "$BUILD/CPackConfig.cmake" -B "$OUT" >"$OUT/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$OUT/cpack.log")"
deb=$(ls "$OUT"/velk_*.deb)
version=$("$BUILD/velk" --version)
version=${version#velk }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velk ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), the tool says $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libfyaml0 libpcre2-8-0 libssl3 zlib1g; do
  grep -qxF "$lib" <<<"$names" || fail "no dependency on $lib: $depends"
done
dpkg-deb -I "$deb" postinst >/dev/null && dpkg-deb -I "$deb" postrm >/dev/null || fail "maintainer scripts missing"
dpkg-deb -I "$deb" postinst | grep -q update-mime-database || fail "postinst does not refresh the MIME database"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velk ./usr/bin/velkPlayerFull ./usr/share/applications/velk-player.desktop \
         ./usr/share/mime/packages/velk.xml ./usr/share/icons/hicolor/48x48/apps/velk.png \
         ./usr/share/icons/hicolor/scalable/apps/velk.svg ./usr/share/man/man1/velk.1.gz \
         ./usr/share/man/man1/velkPlayerFull.1.gz ./usr/share/doc/velk/examples/demo.yaml; do
  grep -qx -- "$f" <<<"$files" || fail "the package lacks $f"
done
# Nothing outside /usr, no debugging files.
if grep -v '^\./usr/' <<<"$files" | grep -qv '^\./$'; then fail "files outside /usr: $(grep -v '^\./usr/' <<<"$files")"; fi
if grep -q '\.debug$' <<<"$files"; then fail "debugging files in the package"; fi
echo "package-test: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends"

#!/usr/bin/env bash
# Builds the Debian package of a build into a temporary directory and checks its control data
# (name, version, dependencies read off the binaries, maintainer scripts), its file list, the
# changelog's version and the form of the machine-readable copyright file.
#   tests/install/package-test.sh BUILD_DIR
# Exits with 77 (skipped) where Debian's package tools are missing.
set -euo pipefail
BUILD=$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog; do
  command -v $tool >/dev/null || { echo "package-test: $tool (dpkg-dev) missing: skipped"; exit 77; }
done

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
recommends=$(field Recommends)
for p in fonts-liberation2 xdg-utils; do
  grep -qE "(^|, )$p(,|$)" <<<"$recommends" || fail "does not recommend $p: $recommends"
done
dpkg-deb -I "$deb" postinst >/dev/null && dpkg-deb -I "$deb" postrm >/dev/null || fail "maintainer scripts missing"
dpkg-deb -I "$deb" postinst | grep -q update-mime-database || fail "postinst does not refresh the MIME database"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velk ./usr/bin/velkPlayerFull ./usr/share/applications/velk-player.desktop \
         ./usr/share/mime/packages/velk.xml ./usr/share/icons/hicolor/48x48/apps/velk.png \
         ./usr/share/icons/hicolor/scalable/apps/velk.svg ./usr/share/man/man1/velk.1.gz \
         ./usr/share/man/man1/velkPlayerFull.1.gz ./usr/share/doc/velk/examples/demo.yaml \
         ./usr/share/doc/velk/copyright ./usr/share/doc/velk/changelog.gz \
         ./usr/share/metainfo/org.example.velk.player.metainfo.xml; do
  grep -qx -- "$f" <<<"$files" || fail "the package lacks $f"
done
# Nothing outside /usr, no debugging files.
if grep -v '^\./usr/' <<<"$files" | grep -qv '^\./$'; then fail "files outside /usr: $(grep -v '^\./usr/' <<<"$files")"; fi
if grep -q '\.debug$' <<<"$files"; then fail "debugging files in the package"; fi

# The changelog's newest entry is this version (a new version needs its entry).
dpkg-deb -x "$deb" "$OUT/root"
doc=$OUT/root/usr/share/doc/velk
gzip -dc "$doc/changelog.gz" >"$OUT/changelog" || fail "the changelog is no gzip file"
[ "$(dpkg-parsechangelog -l "$OUT/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is $(dpkg-parsechangelog -l "$OUT/changelog" -S Version), the package $version"

# The copyright file in Debian's machine-readable form: the header names the format, every other
# paragraph is either files (Files, Copyright, License) or a stand-alone licence text, and every
# licence named has its text once.
problems=$(awk '
  function flush() {
    if (n == 0) return
    if (para == 1) { if (!("Format" in f)) print "the header has no Format" }
    else if ("Files" in f) {
      if (!("Copyright" in f) || !("License" in f)) print "files paragraph " para " lacks Copyright or License"
      used[f["License"]] = 1
      if (text) texts[f["License"]]++
    } else if ("License" in f) {
      if (!text) print "stand-alone licence " f["License"] " has no text"
      texts[f["License"]]++
    } else print "paragraph " para " is neither files nor licence"
    delete f; n = 0; text = 0
  }
  /^[ \t]*$/ { flush(); next }
  /^[ \t]/ { if (last == "License") text = 1; next }
  /^[A-Za-z-]+:/ {
    if (n == 0) para++
    n++; last = substr($0, 1, index($0, ":") - 1)
    value = substr($0, index($0, ":") + 1); sub(/^[ \t]+/, "", value)
    f[last] = value; next
  }
  { print "line " NR " is no field: " $0 }
  END {
    flush()
    for (l in used) if (!(l in texts)) print "licence " l " has no text"
    for (l in texts) if (texts[l] > 1) print "licence " l " has " texts[l] " texts"
  }' "$doc/copyright")
[ -z "$problems" ] || fail "copyright: $problems"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: another format line: $(head -1 "$doc/copyright")"
echo "package-test: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends"

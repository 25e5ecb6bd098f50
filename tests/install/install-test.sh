#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree: the programs, the desktop entry
# (desktop-file-validate), the icons, the MIME type (read by update-mime-database), the man pages
# (man -l without warnings), the documentation, the copyright file, the changelog and the
# software-centre metadata; then runs the installed tool.
#   tests/install/install-test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: install-test.sh BUILD_DIR}" && pwd)
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
fail() { echo "install-test: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

expected=(
  bin/velk
  bin/velkPlayerFull
  share/applications/velk-player.desktop
  share/mime/packages/velk.xml
  share/icons/hicolor/scalable/apps/velk.svg
  share/man/man1/velk.1.gz
  share/man/man1/velkPlayerFull.1.gz
  share/doc/velk/source-format.md
  share/doc/velk/copyright
  share/doc/velk/changelog.gz
  share/metainfo/org.example.velk.player.metainfo.xml
  share/doc/velk/examples/demo.yaml
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/velk.png"); done
for f in "${expected[@]}"; do [ -e "$PREFIX/$f" ] || fail "missing $f"; done
[ -x "$PREFIX/bin/velk" ] && [ -x "$PREFIX/bin/velkPlayerFull" ] || fail "the programs are not executable"

# Every icon is a PNG of its size.
for size in 16 32 48 64 128 256; do
  header=$(od -An -tx1 -N24 "$PREFIX/share/icons/hicolor/${size}x${size}/apps/velk.png" | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "icon $size is no PNG"
  [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] || fail "icon $size has another size"
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$PREFIX/share/applications/velk-player.desktop" || fail "the desktop entry is not valid"
else
  echo "install-test: desktop-file-validate not installed, desktop entry not validated" >&2
fi
grep -q '^Exec=velkPlayerFull %f$' "$PREFIX/share/applications/velk-player.desktop" || fail "the entry does not open files"

if command -v update-mime-database >/dev/null; then
  data=$(mktemp -d)
  mime=$data/mime
  mkdir -p "$mime/packages"
  cp "$PREFIX/share/mime/packages/velk.xml" "$mime/packages/"
  out=$(XDG_DATA_DIRS=$data update-mime-database "$mime" 2>&1) || fail "update-mime-database: $out"
  [ -z "$out" ] || fail "update-mime-database: $out"
  grep -q 'application/x-velk-test' "$mime/globs2" || fail "the *.velk glob is not known"
  grep -q 'application/x-velk-test' "$mime/magic" || fail "the kind marker is not known"
  rm -rf "$data"
fi

if command -v man >/dev/null; then
  for page in velk velkPlayerFull; do
    text=$(MANWIDTH=80 man --warnings -l "$PREFIX/share/man/man1/$page.1.gz" 2>"$PREFIX/man.err") || fail "man $page"
    [ ! -s "$PREFIX/man.err" ] || fail "man $page: $(cat "$PREFIX/man.err")"
    grep -q "EXIT STATUS" <<<"$text" || fail "man $page has no exit status"
  done
  version=$("$PREFIX/bin/velk" --version)
  MANWIDTH=80 man -l "$PREFIX/share/man/man1/velk.1.gz" 2>/dev/null | grep -q "velk ${version#velk }" ||
    fail "the man page does not carry the version"
fi

# The installed tool packs with the installed player next to it.
work=$(mktemp -d)
cp -r "$PREFIX/share/doc/velk/examples/." "$work/"
(cd "$work" && "$PREFIX/bin/velk" pack demo.yaml -o demo 2>"$work/err") || fail "pack: $(cat "$work/err")"
grep -q "with the player $PREFIX/bin/velkPlayerFull" "$work/err" || fail "pack did not use the installed player: $(cat "$work/err")"
"$PREFIX/bin/velk" check "$work/demo" >/dev/null 2>&1 || fail "the packed demo does not check"
rm -rf "$work"
echo "install-test: the installed tree is complete"

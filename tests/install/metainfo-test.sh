#!/usr/bin/env bash
# The software-centre metadata: appstreamcli validates the file strictly and, in an installed
# tree, finds the desktop entry it launches; the MIME type it provides is the one the package
# registers and the desktop entry opens; the screenshot's picture in the source tree is a PNG of
# the size the file gives.
#   tests/install/metainfo-test.sh BUILD_DIR
# Exits with 77 (skipped) where appstreamcli is missing.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:?usage: metainfo-test.sh BUILD_DIR}" && pwd)
fail() { echo "metainfo-test: $*" >&2; exit 1; }
command -v appstreamcli >/dev/null || { echo "metainfo-test: appstreamcli (appstream) missing: skipped"; exit 77; }
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT

cmake --install "$BUILD" --prefix "$ROOT/usr" >/dev/null
files=("$ROOT"/usr/share/metainfo/*.metainfo.xml)
[ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || fail "not one metainfo file: ${files[*]}"
meta=${files[0]}
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$meta")
[ "$(basename "$meta")" = "$id.metainfo.xml" ] || fail "the file $(basename "$meta") is not named after the id $id"

# Offline: the screenshot's address is the project site's and is not fetched.
appstreamcli validate --strict --no-net --explain "$meta" || fail "appstreamcli validate"
appstreamcli validate-tree --strict --no-net --explain "$ROOT" || fail "appstreamcli validate-tree"

launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$meta")
[ -f "$ROOT/usr/share/applications/$launchable" ] || fail "launches $launchable, which is not installed"
mediatype=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' "$meta")
grep -q "<mime-type type=\"$mediatype\">" "$ROOT/usr/share/mime/packages/velk.xml" ||
  fail "provides $mediatype, which the MIME package does not define"
grep -qx "MimeType=$mediatype;" "$ROOT/usr/share/applications/$launchable" || fail "$launchable does not open $mediatype"

site=$(sed -n 's|^VELK_PRODUCT_SITE:STRING=||p' "$BUILD/CMakeCache.txt")
grep -q "<url type=\"homepage\">$site</url>" "$meta" || fail "the homepage is not $site"
image=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(.*\)</image>.*|\1 \2 \3|p' "$meta")
read -r width height url <<<"$image"
[ "${url#"$site"}" != "$url" ] || fail "the screenshot $url is not on the site $site"
png=$SRC/packaging/${url#"$site"}
[ -f "$png" ] || fail "the screenshot $url has no picture $png in the source tree"
header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
[ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is no PNG"
[ $((16#${header:32:8})) -eq "$width" ] && [ $((16#${header:40:8})) -eq "$height" ] ||
  fail "$png is not ${width}x$height"
version=$("$BUILD/velk" --version)
grep -q "<release version=\"${version#velk }\"" "$meta" || fail "no release entry for ${version#velk }"
echo "metainfo-test: $id passes appstreamcli validate --strict"

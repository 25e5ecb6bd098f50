#!/usr/bin/env bash
# Runs Debian's package checker on a velk package: every error and every warning fails, and so
# does any informational or pedantic tag that is not accepted below with its reason.
#   tools/lintian-check.sh DEB [unhardened]
# "unhardened" says the programs were built without VELK_HARDEN (a test build, not ./run
# package's), which accepts the tags that says.
set -euo pipefail
deb=${1:?usage: lintian-check.sh DEB [unhardened]}
hardened=yes
[ "${2:-}" = unhardened ] && hardened=no

# Accepted tags, the tag and its context as lintian prints them after "velk: ".
accepted=(
  # velk recognises one of libfyaml's error messages by its text, which libfyaml spells so.
  'spelling-error-in-binary indendation indentation [[]usr/bin/velk[]]'
)
if [ $hardened = no ]; then
  accepted+=(
    # A test build is compiled with the project's own flags; ./run package builds with
    # -DVELK_HARDEN=ON, whose programs have their functions fortified and bind at start.
    'hardening-no-bindnow *'
    'hardening-no-fortify-functions *'
  )
fi

rc=0
out=$(lintian --display-info --pedantic --color never --fail-on none "$deb" 2>&1) || rc=$?
if [ $rc -ne 0 ]; then
  echo "lintian-check: lintian failed ($rc): $out" >&2
  exit 1
fi
status=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  case $line in
    [EWIPX]:\ *) ;;
    'running with root privileges is not recommended!') continue ;;
    *) echo "lintian: $line"; continue ;;
  esac
  tag=${line#*: velk: }
  known=no
  for pattern in "${accepted[@]}"; do
    # shellcheck disable=SC2254 # the patterns are globs on purpose
    case $tag in $pattern) known=yes ;; esac
  done
  if [ $known = yes ]; then
    echo "lintian (accepted): $line"
  else
    echo "lintian: $line"
    status=1
  fi
done <<<"$out"
if [ $status -ne 0 ]; then
  echo "lintian-check: $(basename "$deb") has tags that are neither fixed nor accepted" >&2
else
  echo "lintian-check: $(basename "$deb") passes lintian"
fi
exit $status

#!/usr/bin/env bash
# Builds the packages a second time, later, from a copy in another folder (another path length),
# in another time zone and locale and with another umask, and checks that every package comes out
# byte for byte as package.sh built it. The build time comes from debian/changelog
# (SOURCE_DATE_EPOCH), build paths are mapped away (-ffile-prefix-map) and the build identifier is
# a constant of the sources.
#   tests/install/reproducible.sh <source dir> <work dir of package.sh>
set -euo pipefail
source=$1
work=$2
again=$(dirname "$work")/install-test-again/a/longer/path

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

debs=("$work"/*.deb)
[ -f "${debs[0]}" ] || fail "no package in $work"
(umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 "$(dirname "$0")/build-deb.sh" "$source" "$again")
for deb in "${debs[@]}"; do
  other=$again/$(basename "$deb")
  [ -f "$other" ] || fail "the second build made no $(basename "$deb")"
  if ! cmp "$deb" "$other"; then
    if command -v diffoscope >/dev/null; then
      diffoscope "$deb" "$other" || true
    else
      diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$other") || true
    fi
    fail "$(basename "$deb") differs between the two builds"
  fi
  echo "identical: $(basename "$deb") ($(sha256sum <"$deb" | cut -c1-16))"
done
echo "reproducible build checks passed"

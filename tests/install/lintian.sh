#!/usr/bin/env bash
# Debian's own check of the packages package.sh built, at its pedantic level: any error, warning or
# information fails (pedantic notes are shown). An override in debian/ must say why, in a comment
# right above it.
#   tests/install/lintian.sh <source dir> <work dir of package.sh>
set -euo pipefail
source=$1
work=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for overrides in "$source"/debian/*lintian-overrides "$source"/debian/source/lintian-overrides; do
  [ -f "$overrides" ] || continue
  awk '/^[[:space:]]*#/ { reason = 1; next }
       /^[[:space:]]*$/ { reason = 0; next }
       !reason { printf "%s:%d: %s\n", FILENAME, FNR, $0; bad = 1 }
       END { exit bad }' "$overrides" || fail "an override above without a reason"
done

changes=("$work"/tessan_*.changes)
[ -f "${changes[0]}" ] || fail "no .changes in $work"
# The .changes names every package of the build (the program's and its debug symbols).
lintian --pedantic --display-experimental --display-info --show-overrides \
  --fail-on error,warning,info "${changes[0]}" || fail "lintian found the tags above"
echo "lintian checks passed"

#!/usr/bin/env bash
# The protections of the binaries, read from the binaries themselves: the packaged program (from
# the packages package.sh built) and, when a build tree is given, that tree's program and command
# runner, which the release configuration hardens the same way.
#   tests/install/hardening.sh <work dir of package.sh> [build dir]
#
# hardening-check finds PIE, the stack protector, fortified calls, RELRO and immediate binding in
# the binary. Two it cannot always see: stack clash probes exist only in functions with a frame
# larger than a page (so "unknown" where there is none), and the control-flow mark is left off by
# the linker when any input lacks it, which Debian 12's own C start files do. So both are checked
# where the compiler leaves them: each compilation unit's recorded options in the debug package,
# and each object file's property note in the build tree.
set -euo pipefail
work=$1
build=${2:-}
arch=$(dpkg --print-architecture)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every line of hardening-check's report says yes, but the two above.
check_binary() {
  local report
  report=$(hardening-check --nocfprotection "$1") || { echo "$report"; fail "hardening-check $1"; }
  echo "$report"
  local bad
  bad=$(grep -v -e ': yes' -e '^Control flow integrity: no, not found! (ignored)' \
    -e '^Stack clash protection: unknown, no -fstack-clash-protection instructions found' \
    <<<"$(tail -n +2 <<<"$report" | sed 's/^ *//')" || true)
  [ -z "$bad" ] || fail "$1: $bad"
}

wanted=(-fstack-protector-strong -fstack-clash-protection)
case "$arch" in amd64 | i386) wanted+=(-fcf-protection) ;; esac

root=$work/root
check_binary "$root/usr/bin/tessan"
debug=$work/debug
rm -rf "$debug"
dbgsym=("$work"/tessan-dbgsym_*.deb)
[ -f "${dbgsym[0]}" ] || fail "no debug package in $work"
dpkg-deb -x "${dbgsym[0]}" "$debug"
producers=$(find "$debug" -name '*.debug' -exec readelf --debug-dump=info {} + 2>/dev/null |
  grep 'DW_AT_producer' | sed 's/.*): //')
[ -n "$producers" ] || fail "the debug package records no compilation unit"
echo "$(wc -l <<<"$producers") compilation units in the packaged program"
for flag in "${wanted[@]}"; do
  without=$(grep -v -e "$flag " -e "$flag=" <<<"$producers" || true)
  [ -z "$without" ] || fail "compiled without $flag: $(head -n 1 <<<"$without")"
done
grep -qv -e ' -O[2-9s]' <<<"$producers" &&
  fail "compiled below -O2, where fortified calls are left out"

[ -n "$build" ] || { echo "hardening checks passed"; exit 0; }
for program in tessan tessan-invoke; do
  check_binary "$build/$program"
done
case "$arch" in
  amd64 | i386)
    # The package builds under the tree (this one's and the second build's, which may be running)
    # are left out; their objects are not this tree's.
    objects=$(find "$build" \( -path "$work*" -o -path "$(dirname "$work")/install-test-again" \
      -o -path '*/CMakeFiles/[0-9]*' \) -prune -o -name '*.o' -print)
    [ -n "$objects" ] || fail "no object files in $build"
    unmarked=$(while read -r object; do
      readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' || echo "$object"
    done <<<"$objects")
    echo "$(wc -l <<<"$objects") object files of $build, each with control-flow protection marked"
    [ -z "$unmarked" ] || fail "objects without control-flow protection:"$'\n'"$unmarked"
    ;;
esac
echo "hardening checks passed"

#!/usr/bin/env bash
# Fails when clang-format (the root .clang-format) or Prettier (from the lockfile) would change a
# file, or when clang-tidy (the root .clang-tidy) finds anything in a C++ source; with --fix,
# rewrites the formatting instead and leaves clang-tidy out, as --no-tidy does.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=check
tidy=yes
for arg in "$@"; do
  case "$arg" in
    --fix) mode=fix ;;
    --no-tidy) tidy=no ;;
    *)
      echo "usage: scripts/check_format.sh [--fix | --no-tidy]" >&2
      exit 2
      ;;
  esac
done
# The file lists come from git: without it they would be empty and the check pass on nothing.
git rev-parse --git-dir >/dev/null
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' | grep -v '^fuzz/corpus/\|^fuzz/regressions/')
mapfile -t scripts < <(git ls-files -co --exclude-standard -- 'page/*' 'tests/*.js' 'tests/*.mjs' 'tests/*.html' 'tests/*.css' 'bench/*.js' 'bench/*.mjs' 'bench/*.html' 'backend/*.js' | grep -E '\.(js|mjs|html|css)$')
existing() { for f in "$@"; do [ -e "$f" ] && printf '%s\n' "$f"; done; }
mapfile -t sources < <(existing "${sources[@]}")
mapfile -t scripts < <(existing "${scripts[@]}")
if [ "$mode" = fix ]; then
  clang-format -i "${sources[@]}"
  node_modules/.bin/prettier --log-level warn --write "${scripts[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${sources[@]}"
node_modules/.bin/prettier --log-level warn --check "${scripts[@]}"
echo "format: clang-format and Prettier find nothing to change"
[ "$tidy" = yes ] || exit 0

# clang-tidy over every C++ source, not only those changed since some base: a header's change
# reaches every file that includes it, and a fresh clone has no base to compare with. It takes
# about as long as the release build. Headers are checked inside the sources that include them,
# the project's own only. The compile database is the `tidy` preset's (every source, the fuzzers
# too, as clang sees them), configured but not built, but for the headers the build generates.
cmake --preset tidy >/dev/null
mapfile -t generated < <(ninja -C build/tidy -t targets all |
  sed -n 's/^\([^/][^:]*\.h\(pp\)\?\): CUSTOM_COMMAND$/\1/p')
((${#generated[@]} == 0)) || ninja -C build/tidy "${generated[@]}" >/dev/null
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
# A source the build does not compile would be checked with guessed flags, or not at all.
known=$(sed -n 's/^ *"file": "\(.*\)",\?$/\1/p' build/tidy/compile_commands.json)
for unit in "${units[@]}"; do
  grep -qxF "$PWD/$unit" <<<"$known" || {
    echo "tidy: $unit is in no target of the tidy preset's compile database" >&2
    exit 1
  }
done
# Each source on its own: its findings together, and nothing printed for a clean one.
one='out=$(clang-tidy -p build/tidy --quiet --header-filter="$1" "$2" 2>&1) && exit 0
printf "%s\n" "$out" | grep -v "^[0-9]* warnings\? .*generated\.$"
exit 1'
if ! printf '%s\0' "${units[@]}" |
  xargs -0 -P "$(nproc)" -n 1 bash -c "$one" tidy "^$PWD/(backend|bench|fuzz|tests)/"; then
  echo "tidy: clang-tidy has findings (above); fix them, or NOLINT one with the reason" >&2
  exit 1
fi
echo "tidy: clang-tidy finds nothing in ${#units[@]} sources"

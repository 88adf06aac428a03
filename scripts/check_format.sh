#!/usr/bin/env bash
# Fails when clang-format (the root .clang-format) or Prettier (from the lockfile) would change a
# file; with --fix, rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# The file lists come from git: without it they would be empty and the check pass on nothing.
git rev-parse --git-dir >/dev/null
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' | grep -v '^fuzz/corpus/\|^fuzz/regressions/')
mapfile -t scripts < <(git ls-files -co --exclude-standard -- 'page/*' 'tests/*.js' 'tests/*.mjs' 'tests/*.html' 'tests/*.css' 'bench/*.js' 'bench/*.mjs' 'bench/*.html' 'backend/*.js' | grep -E '\.(js|mjs|html|css)$')
existing() { for f in "$@"; do [ -e "$f" ] && printf '%s\n' "$f"; done; }
mapfile -t sources < <(existing "${sources[@]}")
mapfile -t scripts < <(existing "${scripts[@]}")
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
  node_modules/.bin/prettier --log-level warn --write "${scripts[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${sources[@]}"
node_modules/.bin/prettier --log-level warn --check "${scripts[@]}"
echo "format: clang-format and Prettier find nothing to change"

#!/usr/bin/env bash
# Builds the Debian packages as a Debian machine would, with dpkg-buildpackage and debian/, from a
# copy of the sources in <folder>/src: dpkg-buildpackage writes its results beside the tree it
# builds, so they land in <folder> and nothing is written outside it. The copy holds what git
# tracks or would track (no build trees, no node_modules).
#   tests/install/build-deb.sh <source dir> <folder>
set -euo pipefail
source=$(cd "$1" && pwd)
folder=$2

rm -rf "$folder"
mkdir -p "$folder/src"
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
  # A tracked file deleted in the work tree is left out, as a commit of the tree would.
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    (cd "$source" && while IFS= read -r -d '' file; do
      [ ! -e "$file" ] || printf '%s\0' "$file"
    done | tar --null -T - -cf -) | tar -xf - -C "$folder/src"
else
  tar -C "$source" --exclude=./build --exclude=./node_modules --exclude=./.cache --exclude-vcs \
    -cf - . | tar -xf - -C "$folder/src"
fi
# One job per core, as a package builder sets it.
(cd "$folder/src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
  >"$folder/build.log" 2>&1 || {
  tail -n 60 "$folder/build.log"
  echo "FAIL: dpkg-buildpackage (log: $folder/build.log)" >&2
  exit 1
}

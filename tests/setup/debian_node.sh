#!/usr/bin/env bash
# The page tests on Debian 12's own Node.js 18, whatever Node.js this machine has: apt fetches
# Debian's nodejs and libnode packages with the JavaScript modules that libnode loads from
# /usr/share/nodejs, and they are unpacked into a scratch folder, not installed. Their `node` then
# stands first on PATH, in a mount namespace where /usr/share also shows the unpacked modules, and
# checks that every package of the lockfile declares an engine range it meets, runs the formatting
# check (Prettier), loads axe-core and runs every page test and the bridge script's tests. Skipped
# (status 77) only where apt cannot fetch the packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
skip() {
  echo "debian_node: skipped: $*" >&2
  exit 77
}

# Debian's version of libnode (which only Debian ships); nodejs of the same version, since another
# repository's newer nodejs may be the candidate.
candidate() { apt-cache policy libnode108 2>/dev/null | awk '$1 == "Candidate:" { print $2 }'; }
version=$(candidate)
# A machine set up from an image may have no package lists yet; as root, fetch them.
if [[ "$version" != 18.* ]] && [ "$(id -u)" = 0 ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  version=$(candidate)
fi
case "$version" in
  18.*) ;;
  *) skip "apt knows no Debian libnode108 18.x package (candidate '${version:-none}'; run apt-get update)" ;;
esac
packages=(nodejs="$version" libnode108="$version" node-acorn node-cjs-module-lexer node-undici)
cd "$scratch"
if ! apt-get download "${packages[@]}" >download.log 2>&1; then
  cat download.log >&2
  skip "apt-get download ${packages[*]} failed"
fi
for deb in *.deb; do dpkg-deb -x "$deb" unpacked; done
libnode=$(find unpacked -name 'libnode.so.*' -print -quit)
[ -n "$libnode" ] || {
  echo "debian_node: no libnode.so in the unpacked packages" >&2
  exit 1
}
mkdir bin
cat >bin/node <<SCRIPT
#!/bin/sh
LD_LIBRARY_PATH="$scratch/$(dirname "$libnode")" exec "$scratch/unpacked/usr/bin/node" "\$@"
SCRIPT
chmod +x bin/node

# Inside the namespace: the unpacked node first on PATH, then the checks.
cat >checks.sh <<SCRIPT
set -eu
mount -t overlay overlay -o "lowerdir=$scratch/unpacked/usr/share:/usr/share" /usr/share
export PATH="$scratch/bin:\$PATH"
cd "$root"
echo "debian_node: \$(command -v node) is Node.js \$(node --version)"
[ "\$(node --version)" = "v${version%%+*}" ]
node tests/setup/engines.js
node -e 'const axe = require("axe-core"); if (!axe.source.includes("axe.version")) process.exit(1)'
node node_modules/prettier/bin/prettier.cjs --version
scripts/check_format.sh --no-tidy
node --test tests/page/ tests/bridge/
SCRIPT
namespace=(unshare --mount)
[ "$(id -u)" = 0 ] || namespace+=(--map-root-user)
"${namespace[@]}" sh checks.sh

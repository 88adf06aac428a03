#!/usr/bin/env bash
# scripts/run.sh needs no Node.js, npm or test tool. With node, npm and npx taken off PATH:
# - its set-up (scripts/setup.sh) and the check of its list (--check) find all they need;
# - installing that list on a machine with nothing installed (apt's simulation against an empty
#   package status) brings neither Node.js nor any tool of the test list;
# - the "program" preset it builds configures without Node.js (into a scratch folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$root"
fail() {
  echo "run_without_node: $*" >&2
  exit 1
}

# PATH with each folder that holds one of these replaced by links to everything else in it.
hidden=" node nodejs npm npx corepack "
folders=()
IFS=: read -ra entries <<<"$PATH"
for folder in "${entries[@]}"; do
  [ -d "$folder" ] || continue
  holds=no
  for name in $hidden; do [ -e "$folder/$name" ] && holds=yes; done
  if [ "$holds" = no ]; then
    folders+=("$folder")
    continue
  fi
  copy="$scratch/path${#folders[@]}"
  mkdir "$copy"
  ln -s "$folder"/* "$copy/"
  for name in $hidden; do rm -f "${copy:?}/$name"; done
  folders+=("$copy")
done
nodeless=$(
  IFS=:
  echo "${folders[*]}"
)
if PATH="$nodeless" command -v node npm >/dev/null; then
  fail "node or npm is still on PATH"
fi

PATH="$nodeless" scripts/setup.sh --check || fail "the set-up of scripts/run.sh misses packages"
# The very call scripts/run.sh makes, which with nothing missing installs nothing.
PATH="$nodeless" scripts/setup.sh || fail "the set-up of scripts/run.sh fails without Node.js"

# Node.js and the test tools, named here whatever the lists say, and whatever else the test list
# holds beyond the program's list and what the program's own dependencies bring anyway (GNOME's
# settings schemas, dpkg-dev, file, GLib's tools, the SVG loader).
test_only=(nodejs npm libnode108 node-undici clang clang-format libclang-rt-14-dev libgtest-dev
  libgmock-dev libbenchmark-dev weston webkit2gtk-driver xdotool)
brought=" gsettings-desktop-schemas dpkg-dev file libglib2.0-bin librsvg2-common "
mapfile -t program < <(scripts/setup.sh --list)
mapfile -t everything < <(scripts/setup.sh --tests --list)
for p in "${everything[@]}"; do
  [[ " ${program[*]} $brought ${test_only[*]} " == *" $p "* ]] || test_only+=("$p")
done
: >"$scratch/status"
PATH="$nodeless" apt-get -s -o Dir::State::status="$scratch/status" install "${program[@]}" \
  >"$scratch/simulated" 2>&1 || {
  cat "$scratch/simulated" >&2
  fail "apt cannot resolve the list of scripts/run.sh"
}
installed=$(awk '$1 == "Inst" { print $2 }' "$scratch/simulated")
[ -n "$installed" ] || fail "apt's simulation installs nothing"
for p in "${test_only[@]}"; do
  if grep -qx -- "$p" <<<"$installed"; then
    fail "installing the list of scripts/run.sh brings $p"
  fi
done
echo "run_without_node: the list of scripts/run.sh installs $(wc -l <<<"$installed") packages on an" \
  "empty machine, none of: ${test_only[*]}"

PATH="$nodeless" cmake --preset program -B "$scratch/build" >"$scratch/configure.log" 2>&1 || {
  cat "$scratch/configure.log" >&2
  fail "the program preset does not configure without Node.js"
}
if grep -q '^TESSAN_NODE:' "$scratch/build/CMakeCache.txt"; then
  fail "the program preset looks for Node.js"
fi
echo "run_without_node: the program preset configures without Node.js"

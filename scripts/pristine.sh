#!/usr/bin/env bash
# Proves the README's two commands on a Debian 12 machine that has nothing: a fresh root made by
# debootstrap (variant minbase, suite bookworm) gets the host's apt sources and CA store, the kernel's
# file systems, and a clone of the committed HEAD with ../shared beside it. There, as root,
# scripts/test.sh runs unchanged, then scripts/run.sh must bring the window up (the program and its
# web process running) before it is ended. As root (debootstrap, mounts); uncommitted changes are
# not part of the check.
#
#   TESSAN_PRISTINE_CACHE  where debootstrap's tarball is kept between runs, one per suite, variant
#                          and architecture (/var/cache/tessan-ci)
#   TESSAN_PRISTINE_WORK   where the root is made for the run and removed after it (/var/tmp)
#   TESSAN_PRISTINE_KEEP=1 keeps the root after a failed run, to look at
#
# Everything the run starts lives in a PID namespace of its own, whose end ends every process in it
# and nothing else; the mounts live in a private mount namespace, so none reaches the host.
set -Eeuo pipefail
trap 'echo "pristine: error: line $LINENO: $BASH_COMMAND failed" >&2' ERR

SUITE=bookworm
VARIANT=minbase
# Seconds scripts/run.sh has to build the program and bring its window up.
WINDOW_TIMEOUT=1800
# Seconds the ended program has to go before it is killed.
END_TIMEOUT=20
# The web process's name as the kernel cuts it (15 characters).
WEB_PROCESS=WebKitWebProces
ROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { echo "pristine: $*" >&2; }
fail() {
  say "error: $*"
  exit 1
}

# ---- Inside the namespaces: mounts, the two commands ---------------------------------------------

# A command in the root, as root, in the environment of a fresh login. TESSAN_SYSTEM_INSTALL_TEST=1
# lets the package tests install into the system, which is the throwaway root here.
in_root() {
  chroot "$root" /usr/bin/env -i PATH="$ROOT_PATH" HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    TESSAN_SYSTEM_INSTALL_TEST=1 "$@"
}

# The ids of the namespace's processes named $1 (the root's /proc is the namespace's).
named() {
  grep -lsxF "$1" "$root"/proc/[0-9]*/comm | sed -E 's|.*/proc/([0-9]+)/comm$|\1|' || true
}

# Whether process $1 descends from process $2.
descends() {
  local pid=$1 stat fields
  while [ "$pid" -gt 1 ]; do
    stat=$(cat "$root/proc/$pid/stat" 2>/dev/null) || return 1
    read -r -a fields <<<"${stat##*) }" # state, parent, ...
    pid=${fields[1]}
    [ "$pid" != "$2" ] || return 0
  done
  return 1
}

# Whether the window is up: a program that scripts/run.sh (process $1) started, with a web process
# of its own. What the tests may have left running does not count.
window_up() {
  local program web
  for program in $(named tessan); do
    descends "$program" "$1" || continue
    for web in $(named "$WEB_PROCESS"); do
      descends "$web" "$program" && return 0
    done
  done
  return 1
}

# Starts scripts/run.sh in a session of its own, waits for the program and its web process, then
# ends the session's processes.
window_comes_up() {
  local log=$root/src/run.log
  setsid chroot "$root" /usr/bin/env -i PATH="$ROOT_PATH" HOME=/root LANG=C.UTF-8 \
    TERM="${TERM:-dumb}" /bin/sh -c 'cd /src/tessan && exec scripts/run.sh' >"$log" 2>&1 &
  local run=$! up=no why="within ${WINDOW_TIMEOUT} s"
  for ((waited = 0; waited < WINDOW_TIMEOUT; waited++)); do
    if window_up "$run"; then
      up=yes
      break
    fi
    if ! kill -0 "$run" 2>/dev/null; then
      why="before it ended"
      break
    fi
    sleep 1
  done
  kill -TERM -- -"$run" 2>/dev/null || true
  for ((waited = 0; waited < END_TIMEOUT; waited++)); do
    kill -0 "$run" 2>/dev/null || break
    sleep 1
  done
  kill -KILL -- -"$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  if [ "$up" = no ]; then
    tail -n 30 "$log" >&2
    fail "scripts/run.sh brought no window up (the program and its web process) $why"
  fi
  say "scripts/run.sh brought the window up: tessan and its web process ran; ended"
}

# Ends what the run left in its PID namespace (as the namespace's first process, kill -1 reaches
# the namespace's processes only), then unmounts the root; a mount still busy is detached.
leave() {
  local status=$?
  if [ "$$" = 1 ]; then
    kill -KILL -1 2>/dev/null || true
    wait 2>/dev/null || true
  fi
  umount -R "$root" 2>/dev/null || umount -R -l "$root"
  exit "$status"
}

inside() {
  root=$1
  trap leave EXIT
  # bubblewrap, the web process's sandbox, refuses a root that is not a mount point.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  say "scripts/test.sh in the root"
  in_root /bin/sh -c 'cd /src/tessan && exec scripts/test.sh' ||
    fail "scripts/test.sh failed in the root (status $?)"
  say "scripts/run.sh in the root"
  window_comes_up
}

# ---- On the host: the root -----------------------------------------------------------------------

main() {
  [ "$(id -u)" = 0 ] || fail "run as root: debootstrap and the root's mounts need it"
  repo=$(cd "$(dirname "$0")/.." && pwd)
  shared=$repo/../shared
  [ -d "$shared" ] || fail "no ../shared beside $repo: the tests read their data from it"
  commit=$(git -C "$repo" rev-parse HEAD)
  cache=${TESSAN_PRISTINE_CACHE:-/var/cache/tessan-ci}
  arch=$(dpkg --print-architecture)
  tarball=$cache/debootstrap-$SUITE-$VARIANT-$arch.tgz

  if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap on the host"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  fi

  # The host's Debian mirror (the first that is not the security archive), for debootstrap.
  mirror=$(
    {
      grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{ print $2 }'
      grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
        sed 's/\[[^]]*\]//' | awk '{ print $2 }'
    } | grep -v -- '-security' | head -n 1 || true
  )
  mirror=${mirror:-http://deb.debian.org/debian}

  work=$(mktemp -d "${TESSAN_PRISTINE_WORK:-/var/tmp}/tessan-pristine.XXXXXX")
  root=$work/root
  namespace=""
  cleanup() {
    local status=$?
    # unshare waits out SIGTERM; killed, it takes the namespace's first process with it
    # (--kill-child), and the kernel every other process of the namespace.
    if [ -n "$namespace" ] && kill -0 "$namespace" 2>/dev/null; then
      kill -KILL "$namespace" 2>/dev/null || true
      wait "$namespace" 2>/dev/null || true
    fi
    # The mounts went with their namespace; should one show on the host all the same, the root is
    # left where it is rather than removed through it.
    if grep -qF " $work/" /proc/self/mountinfo; then
      say "mounts under $work are left; the root is kept"
    elif [ "$status" != 0 ] && [ "${TESSAN_PRISTINE_KEEP:-}" = 1 ]; then
      say "the root is kept in $root"
    else
      rm -rf --one-file-system "$work"
    fi
    exit "$status"
  }
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # debootstrap's tarball: fetched once, kept only when complete.
  fetch_tarball() {
    mkdir -p "$cache"
    local part
    part=$(mktemp -d "$cache/part.XXXXXX")
    say "fetching $SUITE ($VARIANT, $arch) from $mirror into $tarball"
    if ! debootstrap --variant="$VARIANT" --arch="$arch" --make-tarball="$part/root.tgz" \
      "$SUITE" "$part/root" "$mirror" >"$part/log" 2>&1; then
      tail -n 20 "$part/log" >&2
      rm -rf "$part"
      fail "debootstrap could not fetch $SUITE ($VARIANT) from $mirror"
    fi
    mv "$part/root.tgz" "$tarball"
    rm -rf "$part"
  }

  # The root from the tarball; its second stage mounts /proc and /sys in it, in a mount namespace
  # of its own. Answers non-zero when it did not complete.
  unpack() {
    rm -rf --one-file-system "$root"
    unshare --mount --propagation private \
      debootstrap --variant="$VARIANT" --arch="$arch" --unpack-tarball="$tarball" \
      "$SUITE" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 &&
      [ -x "$root/usr/bin/apt-get" ] &&
      [ -z "$(chroot "$root" dpkg --audit 2>&1)" ]
  }

  [ -s "$tarball" ] || fetch_tarball
  if ! unpack; then
    # A tarball kept from an earlier run may be damaged: fetched once more, it must then do.
    say "the kept tarball did not make a complete root; fetching it again"
    tail -n 20 "$work/debootstrap.log" >&2
    rm -f "$tarball"
    fetch_tarball
    unpack || {
      tail -n 20 "$work/debootstrap.log" >&2
      fail "debootstrap did not make a complete $SUITE root ($VARIANT) in $root"
    }
  fi
  say "a fresh $SUITE root ($VARIANT) in $root"

  # The host's apt sources (and the keyrings they name that the root lacks), in place of
  # debootstrap's own.
  rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
  sources=()
  for source in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ ! -f "$source" ] || sources+=("$source")
  done
  ((${#sources[@]})) || fail "the host has no apt sources to give the root"
  for source in "${sources[@]}"; do
    cp "$source" "$root$source"
  done
  keyrings=$(grep -hoE '(Signed-By:|signed-by=)[[:space:]]*/[^][:space:]]+' "${sources[@]}" |
    sed -E 's/^(Signed-By:|signed-by=)[[:space:]]*//' | sort -u || true)
  for keyring in $keyrings; do
    if [ -f "$keyring" ] && [ ! -e "$root$keyring" ]; then
      mkdir -p "$root$(dirname "$keyring")"
      cp "$keyring" "$root$keyring"
    fi
  done
  # The host's CA store, the certificates it is made from included, so that ca-certificates, once
  # installed in the root, makes the same store again.
  mkdir -p "$root/etc/ssl/certs"
  cp -a /etc/ssl/certs/. "$root/etc/ssl/certs/"
  for store in /usr/share/ca-certificates /usr/local/share/ca-certificates; do
    if [ -d "$store" ]; then
      mkdir -p "$root$store"
      cp -a "$store/." "$root$store/"
    fi
  done
  # The loopback names, which every installed Debian has and debootstrap leaves to the installer.
  [ -e "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
    >"$root/etc/hosts"

  # The commit, with ../shared beside it.
  mkdir -p "$root/src"
  git clone -q --no-checkout "$repo" "$root/src/tessan"
  git -C "$root/src/tessan" fetch -q "$repo" "$commit"
  git -C "$root/src/tessan" checkout -q --detach "$commit"
  mkdir "$root/src/shared"
  cp -a "$shared/." "$root/src/shared/"
  say "commit $commit in /src/tessan, shared data in /src/shared"

  unshare --mount --propagation private --pid --fork --kill-child bash "$0" --inside "$root" &
  namespace=$!
  wait "$namespace" || fail "the check in the root failed (status $?)"
  namespace=""
  say "scripts/test.sh passed and scripts/run.sh brought the window up in a fresh $SUITE root"
}

# Read whole before it runs: a change to this file during a run does not reach the run.
{
  if [ "${1:-}" = --inside ]; then inside "$2"; else main; fi
  exit
}

#!/usr/bin/env bash
# Installs the package built by package.sh into this system with dpkg, checks that the system's
# triggers register the tessan5 link handler, then removes it and checks that nothing is left.
# It changes the system, so it runs only when asked (TESSAN_SYSTEM_INSTALL_TEST=1), as root, and
# where no tessan package is installed; otherwise it skips (status 77).
#   tests/install/system.sh <work dir of package.sh>
set -euo pipefail
work=$1
skip() {
  echo "SKIP: $*"
  exit 77
}
[ "${TESSAN_SYSTEM_INSTALL_TEST:-}" = 1 ] ||
  skip "installs into the system: set TESSAN_SYSTEM_INSTALL_TEST=1 on a throwaway machine"
[ "$(id -u)" = 0 ] || skip "needs root"
dpkg-query -W -f='${Status}' tessan 2>/dev/null | grep -q 'ok installed' &&
  skip "a tessan package is installed here already"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
debs=("$work"/tessan_[0-9]*.deb)
[ -f "${debs[0]}" ] || fail "no package in $work"
app=app.tessan.Client
files=$(dpkg-deb --fsys-tarfile "${debs[0]}" | tar -t | grep -v '/$' | sed 's|^\.||')

trap 'dpkg --purge tessan >/dev/null 2>&1 || true' EXIT
dpkg --install "${debs[0]}" || fail "dpkg --install"
[ "$(dpkg-query -W -f='${Status}' tessan)" = "install ok installed" ] || fail "not installed"
for file in $files; do [ -e "$file" ] || fail "$file is missing"; done

# The desktop database trigger registered the scheme; a user without settings of their own gets
# the program as its handler.
grep -qx "x-scheme-handler/tessan5=$app.desktop;" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not list the tessan5 handler"
user=$(mktemp -d)
handler=$(env -u XDG_DATA_HOME -u XDG_DATA_DIRS -u XDG_CONFIG_DIRS -u XDG_CURRENT_DESKTOP \
  HOME="$user" XDG_CONFIG_HOME="$user/config" xdg-mime query default x-scheme-handler/tessan5)
rm -rf "$user"
[ "$handler" = "$app.desktop" ] || fail "xdg-mime names '$handler'"

dpkg --purge tessan || fail "dpkg --purge"
trap - EXIT
dpkg-query -W -f='${Status}' tessan 2>/dev/null | grep -q 'ok installed' && fail "still installed"
for file in $files; do [ ! -e "$file" ] || fail "$file is left"; done
grep -q "tessan5" /usr/share/applications/mimeinfo.cache && fail "the handler is still registered"
echo "system install and removal passed"

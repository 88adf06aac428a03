#!/bin/sh
# Opens a link through the desktop, standing in for the program the WebDriver starts. xdg-open
# returns once the handler is started, but the driver ends its session when the process it started
# ends, so this stays until the program xdg-open started (the first `tessan` on PATH) has ended.
#   open-link.sh <link>
set -eu
xdg-open "$1"
program=$(command -v tessan)
running() {
  for process in /proc/[0-9]*; do
    [ "$(readlink "$process/exe" 2>/dev/null)" = "$program" ] && return 0
  done
  return 1
}
# A shell has no event for another process's start or end to wait on, so it looks again and again.
tries=0
until running; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "open-link: $program did not start" >&2; exit 1; }
  sleep 0.1
done
while running; do sleep 0.2; done

#!/usr/bin/env bash
# Sets up, builds and starts Tessan. Arguments go to the program (for example an import link).
# Only what building and running need is installed (scripts/setup.sh without --tests), and only the
# program is built (the "program" preset, in build/program): no Node.js, npm or test tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc)"
program=build/program/tessan
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

echo "run: no display found; starting Tessan under xvfb-run (an invisible X server)" >&2
# With no session bus GTK warns that it has none, and no accessibility bus either. A private one
# for the run answers both; what it and the services it starts say goes to a log of its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  export TESSAN_SESSION_BUS_LOG=$PWD/build/program/session-bus.log
  : >"$TESSAN_SESSION_BUS_LOG"
  echo "run: on a session bus of its own (its messages: $TESSAN_SESSION_BUS_LOG)" >&2
  exec xvfb-run -a dbus-run-session --dbus-daemon="$PWD/scripts/session-bus.sh" -- "$program" "$@"
fi
exec xvfb-run -a "$program" "$@"

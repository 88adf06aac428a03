#!/bin/sh
# The private session bus scripts/run.sh starts Tessan on when there is no display: dbus-daemon as
# dbus-run-session asks, its own messages and those of the services it starts for the program (the
# desktop portals, the accessibility bus) kept in the file TESSAN_SESSION_BUS_LOG names rather than
# mixed into the program's output.
exec dbus-daemon "$@" >>"${TESSAN_SESSION_BUS_LOG:-/dev/null}" 2>&1

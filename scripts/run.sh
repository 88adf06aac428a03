#!/usr/bin/env bash
# Sets up, builds and starts Tessan. Arguments go to the program (for example an import link).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Tessan under xvfb-run (an invisible X server)" >&2
  exec xvfb-run -a build/release/tessan "$@"
fi
exec build/release/tessan "$@"

#!/usr/bin/env bash
# Refreshes the committed screenshots in docs/screenshots/ from the end-to-end run's pictures: the
# window light and dark in English, and light in Russian. They are taken on a private headless
# Wayland (weston), where the window draws its title bar, when weston is installed, else on Xvfb
# (the page alone). Builds the release preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null

display=xvfb
if command -v weston >/dev/null && command -v weston-screenshooter >/dev/null; then
  display=wayland
fi
artifacts=$(mktemp -d)
trap 'rm -rf "$artifacts"' EXIT
TESSAN_PROGRAM=build/release/tessan-e2e TESSAN_TEST_SHELL=build/release/tessan-test-shell \
  TESSAN_E2E_ARTIFACTS="$artifacts" TESSAN_E2E_DISPLAY="$display" \
  node --test --test-name-pattern='^screenshots' tests/e2e/appearance.test.mjs >/dev/null

mkdir -p docs/screenshots
for name in light dark ru; do
  cp "$artifacts/window-$name-$display.png" "docs/screenshots/window-$name.png"
done
ls -l docs/screenshots

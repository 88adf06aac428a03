#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build with all tests (backend, page, end to
# end), then the backend tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

scripts/build.sh release
ctest --preset release -j "$(nproc)"

scripts/build.sh asan
ctest --preset asan -j "$(nproc)" -LE page -E '^e2e$'
echo "test: all tests passed"

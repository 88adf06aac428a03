#!/usr/bin/env bash
# Sets up (both lists of scripts/setup.sh, and the page's test packages), builds and runs every
# test: the formatting check, then the workflow presets (configure, build, test) one after the
# other: the release build with all tests (backend, page, set-up, end to end, the package), the
# backend tests under AddressSanitizer and UndefinedBehaviorSanitizer (with the window's own end to
# end tests) and under ThreadSanitizer, the fuzzers' kept inputs replayed; then a bounded run of
# each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/check_format.sh

export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
for workflow in release asan tsan fuzz; do
  cmake --workflow --preset "$workflow"
done
fuzz/run.sh "${TESSAN_FUZZ_SECONDS:-60}"
echo "test: all tests passed"

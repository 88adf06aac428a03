#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build with all tests (backend, page, end to
# end, the package), the backend tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then the fuzzers: their kept inputs replayed and a bounded run of each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_format.sh

scripts/build.sh release
ctest --preset release -j "$(nproc)"

scripts/build.sh asan
ctest --preset asan -j "$(nproc)" -LE 'page|install' -E '^e2e$'

# The sweep measures memory and takes minutes under ThreadSanitizer; it runs in the two builds above.
scripts/build.sh tsan
ctest --preset tsan -j "$(nproc)" -LE 'page|install' -E 'BadInputSweep'

scripts/build.sh fuzz
ctest --preset fuzz -j "$(nproc)"
fuzz/run.sh "${TESSAN_FUZZ_SECONDS:-60}"
echo "test: all tests passed"

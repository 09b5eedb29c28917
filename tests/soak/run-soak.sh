#!/usr/bin/env bash
# Builds and runs the soak test: 200 update cycles with seeded random faults in one process.
#   tests/soak/run-soak.sh [build-dir] [seed] [cycles]
# The build directory must be configured already; any of the project's builds will do (an ASan
# build gets the leak checker, a TSan build the race detector, each with the project's
# suppressions). SOAK_BUILD_JOBS sets how many compile jobs the build may run (default 2).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
seed="${2:-20240611}"
cycles="${3:-200}"

cmake --build "$build" --target soak_updates --parallel "${SOAK_BUILD_JOBS:-2}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
exec "$build/tests/soak/soak_updates" "$seed" "$cycles"

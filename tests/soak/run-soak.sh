#!/usr/bin/env bash
# Builds and runs the soak test: 200 update cycles with seeded random faults in one process.
#   tests/soak/run-soak.sh [build-dir] [seed] [cycles]
# The build directory must be configured already (an ASan build gets the leak checker with the
# project's suppressions).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
seed="${2:-20240611}"
cycles="${3:-200}"

cmake --build "$build" --target soak_updates
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
exec "$build/tests/soak/soak_updates" "$seed" "$cycles"

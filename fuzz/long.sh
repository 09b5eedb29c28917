#!/usr/bin/env bash
# Long fuzz runs, apart from ./test (whose smoke runs are short): every libFuzzer target for
# SECONDS (default 600) on a scratch copy of its corpus, in the AddressSanitizer build of ./test,
# one target per core. New inputs that widen coverage stay in build-asan/fuzz/<target>-corpus;
# copy the worthwhile ones to fuzz/corpus/<target>/.
#   fuzz/long.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
seconds=${1:-600}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: fuzz/long.sh [SECONDS]" >&2; exit 2; }

install_missing_packages
configure_and_build_label build-asan fuzz "${asan_build_options[@]}" -DFRELK_FUZZ_SMOKE_SECONDS="$seconds"
run_asan_ctest build-asan -L '^fuzz$'

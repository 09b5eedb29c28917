#!/usr/bin/env bash
# Runs one libFuzzer target for a fixed time on a scratch copy of its committed corpus.
set -euo pipefail
binary=$1 corpus=$2 scratch=$3 seconds=$4
rm -rf "$scratch" && mkdir -p "$scratch"
cp -r "$corpus"/. "$scratch"/
exec "$binary" -max_total_time="$seconds" -print_final_stats=1 "$scratch"

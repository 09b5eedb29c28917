#!/usr/bin/env bash
# Builds the benchmarks and prints, in one table, the floor beside the tool: one update of the
# carried container by a plain loop over the emulated instrument and by the whole stack, the
# per-round-trip cost of the stack, the codecs' throughput, and the program's peak memory and
# start-up time. Not part of ./test. Takes about two minutes.
#
#   bench/run-all.sh                 build into build-perf (the program too) and measure
#   BUILD=dir PROGRAM=path bench/run-all.sh
# Raw Google Benchmark output is kept in $BUILD/artifacts/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-perf}
PROGRAM=${PROGRAM:-$BUILD/app/frelk-os-update}
WINDOW_RUNS=${WINDOW_RUNS:-5}
OUT=$BUILD/artifacts/bench
mkdir -p "$OUT"

[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFRELK_WERROR=ON -DFRELK_BENCH=ON >/dev/null
targets=(bench_message_core bench_transfer program_probe)
[ "$PROGRAM" != "$BUILD/app/frelk-os-update" ] || targets+=(frelk-os-update)
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}" >/dev/null

load() { cut -d' ' -f1 /proc/loadavg; }
LOAD_BEFORE=$(load)

"$BUILD/bench/message-core/bench_message_core" --benchmark_filter='BM_Crc16/49152|BM_ByteSum16/49152|BM_(Write|Read)Array/sevenBit:1' \
  --benchmark_out="$OUT/codecs.json" --benchmark_out_format=json >/dev/null 2>"$OUT/codecs.log"
"$BUILD/bench/transfer/bench_transfer" --benchmark_out="$OUT/transfer.json" --benchmark_out_format=json \
  >/dev/null 2>"$OUT/transfer.log"

# value FILE BENCHMARK KEY: one field of the benchmark whose name begins with BENCHMARK (the
# library appends its options, such as /iterations:7/manual_time) in Google Benchmark's JSON.
value() {
  awk -v name="\"$2" -v key="\"$3\"" '
    $1 == "\"name\":" { current = $2 }
    index(current, name) == 1 && $1 == key ":" { v = $2; sub(/,$/, "", v); print v + 0; exit }' "$1"
}
t() { value "$OUT/transfer.json" "update/$1" "$2"; }
c() { value "$OUT/codecs.json" "$1" "$2"; }

# The program: peak memory of a console update, and start-up to its first window under Xvfb.
MEMORY="not measured: $PROGRAM has no --console/--emulate yet"
WINDOW="not measured: $PROGRAM has no --console/--emulate yet"
if [ -x "$PROGRAM" ] && "$PROGRAM" --help 2>&1 | grep -q -- '--console' &&
  "$PROGRAM" --help 2>&1 | grep -q -- '--emulate'; then
  probe=$BUILD/bench/probe/program_probe
  rss=$("$probe" memory -- "$PROGRAM" --console --emulate=instant --yes | tee "$OUT/memory.txt")
  MEMORY=$(awk -F'[= ]' '{ printf "%.1f MB (exit %s, %s s)", $2 / 1024, $4, $6 }' <<<"$rss")
  : >"$OUT/window.txt"
  for _ in $(seq "$WINDOW_RUNS"); do
    xvfb-run -a -s "-screen 0 1280x1024x24" "$probe" window -- "$PROGRAM" --emulate=instant \
      >>"$OUT/window.txt" || true
  done
  WINDOW=$(sed -n 's/first_window_ms=//p' "$OUT/window.txt" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.0f ms (median of %d)", v[int((NR + 1) / 2)], NR; else print "no window" }')
fi
LOAD_AFTER=$(load)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
diff() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.0f", a - b }'; }
verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "MISSED") }'; }

fu=$(t floor update_ms); su=$(t stack update_ms)
ft=$(t floor transfer_ms); st=$(t stack transfer_ms)
ferm=$(t floor erase_rt_med_us); serm=$(t stack erase_rt_med_us)
ferp=$(t floor erase_rt_p99_us); serp=$(t stack erase_rt_p99_us)
fdm=$(t floor data_rt_med_us); sdm=$(t stack data_rt_med_us)
fdp=$(t floor data_rt_p99_us); sdp=$(t stack data_rt_p99_us)

printf 'frelk-os-update benchmarks, %s, %s cores, load %s before / %s after\n' \
  "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(nproc)" "$LOAD_BEFORE" "$LOAD_AFTER"
printf '%-44s %12s %12s %10s  %s\n' "" floor tool "tool-floor" "target"
printf '%-44s %9.1f ms %9.1f ms %9sx  %s\n' "update, fixed waits excluded" "$fu" "$su" "$(ratio "$su" "$fu")" \
  "<= 1.5x, < 71 ms: $(verdict "$(awk -v s="$su" -v f="$fu" 'BEGIN { print (s <= 1.5 * f && s < 71) }')")"
printf '%-44s %9.1f ms %9.1f ms %9sx  %s\n' "transfer (erase + data), pause excluded" "$ft" "$st" \
  "$(ratio "$st" "$ft")" \
  "<= 1.5x, < 71 ms: $(verdict "$(awk -v s="$st" -v f="$ft" 'BEGIN { print (s <= 1.5 * f && s < 71) }')")"
printf '%-44s %9.0f us %9.0f us %7s us  %s\n' "erase round trip, median" "$ferm" "$serm" "$(diff "$serm" "$ferm")" \
  "<= +100 us: $(verdict "$(awk -v s="$serm" -v f="$ferm" 'BEGIN { print (s - f <= 100) }')")"
printf '%-44s %9.0f us %9.0f us %7s us\n' "erase round trip, 99th percentile" "$ferp" "$serp" "$(diff "$serp" "$ferp")"
printf '%-44s %9.0f us %9.0f us %7s us  %s\n' "data round trip (49 KB frame), median" "$fdm" "$sdm" \
  "$(diff "$sdm" "$fdm")" "<= +100 us: $(verdict "$(awk -v s="$sdm" -v f="$fdm" 'BEGIN { print (s - f <= 100) }')")"
printf '%-44s %9.0f us %9.0f us %7s us\n' "data round trip, 99th percentile" "$fdp" "$sdp" "$(diff "$sdp" "$fdp")"
printf '%-44s %12s %9.1f ms\n' "tool: fixed waits (2 x 250 ms scan, 50 ms pause)" "" "$(t stack fixed_waits_ms)"
printf '%-44s %12s %9.1f ms\n' "tool: update with the fixed waits" "" "$(t stack gross_ms)"
printf '%-44s %12s %9.1f ms\n' "tool: plug-in to census end, scan wait excluded" "" "$(t stack census_ms)"
printf '%-44s %12s %12s\n' "tool sent the floor's frames" "" \
  "$(awk -v m="$(t stack frames_match)" 'BEGIN { print (m == 1 ? "yes" : "NO") }')"
printf '%-44s %9.0f MB/s\n' "CRC-16, 49152-byte frame" "$(awk -v b="$(c BM_Crc16/49152 bytes_per_second)" 'BEGIN { print b / 1e6 }')"
printf '%-44s %9.0f MB/s\n' "16-bit byte sum, 49152 bytes" "$(awk -v b="$(c BM_ByteSum16/49152 bytes_per_second)" 'BEGIN { print b / 1e6 }')"
for way in Write Read; do
  printf '%-44s %9.0f MB/s\n' "7-bit codec, byte array ${way,,}" \
    "$(awk -v b="$(c BM_${way}Array/sevenBit:1 bytes_per_second)" 'BEGIN { print b / 1e6 }')"
done
printf '%-44s %s  (target < 40 MB)\n' "peak memory, console update run" "$MEMORY"
printf '%-44s %s  (target < 500 ms)\n' "start-up to first window (Xvfb)" "$WINDOW"

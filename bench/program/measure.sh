#!/usr/bin/env bash
# Times the whole program on the emulated instrument through its console front-end: every line it
# writes gets a timestamp as it arrives, and each run reports
#   census:  from the instrument's arrival ("Emulated ... plugged in") to "Your current OS is ...";
#   update:  from "Your current OS is ..." (the update starts at once with --yes) to
#            "Update completed successfully.";
#   total:   from starting the program to its exit.
# Usage: bench/program/measure.sh [runs (default 5)] [profile: instant (default) or realistic]
# The program is build/app/frelk-os-update unless FRELK_PROGRAM names another. The timestamped
# output of every run goes to build/artifacts/bench-program/.
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-5}
profile=${2:-instant}
program=${FRELK_PROGRAM:-build/app/frelk-os-update}
out_dir=${FRELK_ARTIFACTS_DIR:-$(dirname "$program")/../artifacts}/bench-program
mkdir -p "$out_dir"

if [ ! -x "$program" ]; then
  echo "no program at $program: build it first (cmake --build build --target frelk-os-update)" >&2
  exit 1
fi

# Prints "<seconds since the epoch> <line>" for every line of standard input.
stamp_lines() {
  local line
  while IFS= read -r line; do
    printf '%s %s\n' "$EPOCHREALTIME" "$line"
  done
}

# The timestamp of the first line that starts with the text (after its timestamp).
stamp_of() {
  awk -v text="$2" 'index(substr($0, index($0, " ") + 1), text) == 1 { print $1; exit }' "$1"
}

milliseconds() {
  awk -v from="$1" -v to="$2" 'BEGIN { printf "%.1f", (to - from) * 1000 }'
}

printf '%-4s %12s %12s %12s\n' run "census ms" "update ms" "total ms"
census_all=() update_all=() total_all=()
for run in $(seq 1 "$runs"); do
  log="$out_dir/run-$profile-$run.txt"
  start=$EPOCHREALTIME
  # DISPLAY is unset: the console front-end needs none.
  if ! env -u DISPLAY "$program" --console --emulate="$profile" --yes 2>&1 </dev/null | stamp_lines >"$log"; then
    echo "run $run failed; see $log" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  plugged=$(stamp_of "$log" "Emulated ")
  current=$(stamp_of "$log" "Your current OS is")
  done_at=$(stamp_of "$log" "Update completed successfully.")
  if [ -z "$plugged" ] || [ -z "$current" ] || [ -z "$done_at" ]; then
    echo "run $run did not complete the update; see $log" >&2
    exit 1
  fi
  census=$(milliseconds "$plugged" "$current")
  update=$(milliseconds "$current" "$done_at")
  total=$(milliseconds "$start" "$end")
  census_all+=("$census") update_all+=("$update") total_all+=("$total")
  printf '%-4s %12s %12s %12s\n' "$run" "$census" "$update" "$total"
done

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf '%-4s %12s %12s %12s\n' median "$(median "${census_all[@]}")" "$(median "${update_all[@]}")" \
  "$(median "${total_all[@]}")"

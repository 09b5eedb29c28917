#!/usr/bin/env bash
# Runs the Windows program and its tests under wine, in an Xvfb display of their own: the test
# programs through ctest, the program's console update on the emulated instrument, and its main
# window, captured in build/artifacts/windows-main-window.png. Run tools/windows/build.sh first.
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo_root"
build_dir=${FRELK_WINDOWS_BUILD_DIR:-build-windows}
program=$build_dir/app/frelk-os-update.exe
screenshot=build/artifacts/windows-main-window.png
# A screen with only the empty root window has one colour; the window with its logo and text
# has hundreds.
least_colours=64

if [ "${1:-}" != --in-display ]; then
  [ -f "$program" ] || { echo "ERROR: $program is missing; run tools/windows/build.sh first" >&2; exit 1; }
  exec timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24" "$repo_root/tools/windows/test.sh" --in-display
fi

source tools/setup.sh
source tools/windows/wine.sh
start_wine
trap stop_wine EXIT

run_test_programs() {
  echo "Windows test programs under wine:"
  ctest_four_per_core "$build_dir" ||
    { echo "ERROR: Windows tests failed under wine (see above)" >&2; return 1; }
}

run_console_update() {
  local output status=0
  echo "The program under wine: --emulate=instant --console --yes"
  output=$(timeout 300 wine "$program" --emulate=instant --console --yes </dev/null 2>&1) || status=$?
  if [ "$status" -ne 0 ] || ! grep -q "Update completed successfully." <<<"$output"; then
    echo "$output" | tail -n 30
    echo "ERROR: the console update under wine ended with status $status without \"Update completed successfully.\"" >&2
    return 1
  fi
  echo "  exit 0, \"Update completed successfully.\""
}

colours_of() {
  identify -format %k "$1" 2>/dev/null || echo 0
}

capture_main_window() {
  local program_pid colours=0 waited
  echo "The program's window under wine, captured in $screenshot"
  mkdir -p "$(dirname "$screenshot")"
  rm -f "$screenshot"
  timeout 300 wine "$program" --emulate=instant </dev/null >"$build_dir/window-run.log" 2>&1 &
  program_pid=$!
  for waited in $(seq 1 90); do
    sleep 1
    import -window root "$screenshot" 2>/dev/null || continue
    colours=$(colours_of "$screenshot")
    [ "$colours" -ge "$least_colours" ] && break
  done
  # Once it shows, a moment more for the rest of the window to be drawn.
  sleep 2
  import -window root "$screenshot" 2>/dev/null || true
  colours=$(colours_of "$screenshot")
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  if [ "$colours" -lt "$least_colours" ]; then
    tail -n 20 "$build_dir/window-run.log"
    echo "ERROR: the window did not show under wine within ${waited} s ($colours colours on the screen)" >&2
    return 1
  fi
  echo "  $colours colours after ${waited} s"
}

run_test_programs
run_console_update
capture_main_window

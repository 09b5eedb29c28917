#!/usr/bin/env bash
# Runs the Windows program and its tests under wine, in an Xvfb display of their own: the test
# programs through ctest, then the program as a Windows user meets it (tools/windows/try-as-user.sh:
# the console, its texts and statuses, the window at two scales, the downloads). Screenshots go to
# build/artifacts/. Run tools/windows/build.sh first.
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo_root"
build_dir=${FRELK_WINDOWS_BUILD_DIR:-build-windows}

if [ "${1:-}" != --in-display ]; then
  for program in frelk-os-update.exe frelk-os-update.com; do
    [ -f "$build_dir/app/$program" ] ||
      { echo "ERROR: $build_dir/app/$program is missing; run tools/windows/build.sh first" >&2; exit 1; }
  done
  exec timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24" "$repo_root/tools/windows/test.sh" --in-display
fi

source tools/setup.sh
source tools/windows/wine.sh
start_wine
trap stop_wine EXIT

echo "Windows test programs under wine:"
started=$SECONDS
ctest_four_per_core "$build_dir" ||
  { echo "ERROR: Windows tests failed under wine (see above)" >&2; exit 1; }
echo "  test programs: $((SECONDS - started)) s"
started=$SECONDS
tools/windows/try-as-user.sh
echo "  as a user: $((SECONDS - started)) s"

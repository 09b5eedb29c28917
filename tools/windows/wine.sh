# wine for the Windows build and its tests: a private prefix inside the build folder, no debug
# chatter, no offers to download Mono or Gecko. Sourced; needs repo_root and build_dir.
export WINEPREFIX=$repo_root/$build_dir/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A persistent wineserver started here (not by the first program that runs under wine) does not
# inherit that program's output pipes, so ninja and ctest see their children's output end.
start_wine() {
  mkdir -p "$WINEPREFIX"
  # Fails when one runs already for this prefix, which serves as well.
  wineserver -p 2>/dev/null || true
  timeout 300 wine cmd /c exit >/dev/null 2>&1 ||
    { echo "ERROR: wine did not start within 300 s (prefix $WINEPREFIX)" >&2; return 1; }
}

stop_wine() {
  wineserver -k 2>/dev/null || true
}

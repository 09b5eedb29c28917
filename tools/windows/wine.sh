# wine for the Windows build and its tests: a private prefix inside the build folder, no debug
# chatter, no offers to download Mono or Gecko, and no Start-menu entries of installed programs
# written into the desktop's own menus. Sourced; needs repo_root and build_dir.
export WINEPREFIX=$repo_root/$build_dir/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# A persistent wineserver started here (not by the first program that runs under wine) does not
# inherit that program's output pipes, so ninja and ctest see their children's output end.
start_wine() {
  mkdir -p "$WINEPREFIX"
  start_wineserver && make_windows_without_display
}

start_wineserver() {
  # Fails when one runs already for this prefix, which serves as well.
  wineserver -p 2>/dev/null || true
  timeout 300 wine cmd /c exit >/dev/null 2>&1 ||
    { echo "ERROR: wine did not start within 300 s (prefix $WINEPREFIX)" >&2; return 1; }
}

# Windows programs make hidden windows even without a screen: wx's timers and the USB backend's
# device notifications arrive through them. wine makes windows on its X11 driver, and without a
# display on its null driver once the prefix names it after X11. The desktop picks the driver
# when it starts, so the first change restarts the wineserver.
make_windows_without_display() {
  grep -qs '^"Graphics"="x11,null"' "$WINEPREFIX/user.reg" && return 0
  timeout 300 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1 ||
    { echo "ERROR: could not choose wine's graphics drivers (prefix $WINEPREFIX)" >&2; return 1; }
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  start_wineserver
}

stop_wine() {
  wineserver -k 2>/dev/null || true
}

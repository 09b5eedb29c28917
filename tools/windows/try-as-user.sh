#!/usr/bin/env bash
# The Windows program tried under wine as a user would meet it: --help (and /?), --version and
# --list on an emulated instrument; the console update typed in cmd, which must find the console
# twin, wait for it, show its output in order and see its exit status; each quick emulated fault
# ending with its documented status; the log under %LOCALAPPDATA% of a user whose folder has a
# long name with an accent, its path shown whole on a console of another code page, with the
# progress bar; the window at 100 % and 150 % with its logo centred and drawn for the scale
# (screenshots in build/artifacts/); the MSI installed and removed; the signing step with a
# throw-away certificate. Every wine run is bounded. Run by tools/windows/test.sh, which starts
# wine in a display of its own.
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo_root"
build_dir=${FRELK_WINDOWS_BUILD_DIR:-build-windows}
source tools/windows/wine.sh

app=$build_dir/app
com=$app/frelk-os-update.com
exe=$app/frelk-os-update.exe
artifacts=build/artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
failures=0

fail() {
  echo "ERROR: $*" >&2
  failures=$((failures + 1))
}

# Runs a program under wine with no input; its output in $work/NAME.out and .err, its status echoed.
run() {
  local name=$1 status=0
  shift
  timeout 120 wine "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status"
}

# Text with Windows line ends as the program writes it, compared line by line.
lines_of() {
  tr -d '\r' <"$1"
}

check_information() {
  local status
  status=$(run help "$com" --help)
  [ "$status" -eq 0 ] && lines_of "$work/help.out" | grep -q '^Usage: frelk-os-update' ||
    fail "--help ended with $status: $(head -c 300 "$work/help.out" "$work/help.err")"
  status=$(run help-windows-style "$com" '/?')
  [ "$status" -eq 0 ] && cmp -s "$work/help.out" "$work/help-windows-style.out" ||
    fail "/? ended with $status, not with the help: $(head -c 300 "$work/help-windows-style.err")"
  status=$(run version "$com" --version)
  [ "$status" -eq 0 ] && lines_of "$work/version.out" | grep -q '^frelk-os-update ' ||
    fail "--version ended with $status: $(head -c 300 "$work/version.out" "$work/version.err")"
  status=$(run list "$com" --list --emulate)
  [ "$status" -eq 0 ] && lines_of "$work/list.out" | grep -q 'Frelk Solen 3' ||
    fail "--list --emulate ended with $status: $(head -c 300 "$work/list.out" "$work/list.err")"
  status=$(run usage "$com" --no-such-option)
  [ "$status" -eq 2 ] || fail "a bad option ended with $status, not 2"
  echo "  --help, /?, --version, --list --emulate and bad usage: as documented"
}

# What a user types in cmd: the program's name without extension, which cmd resolves to the
# console twin (.com before .exe) and waits for. The statuses come from cmd's own %errorlevel%.
check_console_in_cmd() {
  local batch=$work/update.bat output=$work/cmd.out status=0
  printf '%s\r\n' '@echo off' "cd /d \"$(winepath -w "$app")\"" \
    'frelk-os-update --emulate=instant --console --yes' 'echo exit status %errorlevel%' \
    'frelk-os-update --emulate=instant --console --yes --emulate-fault=refuse-erase' \
    'echo exit status %errorlevel%' 'exit /b 0' >"$batch"
  timeout 300 wine cmd /c "$(winepath -w "$batch")" </dev/null >"$output" 2>&1 || status=$?
  local expected=("Update completed successfully." "exit status 0"
                  "Erase sector 0 failed. Unplug the Frelk Solen 3 and plug it in again to retry." "exit status 1")
  local seen
  seen=$(lines_of "$output" | grep -Fx -e "${expected[0]}" -e "${expected[1]}" -e "${expected[2]}" -e "${expected[3]}" || true)
  if [ "$status" -ne 0 ] || [ "$seen" != "$(printf '%s\n' "${expected[@]}")" ]; then
    tail -n 20 "$output"
    fail "in cmd the update's output and its exit status did not come in order (cmd ended with $status)"
    return
  fi
  echo "  cmd ran the console twin, waited for it and saw exit status 0, then 1 after a failure"
}

# Each fault that ends within seconds, with the status the program ends with on Linux too: 1 for no
# update, 0 where the update recovers. Four at a time.
check_faults() {
  local faults=(unplug-during-erase unplug-during-transfer refuse-erase refuse-transfer-end stay-in-os
                old-version-after-restart held-by-other-application usb-stall-bulk-out usb-stall-bulk-in
                usb-stall-interrupt usb-write-error usb-write-never-completes usb-read-fails-once
                usb-read-keeps-failing usb-vanish-in-flight)
  local fault running=0
  for fault in "${faults[@]}"; do
    (run "fault-$fault" "$com" --emulate=instant --console --yes "--emulate-fault=$fault" >"$work/fault-$fault.status") &
    running=$((running + 1))
    if [ "$running" -ge 4 ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
  local status expected last checked=0
  for fault in "${faults[@]}"; do
    status=$(cat "$work/fault-$fault.status")
    expected=1
    [ "$fault" = usb-stall-interrupt ] && expected=0
    last=$(lines_of "$work/fault-$fault.out" | grep -v '^$' | tail -n 1)
    if [ "$status" -ne "$expected" ] ||
      { [ "$expected" -eq 0 ] && [ "$last" != "Update completed successfully." ]; } ||
      { [ "$expected" -eq 1 ] && ! lines_of "$work/fault-$fault.err" | grep -q '^Details are in the log '; }; then
      fail "--emulate-fault=$fault ended with $status (expected $expected), last line \"$last\""
      continue
    fi
    checked=$((checked + 1))
  done
  echo "  $checked of ${#faults[@]} emulated faults ended with their documented status"
}

# The user's local application data folder, as the program reads it (%LOCALAPPDATA%); wine sets it
# for every program from the user's volatile environment.
set_local_app_data() {
  timeout 60 wine reg add 'HKCU\Volatile Environment' /v LOCALAPPDATA /d "$1" /f >/dev/null
}

# A console on a terminal (script gives wine one), of code page 437 as wine makes it: the program
# draws its progress bar there, and the log path of a user named with an accent comes out whole.
# Without wide text the accent would arrive as "├⌐".
check_console_texts_and_log() {
  local original local_app_data='C:\users\José Abcdefghijklmno\AppData\Local'
  original=$(timeout 60 wine reg query 'HKCU\Volatile Environment' /v LOCALAPPDATA | tr -d '\r' |
    sed -n 's/.*REG_SZ *//p')
  set_local_app_data "$local_app_data"
  local status=0
  # The bound goes around script, not inside it: timeout puts what it runs in a process group of
  # its own, which is not the terminal's foreground group, and wine's console stops (SIGTTOU) when
  # it sets up the terminal from there. Inside, the program runs in the shell's own group.
  LANG=C.UTF-8 SHELL=/bin/sh timeout 120 script -qec \
    "wine '$com' --emulate=instant --console --yes --emulate-fault=refuse-transfer-end" /dev/null \
    </dev/null >"$work/tty.raw" 2>&1 || status=$?
  set_local_app_data "$original"
  # The console draws on the terminal with cursor moves: spaces as moves to the right.
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$work/tty.raw" >"$work/tty.out"
  # The console wraps a line at its width; the path is whole when the lines joined give it all.
  local shown log=
  shown=$(perl -0ne 's/\n//g; print $1 if /Details are in the log (.*?\.log)/' "$work/tty.out")
  [[ $shown == "$local_app_data\\frelk-os-update\\frelk-os-update-"* ]] && log=$(winepath -u "$shown")
  if [ "$status" -ne 1 ]; then
    tail -n 20 "$work/tty.out"
    fail "on a terminal's console the failing update ended with $status, not 1"
  elif [ -z "$log" ]; then
    grep -a 'Details' "$work/tty.out" | od -c | head -n 10
    fail "the log path did not come out whole on a code-page 437 console"
  elif ! grep -q '\] 100%' "$work/tty.out"; then
    fail "no progress bar on the console"
  elif ! grep -q 'Sending update...' "$log" 2>/dev/null; then
    fail "no log of the run in $log"
  else
    echo "  on a console: progress bar, log path of \"José Abcdefghijklmno\" whole; the log in %LOCALAPPDATA%"
  fi
}

colours_of() {
  identify -format %k "$1" 2>/dev/null || echo 0
}

# Wine's screen scale, in dots per inch (96 is 100 %); it takes effect for programs started later.
set_screen_dpi() {
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}

# The window on the emulated instrument, captured once it shows (a screen with only the root
# window has one colour; the window has hundreds) and a moment later, when all of it is drawn.
capture_window() {
  local screenshot=$1 program_pid colours=0 waited
  rm -f "$screenshot"
  timeout 300 wine "$exe" --emulate=instant </dev/null >"$work/window.log" 2>&1 &
  program_pid=$!
  for waited in $(seq 1 90); do
    sleep 1
    import -window root "$screenshot" 2>/dev/null || continue
    colours=$(colours_of "$screenshot")
    [ "$colours" -ge 64 ] && break
  done
  sleep 2
  import -window root "$screenshot" 2>/dev/null || true
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  if [ "$(colours_of "$screenshot")" -lt 64 ]; then
    tail -n 20 "$work/window.log"
    fail "the window did not show under wine within $waited s"
    return 1
  fi
}

# At 100 % and 150 %: the logo's underline centred in the red panel, and at 150 % drawn from the
# larger logo (one and a half times as wide), not the small one left as it is.
check_window() {
  local percent dpi layout widths=()
  for percent in 100 150; do
    dpi=$((96 * percent / 100))
    set_screen_dpi "$dpi"
    local screenshot=$artifacts/windows-main-window-$percent.png
    capture_window "$screenshot" || continue
    layout=$(convert "$screenshot" ppm:- | python3 tools/windows/window-layout.py) ||
      { fail "no logo in the window at $percent %"; continue; }
    read -r panel_left panel_width bar_left bar_width <<<"$layout"
    local offset=$(((2 * bar_left + bar_width) - (2 * panel_left + panel_width)))
    [ "${offset#-}" -le 4 ] || fail "at $percent % the logo is off centre by $((offset / 2)) px"
    widths+=("$bar_width")
  done
  set_screen_dpi 96
  cp "$artifacts/windows-main-window-100.png" "$artifacts/windows-main-window.png" 2>/dev/null || true
  if [ ${#widths[@]} -eq 2 ] && [ $((widths[1] * 100 / widths[0])) -lt 140 ]; then
    fail "at 150 % the logo is ${widths[1]} px wide against ${widths[0]} px at 100 %: not drawn for the scale"
  elif [ ${#widths[@]} -eq 2 ]; then
    echo "  window at 100 % and 150 %: logo centred, ${widths[0]} and ${widths[1]} px (windows-main-window-*.png)"
  fi
}

check_msi() {
  local msi status folder menu
  msi=$(ls "$build_dir"/dist/*.msi)
  folder="$(winepath -u 'C:\Program Files')/Frelk Solen 3 OS Update"
  status=$(run msi-install msiexec /i "$(winepath -w "$msi")" /qn)
  menu=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Frelk Solen 3 OS Update/*.lnk' | wc -l)
  if [ "$status" -ne 0 ] || [ ! -f "$folder/frelk-os-update.exe" ] || [ ! -f "$folder/frelk-os-update.com" ] ||
    [ "$menu" -ne 2 ]; then
    fail "msiexec /i ended with $status; $(ls "$folder" 2>&1 | tr '\n' ' '); $menu Start-menu entries"
    return
  fi
  status=$(run installed "$folder/frelk-os-update.com" --version)
  [ "$status" -eq 0 ] || fail "the installed program's --version ended with $status"
  status=$(run msi-remove msiexec /x "$(winepath -w "$msi")" /qn)
  menu=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Frelk Solen 3 OS Update*' | wc -l)
  if [ "$status" -ne 0 ] || [ -e "$folder/frelk-os-update.exe" ] || [ "$menu" -ne 0 ]; then
    fail "msiexec /x ended with $status and left $(ls "$folder" 2>/dev/null | tr '\n' ' ') and $menu menu entries"
    return
  fi
  echo "  MSI: installed (program, console twin, two Start-menu entries), ran, removed without a trace"
}

# The release's signing step with a certificate made here and thrown away: the signature verifies
# against it, the unsigned file does not, and the signed program still runs.
check_signing() {
  local keys=$work/signing
  mkdir -p "$keys"
  openssl rand -hex 16 >"$keys/password"
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=frelk-os-update throw-away test signer" \
    -addext extendedKeyUsage=codeSigning -keyout "$keys/key.pem" -out "$keys/certificate.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/certificate.pem" -out "$keys/signer.p12" \
    -passout "file:$keys/password"
  cp "$com" "$keys/frelk-os-update.com"
  cp "$build_dir"/dist/*.msi "$keys/installer.msi"
  if osslsigncode verify -CAfile "$keys/certificate.pem" -in "$keys/installer.msi" >/dev/null 2>&1; then
    fail "an unsigned MSI passed the verification"
  fi
  FRELK_SIGNING_PKCS12=$keys/signer.p12 FRELK_SIGNING_PASSWORD_FILE=$keys/password \
    tools/windows/sign.sh "$keys/frelk-os-update.com" "$keys/installer.msi" >/dev/null ||
    { fail "the signing step failed"; return; }
  local file
  for file in "$keys/frelk-os-update.com" "$keys/installer.msi"; do
    osslsigncode verify -CAfile "$keys/certificate.pem" -in "$file" >"$work/verify.out" 2>&1 ||
      { tail -n 5 "$work/verify.out"; fail "the signature of $(basename "$file") did not verify"; }
  done
  [ "$(run signed "$keys/frelk-os-update.com" --version)" -eq 0 ] || fail "the signed program did not run"
  echo "  signed with a throw-away certificate: both signatures verify, the signed program runs"
}

echo "The program under wine, as a user meets it:"
check_information
check_console_in_cmd
check_faults
check_console_texts_and_log
check_window
check_msi
check_signing
if [ "$failures" -gt 0 ]; then
  echo "ERROR: $failures of the checks as a user failed (see above)" >&2
  exit 1
fi

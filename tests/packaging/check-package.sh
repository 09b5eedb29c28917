#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it: lintian (no errors, no warnings
# without an override), the desktop entry, the AppStream metadata, the files it holds, that its
# program runs, that its manual page renders, and what its maintainer scripts do with and without
# udev.
#   check-package.sh BUILD_DIR RULES_NAME VENDOR_HEX APPSTREAM_ID
set -euo pipefail
build=$1 rules=$2 vendor=$3 appstream_id=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/frelk-os-update_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no frelk-os-update_<version>_amd64.deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Overrides in the package carry the reasons; anything else at warning level or above fails.
lintian --allow-root --fail-on error,warning --display-info "$deb" || fail "lintian"

root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/frelk-os-update
  "usr/lib/udev/rules.d/$rules"
  "usr/share/applications/$appstream_id.desktop"
  "usr/share/metainfo/$appstream_id.metainfo.xml"
  usr/share/man/man1/frelk-os-update.1.gz
  usr/share/doc/frelk-os-update/copyright
  usr/share/doc/frelk-os-update/changelog.gz
  usr/share/doc/frelk-os-update/udev.md
)
for size in 16 22 24 32 48 64; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/frelk-os-update.png")
done
for file in "${expected[@]}"; do
  [ -s "$root/$file" ] || fail "the package lacks $file"
done
for size in 16 22 24 32 48 64; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/frelk-os-update.png
  if [ -f "$icon" ] && ! file "$icon" | grep -q "PNG image data, $size x $size,"; then
    fail "icon $icon is not $size x $size"
  fi
done

desktop-file-validate "$root/usr/share/applications/$appstream_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$appstream_id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<modalias>usb:v${vendor^^}p003Ad\*</modalias>" "$root/usr/share/metainfo/$appstream_id.metainfo.xml" ||
  fail "the metainfo does not provide the instrument's modalias"
grep -q "ATTR{idVendor}==\"$vendor\", ATTR{idProduct}==\"003a\"" "$root/usr/lib/udev/rules.d/$rules" ||
  fail "the udev rule does not match the instrument"

version_line=$("$root/usr/bin/frelk-os-update" --version | head -1) || fail "the packaged program does not run"
[[ $version_line == "frelk-os-update "* ]] || fail "unexpected --version: $version_line"
echo "packaged program: $version_line"

man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/frelk-os-update.1.gz" 2>&1 >"$work/man.txt") ||
  fail "man -l failed"
[ -z "$man_warnings" ] || fail "man -l warns: $man_warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -q "^$section\$" "$work/man.txt" || fail "the manual page has no $section section"
done
grep -q -- "--console" "$work/man.txt" || fail "the manual page does not describe --console"
# Every fault that --help lists begins a line of its own in the rendered page.
faults=$("$root/usr/bin/frelk-os-update" --help | sed -n 's/^  \([a-z][-a-z]*\): .*/\1/p')
[ -n "$faults" ] || fail "--help lists no faults"
for fault in $faults; do
  grep -Eq "^ +$fault: " "$work/man.txt" || fail "the manual page does not begin a line with the fault $fault"
done
# Every exit status of --help is under EXIT STATUS.
exit_status=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/man.txt")
for code in 0 1 2 3 4 130; do
  grep -Eq "^ +$code +[a-z-]" <<<"$exit_status" || fail "EXIT STATUS does not list $code"
done

# The shell ties a window to the desktop entry by its WM_CLASS, whose instance is the name the
# program is started by (Exec).
desktop=$root/usr/share/applications/$appstream_id.desktop
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] && [ "$wm_class" = "$(basename "$exec_name")" ] ||
  fail "StartupWMClass ('$wm_class') is not the program's name ('$exec_name')"

# Maintainer scripts: udev is told about the maker's devices only, and a missing or failing
# udevadm (a container, a chroot) never fails the installation.
control=$work/control
dpkg-deb -e "$deb" "$control"
fake=$work/fake-bin
mkdir -p "$fake"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$work/udevadm.calls" >"$fake/udevadm"
chmod +x "$fake/udevadm"
for script in postinst:configure postrm:remove postrm:purge; do
  name=${script%%:*} action=${script#*:}
  : >"$work/udevadm.calls"
  PATH=$fake:$PATH sh "$control/$name" "$action" || fail "$name $action failed"
  grep -qx "control --reload" "$work/udevadm.calls" || fail "$name $action did not reload the rules"
  grep -qx "trigger --action=change --subsystem-match=usb --attr-match=idVendor=$vendor" "$work/udevadm.calls" ||
    fail "$name $action did not trigger the maker's devices: $(cat "$work/udevadm.calls")"
  [ "$(wc -l <"$work/udevadm.calls")" -eq 2 ] || fail "$name $action ran other udevadm commands"
done
: >"$work/udevadm.calls"
PATH=$fake:$PATH sh "$control/postrm" upgrade || fail "postrm upgrade failed"
[ ! -s "$work/udevadm.calls" ] || fail "postrm upgrade touched udev"
printf '#!/bin/sh\nexit 1\n' >"$fake/udevadm"
PATH=$fake:$PATH sh "$control/postinst" configure || fail "postinst fails with a failing udevadm"
no_udev=$work/no-udev-bin
mkdir -p "$no_udev"
ln -s "$(command -v sh)" "$no_udev/sh"
PATH=$no_udev "$no_udev/sh" "$control/postinst" configure || fail "postinst fails without udevadm"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "package checks: all passed"

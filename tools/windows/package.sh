#!/usr/bin/env bash
# Makes the Windows downloads from a built build-windows/ into build-windows/dist/: a zip (the
# program, its console twin, the driver package, a short read-me and the licence, in one folder)
# and an MSI installer (wixl) that puts the same into Program Files with a Start-menu entry and
# an uninstaller. With FRELK_SIGNING_PKCS12 set (a release; tools/windows/sign.sh) the programs
# and the MSI are signed. Run by tools/windows/build.sh.
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo_root"
build_dir=${FRELK_WINDOWS_BUILD_DIR:-build-windows}

version=$(sed -n 's/^project(frelk-os-update VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
inf_name=$(cache_value FRELK_DRIVER_INF_NAME)
catalog_name=${inf_name%.*}.cat
name=frelk-os-update-$version-windows-x64
dist=$build_dir/dist
stage=$dist/$name

# Windows' own tools read the texts best with CRLF line ends.
crlf() {
  sed 's/$/\r/'
}

# "3D1F 003A", as Zadig shows the instrument's USB ids, from the package's INF.
usb_ids() {
  grep -o 'VID_[0-9A-F]*&PID_[0-9A-F]*' "$build_dir/driver-package/$inf_name" | head -n 1 |
    sed 's/VID_\(.*\)&PID_\(.*\)/\1 \2/'
}

driver_advice() {
  if [ -f "$build_dir/driver-package/$catalog_name" ]; then
    echo "The program offers to install the Ostrel USB Driver when it starts and finds none: answer
Yes (Windows asks for administrator rights), then unplug the instrument and plug it in again."
  else
    echo "Install it for the instrument with a generic USB driver installer, such as Zadig
(https://zadig.akeo.ie): connect the instrument, start Zadig, choose Options > List All Devices,
pick the Frelk Solen 3 (USB ID $(usb_ids)), choose WinUSB and press Install Driver (or Replace
Driver). Then unplug the instrument and plug it in again. frelk-os-update finds it under any
interface class that WinUSB registers for it."
  fi
}

stage_files() {
  rm -rf "$dist"
  mkdir -p "$stage/driver"
  cp "$build_dir/app/frelk-os-update.exe" "$build_dir/app/frelk-os-update.com" "$stage/"
  cp "$build_dir"/driver-package/* "$stage/driver/"
  local advice
  advice=$(driver_advice)
  VERSION=$version INF_NAME=$inf_name ADVICE=$advice perl -pe \
    's/\@VERSION\@/$ENV{VERSION}/g; s/\@INF_NAME\@/$ENV{INF_NAME}/g; s/\@DRIVER_ADVICE\@/$ENV{ADVICE}/g' \
    packaging/windows/README.txt.in | crlf >"$stage/README.txt"
  crlf <packaging/windows/LICENSE.txt >"$stage/LICENSE.txt"
}

make_msi() {
  local defines=(-D "Version=$version" -D "Stage=$stage" -D "Icon=$build_dir/app/windows/frelk-os-update.ico"
                 -D "InfName=$inf_name")
  local catalog_file=
  [ -f "$stage/driver/$catalog_name" ] &&
    catalog_file="<File Id=\"DriverCatalog\" Source=\"\$(var.Stage)/driver/$catalog_name\"/>"
  CATALOG_FILE=$catalog_file perl -pe 's/<!-- driver catalog -->/$ENV{CATALOG_FILE}/' \
    packaging/windows/frelk-os-update.wxs >"$dist/$name.wxs"
  # wixl warns of the Package attributes it ignores; what it cannot build is an error.
  wixl -a x64 "${defines[@]}" -o "$dist/$name.msi" "$dist/$name.wxs" 2>"$dist/wixl.log" ||
    { cat "$dist/wixl.log" >&2; echo "ERROR: wixl could not make the MSI" >&2; exit 1; }
}

signing=false
[ -n "${FRELK_SIGNING_PKCS12:-}" ] && signing=true
stage_files
$signing && tools/windows/sign.sh "$stage/frelk-os-update.exe" "$stage/frelk-os-update.com"
(cd "$dist" && zip -qrX "$name.zip" "$name")
make_msi
$signing && tools/windows/sign.sh "$dist/$name.msi"
echo "Made $dist/$name.zip and $dist/$name.msi$($signing && echo ", signed" || true)"

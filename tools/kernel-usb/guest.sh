#!/usr/bin/env bash
# Prepares and boots the Linux guest in which the program meets the emulated instrument through a
# real kernel: QEMU's xHCI controller with a usb-redir device whose other end is the instrument
# (emulator/usbredir), the kernel of Debian's linux-image package, and the host's /usr (programs
# and libraries, among them the build's) mounted read-only over virtio-9p.
#
#   tools/kernel-usb/guest.sh prepare [--build DIR]
#       Installs what is missing (apt-get), unpacks the kernel and builds the guest's pieces into
#       ~/.cache/frelk-os-update/kernel-usb/<versions>/ unless they are there already, probes
#       whether KVM can run the guest, and notes both in DIR/kernel-usb/ (DIR: build).
#   tools/kernel-usb/guest.sh boot --run SCRIPT --console FILE [--usbredir SOCKET] [--control SOCKET]
#                             [--share DIR]... [--env NAME=VALUE]... [--time-limit SECONDS] [--build DIR]
#       Boots the prepared guest, which runs SCRIPT (a shell script on a shared folder) as root and
#       ends with its verdict. The instrument is the usbredir server listening on SOCKET; the
#       guest's second serial port (/dev/ttyS1) is the unix socket CONTROL, which must listen too.
#       Each DIR is mounted read-only at the same path in the guest; NAME=VALUE is FRELK_NAME in
#       the script's environment. The console goes to FILE. Exit status: 0 the script succeeded,
#       1 it failed, 2 the guest did not end within the time limit (default 240 s), 3 it ended
#       without a verdict or QEMU did not start.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
checkout=$(cd "$here/../.." && pwd)
source "$checkout/tools/setup.sh"

guest_packages=(qemu-system-x86 busybox-static udev xz-utils)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/frelk-os-update/kernel-usb
# Raised whenever build_guest makes its pieces differently.
guest_format=2
# Guests not used for this long go when another is built.
unused_guest_days=14
apt_limit=900
kvm_probe_limit=20

say() { echo "kernel-usb: $*" >&2; }
die() {
  say "ERROR: $*"
  exit 3
}

install_guest_packages() {
  local missing=() package
  for package in "${guest_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive timeout "$apt_limit" apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive timeout "$apt_limit" \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The kernel package that Debian's linux-image-amd64 stands for now, as "name version", from its
# dependency "linux-image-<abi>-amd64 (= <version>)".
kernel_package() {
  local package
  package=$(apt-cache show --no-all-versions linux-image-amd64 2>/dev/null |
    sed -n 's/^Depends: \(linux-image-[^ ,]*\) (= \([^)]*\)).*/\1 \2/p' | head -n 1)
  [ -n "$package" ] || return 1
  echo "$package"
}

# The cache folder's name: the versions of what goes into it and of how it is made.
cache_key() {
  local name=$1 version=$2 busybox recipe
  busybox=$(dpkg-query -W -f='${Version}' busybox-static)
  recipe=$( (echo "$guest_format" && cat "$here/init" "$here/modules") | sha256sum | cut -c1-12)
  echo "${name}_${version}-busybox_${busybox}-${recipe}" | tr ':+~' '___'
}

# bzImage holds the kernel as an XZ stream; booted uncompressed (its PVH entry), the guest does
# not spend seconds of emulated CPU unpacking it.
extract_vmlinux() {
  local vmlinuz=$1 out=$2 offset
  offset=$(LC_ALL=C grep -obUa $'\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)
  [ -n "$offset" ] || die "$vmlinuz holds no XZ-compressed kernel"
  tail -c +"$((offset + 1))" "$vmlinuz" | xz -dc --single-stream >"$out" 2>/dev/null || true
  [ "$(head -c 4 "$out" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || die "no kernel image in $vmlinuz"
}

# Copies the modules of tools/kernel-usb/modules and those they depend on (their "depends="
# fields; the package carries no modules.dep) into folder, with the order to load them in.
collect_modules() {
  local tree=$1 folder=$2 file name
  declare -gA module_file=() module_seen=()
  while IFS= read -r file; do
    name=${file##*/}
    name=${name%.ko}
    module_file[${name//-/_}]=$file
  done < <(find "$tree" -name '*.ko')
  mkdir -p "$folder"
  : >"$folder/order"
  for name in $(grep -v '^#' "$here/modules"); do
    add_module "$name" "$folder"
  done
}

add_module() {
  local name=${1//-/_} folder=$2 file dependency
  [ -z "${module_seen[$name]:-}" ] || return 0
  module_seen[$name]=1
  file=${module_file[$name]:-}
  [ -n "$file" ] || die "the kernel package has no module $name"
  for dependency in $(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' '); do
    add_module "$dependency" "$folder"
  done
  cp "$file" "$folder/$name.ko"
  echo "$name" >>"$folder/order"
}

build_guest() {
  local name=$1 version=$2 target=$3 partial unpacked vmlinuz
  mkdir -p "$cache_root"
  partial=$(mktemp -d "$target.partial.XXXXXX")
  trap 'rm -rf "$partial"' EXIT
  unpacked=$partial/unpacked
  say "downloading $name $version"
  local step=$SECONDS
  (cd "$partial" && timeout "$apt_limit" apt-get download -q "$name=$version" >/dev/null 2>&1) ||
    die "apt-get download $name=$version failed"
  say "downloaded in $((SECONDS - step)) s"
  step=$SECONDS
  dpkg -x "$partial"/*.deb "$unpacked"
  say "unpacked in $((SECONDS - step)) s"
  vmlinuz=$(find "$unpacked/boot" -name 'vmlinuz-*' | head -n 1)
  [ -n "$vmlinuz" ] || die "$name has no kernel image"
  extract_vmlinux "$vmlinuz" "$partial/vmlinux"

  local initramfs=$partial/initramfs
  mkdir -p "$initramfs"/{dev,etc,frelk,proc,run,sys,tmp,usr}
  # The initramfs has no libraries: the statically linked busybox.
  cp "$(dpkg -L busybox-static | grep -m 1 '/bin/busybox$')" "$initramfs/frelk/busybox"
  cp "$here/init" "$initramfs/init"
  collect_modules "$unpacked/lib/modules" "$initramfs/frelk/modules"
  (cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) >"$partial/initramfs.cpio"
  echo "$name $version" >"$partial/kernel"
  rm -rf "$unpacked" "$initramfs" "$partial"/*.deb
  # Complete only once renamed; another run that got there first wins.
  mv -T "$partial" "$target" 2>/dev/null || rm -rf "$partial"
  trap - EXIT
  [ -f "$target/initramfs.cpio" ] || die "the guest was not built into $target"
  find "$cache_root" -mindepth 1 -maxdepth 1 -name 'linux-image-*' -mtime +"$unused_guest_days" \
    ! -path "$target" -exec rm -rf {} +
}

# Where neither apt's lists nor the network answer, the newest complete guest will do.
newest_cached_guest() {
  find "$cache_root" -mindepth 1 -maxdepth 1 -type d -name 'linux-image-*' ! -name '*.partial.*' \
    -printf '%T@ %p\n' 2>/dev/null | sort -nr | head -n 1 | cut -d' ' -f2-
}

qemu_base_arguments() {
  local guest=$1 accel=$2
  local firmware=()
  # qboot starts a kernel in a fraction of SeaBIOS's time, and leaves USB alone.
  [ -f /usr/share/qemu/qboot.rom ] && firmware=(-bios /usr/share/qemu/qboot.rom)
  local cpu=()
  [ "$accel" = kvm ] && cpu=(-cpu host)
  printf '%s\0' -machine q35 "${firmware[@]}" -accel "$accel" "${cpu[@]}" -m 512 -smp 1 \
    -nodefaults -no-user-config -display none -vga none -nic none -no-reboot \
    -kernel "$guest/vmlinux" -initrd "$guest/initramfs.cpio" \
    -device isa-debug-exit,iobase=0xf4,iosize=1
}

# no_timer_check: on a loaded host the emulated timer may miss the check of its interrupt, and
# the kernel would panic.
kernel_arguments="console=ttyS0 cryptomgr.notests no_timer_check panic=-1 quiet rdinit=/init"

# KVM only where a guest really runs under it: on some machines /dev/kvm is there but the guest
# dies or stalls.
probe_kvm() {
  local guest=$1
  [ -r /dev/kvm ] && [ -w /dev/kvm ] || {
    echo tcg
    return
  }
  local arguments=()
  mapfile -d '' arguments < <(qemu_base_arguments "$guest" kvm)
  local status=0
  timeout -k 5 "$kvm_probe_limit" qemu-system-x86_64 "${arguments[@]}" -append "$kernel_arguments frelk.probe" \
    >/dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] && echo kvm || echo tcg
}

prepare() {
  local build=$checkout/build
  while [ $# -gt 0 ]; do
    case $1 in
      --build) build=$2; shift 2 ;;
      *) die "unknown argument $1" ;;
    esac
  done
  local started=$SECONDS
  install_guest_packages
  local guest package name version
  if package=$(kernel_package); then
    read -r name version <<<"$package"
    guest=$cache_root/$(cache_key "$name" "$version")
    [ -f "$guest/initramfs.cpio" ] || build_guest "$name" "$version" "$guest"
  else
    guest=$(newest_cached_guest)
    [ -n "$guest" ] || die "apt knows no linux-image-amd64 (run apt-get update) and no guest is cached"
    say "apt knows no linux-image-amd64; using the cached $(cat "$guest/kernel")"
  fi
  touch "$guest"
  mkdir -p "$build/kernel-usb"
  echo "$guest" >"$build/kernel-usb/guest"
  probe_kvm "$guest" >"$build/kernel-usb/accel"
  say "guest $(cat "$guest/kernel") in $guest, $(cat "$build/kernel-usb/accel"), ready after $((SECONDS - started)) s"
}

boot() {
  local build=$checkout/build run= console= usbredir= control= limit=240 shares=() settings=()
  while [ $# -gt 0 ]; do
    case $1 in
      --build) build=$2; shift 2 ;;
      --run) run=$2; shift 2 ;;
      --console) console=$2; shift 2 ;;
      --usbredir) usbredir=$2; shift 2 ;;
      --control) control=$2; shift 2 ;;
      --share) shares+=("$2"); shift 2 ;;
      --env) settings+=("$2"); shift 2 ;;
      --time-limit) limit=$2; shift 2 ;;
      *) die "unknown argument $1" ;;
    esac
  done
  [ -n "$run" ] && [ -n "$console" ] || die "boot needs --run and --console"
  [ -f "$build/kernel-usb/guest" ] || die "no guest is prepared for $build: run $0 prepare --build $build"
  local guest accel
  guest=$(cat "$build/kernel-usb/guest")
  accel=$(cat "$build/kernel-usb/accel" 2>/dev/null || echo tcg)

  # The kernel's command line splits at blanks, and QEMU's options at commas.
  local word checked=("$run" "$console" "${shares[@]}" "${settings[@]}")
  [ -z "$usbredir" ] || checked+=("$usbredir")
  [ -z "$control" ] || checked+=("$control")
  for word in "${checked[@]}"; do
    [[ "$word" =~ ^[^[:space:],]+$ ]] || die "blanks and commas cannot pass to the guest: '$word'"
  done
  local arguments=() append="$kernel_arguments frelk.run=$run" index=0 share
  mapfile -d '' arguments < <(qemu_base_arguments "$guest" "$accel")
  arguments+=(-virtfs local,path=/usr,mount_tag=usr,security_model=none,readonly=on)
  for share in "${shares[@]}"; do
    arguments+=(-virtfs "local,path=$share,mount_tag=share$index,security_model=none,readonly=on")
    append+=" frelk.share=share$index:$share"
    index=$((index + 1))
  done
  for word in "${settings[@]}"; do
    append+=" frelk.env.$word"
  done
  mkdir -p "$(dirname "$console")"
  arguments+=(-chardev "file,id=console,path=$console" -serial chardev:console)
  [ -z "$control" ] || arguments+=(-chardev "socket,id=control,path=$control" -serial chardev:control)
  arguments+=(-device qemu-xhci,id=xhci)
  [ -z "$usbredir" ] || arguments+=(-chardev "socket,id=usbredir,path=$usbredir" -device usb-redir,chardev=usbredir,bus=xhci.0)

  local status=0
  # In the foreground: QEMU stays in this process group, which the caller may end whole.
  timeout --foreground -k 5 "$limit" qemu-system-x86_64 "${arguments[@]}" -append "$append" || status=$?
  case $status in
    1) return 0 ;;
    3) say "the guest's script failed (console: $console)"; return 1 ;;
    124 | 137) say "ERROR: the guest did not end within $limit s (console: $console)"; return 2 ;;
    *) say "ERROR: the guest ended without a verdict, QEMU status $status (console: $console)"; return 3 ;;
  esac
}

case ${1:-} in
  prepare) shift; prepare "$@" ;;
  boot) shift; boot "$@" ;;
  *) die "usage: $0 prepare [--build DIR] | boot --run SCRIPT --console FILE [...]" ;;
esac

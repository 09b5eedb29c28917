#!/usr/bin/env bash
# Builds the Windows program build-windows/app/frelk-os-update.exe and its console twin
# frelk-os-update.com: installs the cross toolchain, wine and the packaging tools when missing,
# cross-builds its static dependencies once into ~/.cache/frelk-os-update/, then configures and
# builds the project with the mingw toolchain, and makes the zip and the MSI in build-windows/dist/
# (tools/windows/package.sh; signed when FRELK_SIGNING_PKCS12 names a certificate, and carrying
# the driver package's signed catalog when FRELK_DRIVER_CATALOG names one; docs/windows.md). With
# --dependencies-only it stops once the dependencies are in the cache (./test starts that early,
# beside the Linux legs).
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo_root"
source tools/windows/deps.sh

windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 fonts-wine
                  dpkg-dev imagemagick xvfb xauth ccache cmake ninja-build googletest
                  wixl zip osslsigncode openssl bsdutils)
cache_root=${FRELK_CACHE_DIR:-$HOME/.cache/frelk-os-update}
build_dir=${FRELK_WINDOWS_BUILD_DIR:-build-windows}
case ${1:-} in
  "") only_dependencies=false ;;
  --dependencies-only) only_dependencies=true ;;
  *) echo "usage: tools/windows/build.sh [--dependencies-only]" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Mirrors and networks fail now and then; three tries with a pause between them.
retry() {
  local attempt
  for attempt in 1 2 3; do
    "$@" && return 0
    [ "$attempt" -lt 3 ] && { echo "Retrying in 10 s: $*" >&2; sleep 10; }
  done
  return 1
}

apt_get() {
  retry as_root env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=3 "$@"
}

# Source packages come from the same Debian mirror as the binaries (its first entry: the security
# mirror serves no sources).
ensure_source_entry() {
  local list=/etc/apt/sources.list.d/frelk-deb-src.sources
  if ! grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources && ! grep -qs '^deb-src' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list; then
    [ -f /etc/apt/sources.list.d/debian.sources ] ||
      { echo "ERROR: no Debian mirror found in /etc/apt/sources.list.d/debian.sources to add source packages from" >&2; exit 1; }
    sed -e '/^$/,$d' -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      as_root tee "$list" >/dev/null
    apt_get update -qq || { echo "ERROR: apt-get update failed; check the network and the mirror" >&2; exit 1; }
  fi
  [ -n "$(source_version wxwidgets3.2)" ] || {
    apt_get update -qq
    [ -n "$(source_version wxwidgets3.2)" ] || { echo "ERROR: apt knows no wxwidgets3.2 source package" >&2; exit 1; }
  }
}

install_missing_windows_packages() {
  local missing=() pkg
  for pkg in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_get update -qq && apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    { echo "ERROR: could not install ${missing[*]}; check the network and the mirror" >&2; exit 1; }
}

# The dependency folder: reused when complete (a real folder), built otherwise.
windows_deps_dir() {
  local dir key
  key=$(windows_deps_key) || exit 1
  dir=$cache_root/$key
  if [ ! -d "$dir" ] || [ -L "$dir" ]; then
    mkdir -p "$cache_root"
    local started=$SECONDS
    echo "Building the Windows dependencies into $dir (about 25 minutes on two cores) ..." >&2
    build_windows_deps "$dir" >&2 || { echo "ERROR: building the Windows dependencies failed" >&2; exit 1; }
    echo "Windows dependencies built in $((SECONDS - started)) s" >&2
  fi
  echo "$dir"
}

configure_windows_build() {
  local deps_dir=$1 wx_config
  wx_config=$(find "$deps_dir/lib/wx/config" -maxdepth 1 -type f -name '*msw*static*' | head -n 1)
  [ -x "$wx_config" ] || { echo "ERROR: no wx-config in $deps_dir; remove that folder and run again" >&2; exit 1; }
  # -O2 as in the Linux build: GCC 12's -O3 warns falsely of overflows in the standard library.
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFRELK_WERROR=ON \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DFRELK_WINDOWS_DEPS_DIR="$deps_dir" -DwxWidgets_CONFIG_EXECUTABLE="$wx_config" \
    -DFRELK_DRIVER_CATALOG="${FRELK_DRIVER_CATALOG:-}" >/dev/null ||
    { echo "ERROR: configuring $build_dir failed (see above)" >&2; exit 1; }
}

install_missing_windows_packages
ensure_source_entry
# ccache keys on paths relative to the checkout, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR=$repo_root CCACHE_NOHASHDIR=1
deps_dir=$(windows_deps_dir)
echo "Windows dependencies: $deps_dir"
$only_dependencies && exit 0

# The build runs mkcab under wine; a wineserver of its own, started before, keeps ninja's output
# pipe from being held open by one that the first wine run would start.
source tools/windows/wine.sh
start_wine
trap stop_wine EXIT
configure_windows_build "$deps_dir"
cmake --build "$build_dir" -j "$(nproc)" ||
  { echo "ERROR: building the Windows program failed (see above)" >&2; exit 1; }
echo "Built $build_dir/app/frelk-os-update.exe and frelk-os-update.com"
tools/windows/package.sh

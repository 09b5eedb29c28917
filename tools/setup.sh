# Shared by ./run and ./test: package installation and the CMake steps. Sourced, not run.

required_packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev libusb-1.0-0-dev libglib2.0-dev
  xvfb xauth fonts-dejavu-core libx11-dev
  umockdev libumockdev-dev
  libusbredirparser-dev qemu-system-x86 busybox-static udev xz-utils
  dbus-daemon dbus-session-bus-common
  lintian desktop-file-utils appstream help2man man-db imagemagick file dpkg-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
  local missing=()
  for pkg in "${required_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ccache keys on paths relative to the checkout, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    "$@" >/dev/null
}

configure_and_build() {
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# Builds only the executables of the tests that carry a CTest label.
configure_and_build_label() {
  local dir=$1 label=$2; shift 2
  configure "$dir" "$@"
  local known targets=()
  known=$(ninja -C "$dir" -t targets all | cut -d: -f1)
  # A test split into parts (name.part1, ...) is built under its own name.
  for name in $(ctest --test-dir "$dir" -N -L "$label" | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/\.part[0-9]*$//' | sort -u); do
    grep -qx "$name" <<<"$known" && targets+=("$name")
  done
  [ ${#targets[@]} -eq 0 ] || cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
}

# CTest with four tests per core; the build folder's "cores" slots keep the tests that compute to
# one per core, while those that wait fill the gaps (cmake/FrelkTesting.cmake).
ctest_four_per_core() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$(($(nproc) * 4))" "$@"
}

# The AddressSanitizer and UndefinedBehaviorSanitizer build, with the libFuzzer targets.
asan_build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFRELK_WERROR=ON
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  "-DFRELK_SANITIZE=address;undefined" -DFRELK_FUZZ=ON -DFRELK_BENCH=OFF)

run_asan_ctest() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$@"
}

# Runs CTest in a build folder, under a private Xvfb display for the GUI tests.
run_ctest() {
  local dir=$1; shift
  # The programs under test write their diagnostic log into the build folder, not the user's home.
  # GTK's accessibility bridge has no peer under Xvfb, and what it keeps at exit is not ours.
  mkdir -p "$dir/test-state"
  NO_AT_BRIDGE=1 XDG_STATE_HOME=$PWD/$dir/test-state xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'source tools/setup.sh && ctest_four_per_core "$@"' ctest_four_per_core "$dir" "$@"
}

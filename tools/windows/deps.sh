# Cross-builds the static libraries the Windows program links (expat, libpng, libjpeg-turbo, wxMSW)
# from Debian's source packages into a cache folder keyed by their versions. Sourced by build.sh.
# Changing this file changes the cache key, so a new recipe never reuses an old build.

windows_deps_sources=(expat libpng1.6 libjpeg-turbo wxwidgets3.2)

# Newest version of a source package that apt knows of.
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Names the cache folder after the source versions, the compiler and this recipe.
windows_deps_key() {
  local key="" pkg version
  for pkg in "${windows_deps_sources[@]}"; do
    version=$(source_version "$pkg")
    [ -n "$version" ] || { echo "ERROR: apt knows no source package $pkg; is the deb-src entry in place?" >&2; return 1; }
    key+="$pkg=$version;"
  done
  key+="gcc=$(x86_64-w64-mingw32-g++-posix -dumpfullversion);"
  key+="recipe=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)"
  echo "wxmsw-$(sha256sum <<<"$key" | cut -c1-16)"
}

# Unpacks one source package into $1 and prints the folder it made.
fetch_source() {
  local dir=$1 pkg=$2 version
  version=$(source_version "$pkg")
  (cd "$dir" && retry apt-get source -qq --only-source "$pkg=$version" >/dev/null 2>&1) ||
    { echo "ERROR: could not fetch the source package $pkg=$version" >&2; return 1; }
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "${pkg%%[0-9.]*}*" -newer "$dir/.started" | head -n 1
}

cmake_cross() {
  local src=$1 build=$2 prefix=$3; shift 3
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null &&
    cmake --build "$build" -j "$(nproc)" >/dev/null &&
    cmake --install "$build" >/dev/null
}

build_expat() {
  local src=$1/expat prefix=$2
  # The CMake template leaves XML_DTD without a value, but the sources test it with #if.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat_config.h.cmake" &&
    cmake_cross "$src" "$src/_build" "$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
}

build_libpng() {
  local src=$1 prefix=$2
  cmake_cross "$src" "$src/_build" "$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF
}

build_libjpeg() {
  local src=$1 prefix=$2
  cmake_cross "$src" "$src/_build" "$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF
}

# Only the libraries the program links: base, xml, core, html, xrc (adv is empty in 3.2).
build_wxmsw() {
  local src=$1 prefix=$2
  mkdir -p "$src/_build" &&
    (cd "$src/_build" &&
    CC="ccache x86_64-w64-mingw32-gcc-posix" CXX="ccache x86_64-w64-mingw32-g++-posix" \
      CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
      ../configure --host=x86_64-w64-mingw32 --build="$(gcc -dumpmachine)" --prefix="$prefix" \
      --with-msw --disable-shared --disable-debug_info --enable-unicode \
      --with-zlib=sys --with-libpng=sys --with-libjpeg=sys --with-expat=sys --with-regex=builtin \
      --without-libtiff --without-liblzma --without-libcurl --without-opengl --disable-webrequest \
      --disable-webview --disable-mediactrl --disable-stc --disable-aui --disable-ribbon \
      --disable-propgrid --disable-richtext --disable-debugreport --disable-sockets --disable-url \
      --disable-protocol --disable-fs_inet --disable-tests --disable-sound >configure.log 2>&1 ||
      { tail -n 30 configure.log; echo "ERROR: wxMSW configure failed (log: $src/_build/configure.log)" >&2; exit 1; }
    make -j "$(nproc)" >make.log 2>&1 ||
      { tail -n 30 make.log; echo "ERROR: wxMSW build failed (log: $src/_build/make.log)" >&2; exit 1; }
    make install >/dev/null)
}

# Each step's failure is checked explicitly: these functions run where bash ignores set -e.
# Builds everything into a work folder whose prefix is the final folder's name, and renames it into
# place only when all of it succeeded: a half-built cache is never taken as complete.
build_windows_deps() {
  local final=$1 work="$1.partial"
  rm -rf "$work" && mkdir -p "$work/src"
  touch "$work/src/.started"
  # The libraries install straight into the final path's prefix, which is a link to the work folder
  # while building, so paths recorded in wx-config stay right after the rename.
  ln -sfn "$work/prefix" "$final" && mkdir -p "$work/prefix"
  local pkg src
  for pkg in expat libpng1.6 libjpeg-turbo wxwidgets3.2; do
    echo "Building $pkg for Windows ..."
    src=$(fetch_source "$work/src" "$pkg") && [ -n "$src" ] ||
      { echo "ERROR: unpacking $pkg failed" >&2; return 1; }
    case $pkg in
      expat) build_expat "$src" "$final" ;;
      libpng1.6) build_libpng "$src" "$final" ;;
      libjpeg-turbo) build_libjpeg "$src" "$final" ;;
      wxwidgets3.2) build_wxmsw "$src" "$final" ;;
    esac || return 1
  done
  rm "$final" && mv "$work/prefix" "$final" && rm -rf "$work"
}

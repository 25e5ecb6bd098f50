#!/usr/bin/env bash
# Cross-builds what the Windows programs link, from Debian's source packages, into a cache folder
# outside the checkout (VELK_WINDOWS_CACHE, by default ~/.cache/velk/windows):
#   prefix/   PCRE2 (8-bit, static), libcrypto (static), libfyaml, expat, GoogleTest, and
#             nlohmann-json's headers (header-only: Debian's package gives them)
#   qt6/      qtbase 6 (Core, Gui, Widgets, the windows platform and the JPEG plugin), static
#   mingw64.cmake  the CMake toolchain file of the cross-compiler
# Each part is built once and rebuilt when its recipe (the function below that builds it) or the
# toolchain changes: a stamp holds the hash of both. Re-runnable; prints what it does.
#   build-deps.sh            builds what is missing or out of date
#   build-deps.sh --print-root   prints the cache folder
# VELK_DEPS_JOBS sets the parallel jobs (default: all CPUs).
set -euo pipefail

ROOT=${VELK_WINDOWS_CACHE:-$HOME/.cache/velk/windows}
JOBS=${VELK_DEPS_JOBS:-$(nproc 2>/dev/null || echo 2)}
TRIPLE=x86_64-w64-mingw32
SRC=$ROOT/src
BLD=$ROOT/build
STAMPS=$ROOT/stamps
PREFIX=$ROOT/prefix
QTPREFIX=$ROOT/qt6
TOOLCHAIN=$ROOT/mingw64.cmake
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --print-root ]; then
  echo "$ROOT"
  exit 0
fi

log() { printf 'windows-deps: %s\n' "$*" >&2; }
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

mkdir -p "$SRC" "$BLD" "$STAMPS" "$PREFIX"

# ---------------------------------------------------------------- the toolchain file
write_toolchain() {
  cat <<TOOLCHAIN_EOF
# The mingw-w64 cross-compiler (posix threads: std::thread and std::mutex need them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER   $TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER  $TRIPLE-windres)
set(CMAKE_AR     /usr/bin/$TRIPLE-ar     CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/$TRIPLE-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLE $PREFIX $QTPREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wine runs what the build made (try_run, test discovery).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
TOOLCHAIN_EOF
}
write_toolchain > "$TOOLCHAIN.new"
if cmp -s "$TOOLCHAIN.new" "$TOOLCHAIN"; then rm "$TOOLCHAIN.new"; else mv "$TOOLCHAIN.new" "$TOOLCHAIN"; fi
TOOLCHAIN_HASH=$(sha256sum "$TOOLCHAIN" | cut -c1-16)

# A part is up to date when its stamp holds the hash of its recipe and of the toolchain.
# A part's recipe: its function, and the files of the folder of its name beside this script.
recipe_hash() {
  local part=${1#build_}
  {
    declare -f "$1"
    echo "$TOOLCHAIN_HASH"
    if [ -d "$HERE/$part" ]; then (cd "$HERE/$part" && find . -type f | LC_ALL=C sort | xargs cat); fi
  } | sha256sum | cut -c1-16
}
up_to_date() { [ -f "$STAMPS/$1" ] && [ "$(cat "$STAMPS/$1")" = "$(recipe_hash "build_$1")" ]; }
stamp() { recipe_hash "build_$1" > "$STAMPS/$1"; }

# ---------------------------------------------------------------- sources
# Debian's source packages, fetched once with apt-get source. Without a deb-src entry, one is
# made from the machine's own binary entry.
ensure_deb_src() {
  if apt-get source --print-uris pcre2 >/dev/null 2>&1; then return; fi
  log "adding a deb-src entry made from the machine's own Debian entry"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      as_root tee /etc/apt/sources.list.d/velk-deb-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      as_root tee /etc/apt/sources.list.d/velk-deb-src.list >/dev/null
  fi
  as_root apt-get update -qq
}
source_dir() { # package, glob of its unpacked folder
  local pkg=$1 glob=$2 dir
  dir=$(ls -d "$SRC"/$glob 2>/dev/null | head -n 1 || true)
  if [ -z "$dir" ]; then
    ensure_deb_src
    log "apt-get source $pkg"
    (cd "$SRC" && apt-get source -qq "$pkg" >/dev/null 2>"$SRC/$pkg.log") ||
      { cat "$SRC/$pkg.log" >&2; exit 1; }
    dir=$(ls -d "$SRC"/$glob | head -n 1)
  fi
  echo "$dir"
}

timed() { # name, command...
  local name=$1 t0 t1
  shift
  t0=$(date +%s)
  "$@"
  t1=$(date +%s)
  log "$name done in $((t1 - t0)) s"
}

cmake_configure() { # source, build dir, cmake options...
  local src=$1 dir=$2
  shift 2
  rm -rf "$dir"
  cmake -G Ninja -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@" >"$dir.configure.log" 2>&1 ||
    { tail -n 40 "$dir.configure.log" >&2; return 1; }
}
cmake_install() { # build dir
  ninja -C "$1" -j "$JOBS" install >"$1.build.log" 2>&1 || { tail -n 40 "$1.build.log" >&2; return 1; }
}
cmake_dep() { # source, build dir, cmake options...
  cmake_configure "$@"
  cmake_install "$2"
}

# ---------------------------------------------------------------- the parts
build_pcre2() {
  local src
  src=$(source_dir pcre2 'pcre2-10.*')
  cmake_dep "$src" "$BLD/pcre2" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
}

build_openssl() {
  # libcrypto alone; no engines, modules or providers as separate files, so the library needs
  # nothing at run time. Algorithms no one here uses are left out to save build time.
  local src
  src=$(source_dir openssl 'openssl-3.*')
  rm -rf "$BLD/openssl"
  cp -a "$src" "$BLD/openssl"
  (cd "$BLD/openssl" &&
    ./Configure mingw64 no-shared no-tests no-module no-engine no-ui-console \
      no-ssl no-tls no-dtls no-srp no-ct no-ocsp no-cms no-ts no-comp \
      no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-bf no-cast no-camellia no-aria no-seed no-sm2 no-sm3 no-sm4 \
      no-whirlpool no-siphash no-scrypt no-ocb \
      --prefix="$PREFIX" --libdir=lib \
      CC=$TRIPLE-gcc-posix AR=$TRIPLE-ar RANLIB=$TRIPLE-ranlib RC=$TRIPLE-windres >"$BLD/openssl.configure.log" 2>&1 &&
    make -j"$JOBS" build_libs >"$BLD/openssl.build.log" 2>&1 &&
    make install_dev >"$BLD/openssl.install.log" 2>&1) ||
    { tail -n 40 "$BLD"/openssl.*.log >&2; return 1; }
}

build_libfyaml() {
  # Debian's release builds with autotools for POSIX systems only: the library's sources are
  # built by a CMake file of ours, with the few POSIX calls it makes supplied (libfyaml/).
  local src
  src=$(source_dir libfyaml 'libfyaml-0.*')
  cmake_dep "$HERE/libfyaml" "$BLD/libfyaml" -DFYAML_SOURCE="$src"
}

build_expat() {
  # For reading Moodle XML. Debian's patches test "XML_DTD == 1", which CMake's configuration
  # header defines empty: it is given the value 1 before the build.
  local src dir
  src=$(source_dir expat 'expat-2.*')
  dir=$src
  [ -f "$dir/CMakeLists.txt" ] || dir=$src/expat
  cmake_configure "$dir" "$BLD/expat" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON -DEXPAT_SHARED_LIBS=OFF -DEXPAT_DTD=ON -DEXPAT_NS=ON
  sed -i 's/^#define XML_DTD *$/#define XML_DTD 1/; s/^#define XML_NS *$/#define XML_NS 1/' "$BLD/expat/expat_config.h"
  cmake_install "$BLD/expat"
}

build_googletest() {
  local src
  src=$(source_dir googletest 'googletest-1.*')
  cmake_dep "$src" "$BLD/googletest" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
}

build_nlohmann() {
  # Header-only: the headers and the (relocatable) CMake package of Debian's package.
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/share/cmake/nlohmann_json"
  cp -a /usr/include/nlohmann "$PREFIX/include/"
  cp -a /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
}

build_qt() {
  # qtbase, static, with only what the player uses. Notes on the options (most were learned from
  # a failure):
  #  QT_HOST_PATH_CMAKE_DIR: Debian's multiarch cmake folder, else Qt6HostInfo is not found.
  #  FEATURE_tabletevent=OFF: Debian's source package drops src/3rdparty/wintab.
  #  FEATURE_dynamicgl=OFF: with opengl off, dynamicgl stays on and qwindowswindow.cpp fails.
  #  direct2d stays on: the DirectWrite font database is compiled only with it.
  #  FEATURE_androiddeployqt=OFF: Debian's cross.patch turns it on even when cross-compiling.
  #  FEATURE_static_runtime: libgcc and libstdc++ linked statically into Qt's own programs.
  #  The rest is left out to save build time and size: no network, SQL, D-Bus, printing, XML,
  #  OpenGL or Vulkan, no GIF or ICO readers, no widgets, models, style sheets, graphics view,
  #  document formats or undo the player never uses.
  local src
  src=$(source_dir qt6-base 'qt6-base-6.*')
  local dir=$BLD/qt
  rm -rf "$dir" "$QTPREFIX"
  mkdir -p "$dir"
  cmake -G Ninja -S "$src" -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$QTPREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_system_zlib=ON -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF -DFEATURE_harfbuzz=ON \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_style_windowsvista=OFF \
    -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF -DFEATURE_filedialog=OFF -DFEATURE_wizard=OFF \
    -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF \
    -DFEATURE_lcdnumber=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_splashscreen=OFF \
    -DFEATURE_undoview=OFF -DFEATURE_columnview=OFF -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF \
    -DFEATURE_style_stylesheet=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_filesystemmodel=OFF \
    -DFEATURE_pdf=OFF -DFEATURE_movie=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF \
    -DFEATURE_textodfwriter=OFF -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF \
    -DFEATURE_concatenatetablesproxymodel=OFF -DFEATURE_transposeproxymodel=OFF \
    >"$dir.configure.log" 2>&1 || { tail -n 60 "$dir.configure.log" >&2; return 1; }
  ninja -C "$dir" -j "$JOBS" >"$dir.build.log" 2>&1 || { grep -B2 -A20 'FAILED' "$dir.build.log" | head -n 80 >&2; return 1; }
  ninja -C "$dir" install >"$dir.install.log" 2>&1 || { tail -n 40 "$dir.install.log" >&2; return 1; }
}

# ---------------------------------------------------------------- run
PARTS=(pcre2 openssl libfyaml expat googletest nlohmann qt)
[ -n "${VELK_DEPS_PARTS:-}" ] && read -r -a PARTS <<<"$VELK_DEPS_PARTS"
for part in "${PARTS[@]}"; do
  if up_to_date "$part"; then
    log "$part: up to date"
    continue
  fi
  log "$part: building (-j$JOBS; logs in $BLD)"
  rm -f "$STAMPS/$part"
  timed "$part" "build_$part"
  stamp "$part"
done
log "ready in $ROOT"

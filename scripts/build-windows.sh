#!/usr/bin/env bash
# The Windows build, made on this Debian machine (a first spike: see the README).
#
# Step by step, each cached under .cache/windows/ and skipped when done:
#   1. the MinGW-w64 cross compiler and the source packages' tools from Debian;
#   2. zlib (static) and libarchive (a DLL, zip and deflate only) from Debian's sources; libarchive's configure
#      runs its test programs under Wine (without an emulator CMake 3.25 crashes at its ZLIB_WINAPI check);
#   3. Qt 6.4.2 (Debian's qt6-base source, the same version as the host tools that run moc and rcc) built
#      for x86_64-w64-mingw32: Core, Gui, Widgets, Network (Schannel), Concurrent and Test, the windows and
#      offscreen platform plugins, no examples or tests, no tablet events (Debian's source leaves out Wacom's
#      wintab.h, which the Windows plugin's tablet support needs);
#
#   scripts/build-windows.sh [deps|qt]   (only the steps up to the libraries, or up to Qt)
#   PELIDOR_WINDOWS_CACHE=DIR            (another place than .cache/windows/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache="${PELIDOR_WINDOWS_CACHE:-$root/.cache/windows}"
prefix="$cache/prefix" # Qt and the libraries for Windows
mkdir -p "$cache/src"
jobs=$(nproc)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# 1. Packages.
packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev cmake ninja-build qt6-base-dev-tools wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sources=/etc/apt/sources.list.d/pelidor-deb-src.sources
if [ ! -f "$sources" ]; then
  # The source packages of the suites the machine already uses.
  $sudo tee "$sources" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

source_of() { # source_of <package> -> the unpacked source folder under .cache/windows/src
  local dir
  dir=$(find "$cache/src" -maxdepth 1 -type d -name "$1-*" | head -1)
  if [ -z "$dir" ]; then
    (cd "$cache/src" && apt-get source -qq "$1" >/dev/null)
    dir=$(find "$cache/src" -maxdepth 1 -type d -name "$1-*" | head -1)
  fi
  echo "$dir"
}

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
export PELIDOR_WINDOWS_PREFIX="$prefix" WINEPREFIX="$cache/wine" WINEDEBUG=-all

# 2. zlib and libarchive.
if [ ! -f "$prefix/lib/libz.a" ]; then
  zsrc=$(source_of zlib)
  cmake -S "$zsrc" -B "$cache/build-zlib" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  # Debian's source lacks win32/zlib1.rc, which only the DLL needs.
  cmake --build "$cache/build-zlib" --target zlibstatic
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$cache/build-zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$zsrc/zlib.h" "$cache/build-zlib/zconf.h" "$prefix/include/"
fi
if [ ! -f "$prefix/lib/libarchive.dll.a" ]; then
  lasrc=$(source_of libarchive)
  off=()
  for option in OPENSSL MBEDTLS NETTLE LIBXML2 EXPAT LZMA ZSTD BZip2 LZ4 LZO LIBB2 TEST TAR CPIO CAT ACL XATTR \
    ICONV PCREPOSIX; do
    off+=("-DENABLE_$option=OFF")
  done
  cmake -S "$lasrc" -B "$cache/build-libarchive" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/wine -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZLIB_ROOT="$prefix" "${off[@]}" >"$cache/libarchive-configure.log"
  cmake --build "$cache/build-libarchive" --parallel "$jobs"
  cmake --install "$cache/build-libarchive" >/dev/null
fi

[ "${1:-}" = deps ] && exit 0

# 3. Qt for Windows.
if [ ! -f "$prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
  qtsrc=$(source_of qt6-base)
  cmake -S "$qtsrc" -B "$cache/build-qt" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_system_freetype=OFF >"$cache/qt-configure.log"
  cmake --build "$cache/build-qt" --parallel "$jobs"
  cmake --install "$cache/build-qt" >/dev/null
fi
[ "${1:-}" = qt ] && exit 0
echo "the app's own Windows build is not written yet" >&2
exit 1

#!/usr/bin/env bash
# Builds GoogleTest and GoogleMock for Windows from the sources that Debian's libgtest-dev ships in
# /usr/src/googletest, and installs them into build/windows-deps/<arch>/prefix next to libcurl,
# so that the tree's find_package(GTest) works in the cross build.
#   tools/windows/build_gtest.sh [x86_64|i686]     (default x86_64)
# A finished build is kept: a second run does nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
arch="${1:-x86_64}"
case "$arch" in
  x86_64 | i686) ;;
  *) echo "build_gtest.sh: unknown architecture '$arch' (x86_64 or i686)" >&2; exit 2 ;;
esac

deps="$root/build/windows-deps"
prefix="$deps/$arch/prefix"
stamp="$prefix/share/quarn/gtest.stamp"
if [ -f "$stamp" ] && [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "build_gtest.sh: GoogleTest for $arch is already built ($(cat "$stamp")), nothing to do"
  exit 0
fi

gtest_src=/usr/src/googletest
if [ ! -f "$gtest_src/CMakeLists.txt" ]; then
  echo "build_gtest.sh: $gtest_src is missing (apt-get install libgtest-dev libgmock-dev)" >&2
  exit 1
fi
version="$(dpkg-query -W -f='${Version}' libgtest-dev)"
echo "build_gtest.sh: building GoogleTest $version for $arch-w64-mingw32"

build="$deps/$arch/gtest-build"
rm -rf "$build"
cmake -S "$gtest_src" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
  -DQUARN_WINDOWS_DEPS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_GMOCK=ON \
  -DINSTALL_GTEST=ON
cmake --build "$build" -j "${QUARN_WINDOWS_JOBS:-2}"
cmake --install "$build"

mkdir -p "$(dirname "$stamp")"
echo "googletest $version" >"$stamp"
rm -rf "$build"
echo "build_gtest.sh: installed GoogleTest ($version, static) into $prefix"

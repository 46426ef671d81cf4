#!/usr/bin/env bash
# Builds GoogleTest and GoogleMock for Windows from the sources that Debian's libgtest-dev ships in
# /usr/src/googletest, and installs them into build/windows-deps/<arch>/prefix next to libcurl,
# so that the tree's find_package(GTest) works in the cross build.
#   tools/windows/build_gtest.sh [x86_64|i686]     (default x86_64)
# A finished build is kept: a second run does nothing.
set -euo pipefail
# shellcheck source=deps_common.sh
. "$(dirname "$0")/deps_common.sh"
windows_deps_setup build_gtest.sh "${1:-}"
stamp="$prefix/share/quarn/gtest.stamp"
windows_deps_done GoogleTest "$stamp" lib/cmake/GTest/GTestConfig.cmake

gtest_src=/usr/src/googletest
if [ ! -f "$gtest_src/CMakeLists.txt" ]; then
  echo "build_gtest.sh: $gtest_src is missing (apt-get install libgtest-dev libgmock-dev)" >&2
  exit 1
fi
version="$(dpkg-query -W -f='${Version}' libgtest-dev)"
echo "build_gtest.sh: building GoogleTest $version for $arch-w64-mingw32"

windows_deps_build "$gtest_src" gtest "$stamp" "googletest $version" \
  -DBUILD_GMOCK=ON \
  -DINSTALL_GTEST=ON
echo "build_gtest.sh: installed GoogleTest ($version, static) into $prefix"

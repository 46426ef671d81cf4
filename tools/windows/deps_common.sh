# shellcheck shell=bash
# Sourced by the scripts that prepare the Windows libraries in build/windows-deps/<arch>/prefix
# (build_curl.sh, build_gtest.sh, stage_headers.sh): the architecture argument, the paths, the
# "already built" check and the cross build with our toolchain file.

# windows_deps_setup SCRIPT [ARCH]: checks ARCH (x86_64, the default, or i686) and sets `root`,
# `arch`, `deps` and `prefix`.
windows_deps_setup() {
  script="$1"
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  arch="${2:-x86_64}"
  case "$arch" in
    x86_64 | i686) ;;
    *) echo "$script: unknown architecture '$arch' (x86_64 or i686)" >&2; exit 2 ;;
  esac
  deps="$root/build/windows-deps"
  prefix="$deps/$arch/prefix"
}

# windows_deps_done WHAT STAMP CONFIG: ends the script when both the stamp and the library's
# CMake package file are there, so a second run does nothing.
windows_deps_done() {
  local what="$1" stamp="$2" config="$3"
  if [ -f "$stamp" ] && [ -f "$prefix/$config" ]; then
    echo "$script: $what for $arch is already built ($(cat "$stamp")), nothing to do"
    exit 0
  fi
}

# windows_deps_build SOURCE_DIR NAME STAMP STAMP_TEXT [CMAKE_ARGS...]: configures SOURCE_DIR
# with the mingw-w64 toolchain file for `arch` in a scratch build directory, builds it,
# installs it into `prefix`, writes the stamp and removes the scratch directory.
windows_deps_build() {
  local source_dir="$1" name="$2" stamp="$3" stamp_text="$4"
  shift 4
  local build="$deps/$arch/$name-build"
  rm -rf "$build"
  cmake -S "$source_dir" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DQUARN_WINDOWS_DEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  cmake --build "$build" -j "${QUARN_WINDOWS_JOBS:-2}"
  cmake --install "$build"

  mkdir -p "$(dirname "$stamp")"
  echo "$stamp_text" >"$stamp"
  rm -rf "$build"
}

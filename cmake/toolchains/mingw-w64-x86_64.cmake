# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix).
# Test programs run under Wine (Debian: wine, wine64): ctest, try_run and GoogleTest's test
# discovery start them through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUARN_MINGW_TRIPLE x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")

# Debian installs the 64-bit loader outside PATH; /usr/bin/wine is a wrapper that prefers the
# 32-bit one. A missing Wine leaves the emulator empty: the build works, running tests does not.
find_program(QUARN_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib/wine-stable/bin
             /opt/wine-stable/bin NO_CMAKE_FIND_ROOT_PATH)

# One Wine prefix per source tree, created on first use, keeps the tests away from ~/.wine.
if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
  set(_quarn_default_wineprefix "$ENV{WINEPREFIX}")
else()
  set(_quarn_default_wineprefix "${_quarn_source_root}/build/wine-prefix/x86_64")
endif()
set(QUARN_WINEPREFIX "${_quarn_default_wineprefix}" CACHE PATH "Wine prefix for running tests")

if(QUARN_WINE64)
  # WINEDLLOVERRIDES keeps Wine from offering to install Mono and Gecko when it makes the prefix;
  # WINEDEBUG=-all keeps its diagnostics out of the test output.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env "WINEPREFIX=${QUARN_WINEPREFIX}" "WINEDEBUG=-all"
      "WINEDLLOVERRIDES=mscoree,mshtml=" "${QUARN_WINE64}")
endif()

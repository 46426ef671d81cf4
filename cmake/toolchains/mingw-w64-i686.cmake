# Cross build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686-posix).
# Build only: there is no emulator, since the 64-bit Wine cannot load 32-bit programs and the
# build machine may not run 32-bit code at all. Test programs are built, and GoogleTest's test
# discovery is put off to test time so that building them does not try to run them.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUARN_MINGW_TRIPLE i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")

set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

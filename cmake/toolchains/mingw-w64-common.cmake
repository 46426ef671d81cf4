# Shared part of the mingw-w64 toolchain files. The including file sets QUARN_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. Compilers are Debian's "-posix" flavour of mingw-w64: its thread
# model is winpthreads, which std::thread, std::mutex and std::condition_variable need.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARN_MINGW_TRIPLE}-windres)

# Third-party libraries built for Windows by tools/windows/build_*.sh are installed here.
get_filename_component(_quarn_source_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(QUARN_WINDOWS_DEPS_PREFIX
    "${_quarn_source_root}/build/windows-deps/${CMAKE_SYSTEM_PROCESSOR}/prefix"
    CACHE PATH "Prefix of the libraries built for Windows (libcurl, GoogleTest)")

# Libraries, headers and CMake packages come only from the mingw-w64 sysroot and the prefix
# above, never from the Linux host; programs (code generators, the emulator) come from the host.
set(CMAKE_FIND_ROOT_PATH "/usr/${QUARN_MINGW_TRIPLE}" "${QUARN_WINDOWS_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads are linked in statically, so every executable and DLL
# of the build runs on a bare Windows (and under Wine) without the mingw-w64 runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Our own code is compiled with a strict set of warnings; third-party headers come in as
# SYSTEM. They are errors only where QUARN_WARNINGS_AS_ERRORS is on (our presets and CI), so
# that a newer or older compiler than ours never stops someone building a release.
function(quarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor)
  if(QUARN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Collects the sources of the current directory, or of the folders DIRS names (relative to
# it): shared files, then the files of this platform (*_posix.cc here, *_win.cc on Windows).
# Tests, benchmarks and fuzzers stay out.
function(quarn_platform_sources out_var)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(_sources)
  foreach(_dir IN LISTS ARG_DIRS)
    file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cc")
    list(FILTER _all EXCLUDE REGEX "_(unittest|benchmark|fuzzer|posix|win)\\.cc$")
    if(WIN32)
      file(GLOB _platform CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*_win.cc")
    else()
      file(GLOB _platform CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*_posix.cc")
    endif()
    list(APPEND _sources ${_all} ${_platform})
  endforeach()
  set(${out_var} ${_sources} PARENT_SCOPE)
endfunction()

# One GoogleTest executable per component, made of the *_unittest.cc files of the current
# directory or of the folders DIRS names.
function(quarn_unittests name)
  cmake_parse_arguments(ARG "" "" "LIBS;DIRS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(_tests)
  foreach(_dir IN LISTS ARG_DIRS)
    file(GLOB _found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*_unittest.cc")
    list(APPEND _tests ${_found})
  endforeach()
  # Tests of a platform file are named after it (foo_posix_unittest.cc) and built only there.
  if(WIN32)
    list(FILTER _tests EXCLUDE REGEX "_posix_unittest\\.cc$")
  else()
    list(FILTER _tests EXCLUDE REGEX "_win_unittest\\.cc$")
  endif()
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  quarn_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Every start of a Windows program under Wine costs seconds: one test per program, which
    # runs all its cases (the emulator wraps the command). Its time-out is the one that
    # tools/windows/test.sh gives ctest.
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

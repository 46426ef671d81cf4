# QUARN_BUILD_FUZZERS: libFuzzer targets, one per *_fuzzer.cc, built with Clang (the "fuzz"
# preset adds AddressSanitizer and UndefinedBehaviorSanitizer). All objects of the tree get
# libFuzzer's coverage instrumentation; each fuzzer is one ctest that runs it for
# QUARN_FUZZ_SECONDS, starting from its seed corpus in <dir>/fuzz_corpus/<fuzzer>/ in the
# source tree and keeping what it finds in the build tree (the source tree is only read).
option(QUARN_BUILD_FUZZERS "Build the libFuzzer targets (Clang only); ctest runs each" OFF)
set(QUARN_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzzer runs under ctest")

if(QUARN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUARN_BUILD_FUZZERS needs Clang (cmake --preset fuzz)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  enable_testing()
  # Every fuzzer and only what they need: the fuzz build preset builds this target.
  add_custom_target(fuzzers)
endif()

# The fuzzers of the current directory, or of the folders DIRS names, linked with LIBS. Each
# finds its seed corpus beside it, in fuzz_corpus/<fuzzer>/.
function(quarn_fuzzers)
  cmake_parse_arguments(ARG "" "" "LIBS;DIRS" ${ARGN})
  if(NOT QUARN_BUILD_FUZZERS)
    return()
  endif()
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(_sources)
  foreach(_dir IN LISTS ARG_DIRS)
    file(GLOB _in_dir CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*_fuzzer.cc")
    list(APPEND _sources ${_in_dir})
  endforeach()
  foreach(_source IN LISTS _sources)
    get_filename_component(_name "${_source}" NAME_WE)
    get_filename_component(_source_dir "${_source}" DIRECTORY)
    add_executable(${_name} ${_source})
    quarn_warnings(${_name})
    target_link_libraries(${_name} PRIVATE ${ARG_LIBS})
    target_link_options(${_name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${_name})
    set(_found "${CMAKE_CURRENT_BINARY_DIR}/${_name}_corpus")
    file(MAKE_DIRECTORY "${_found}")
    add_test(NAME ${_name}
             COMMAND ${_name} -max_total_time=${QUARN_FUZZ_SECONDS} -timeout=10
                     -rss_limit_mb=2048 -print_final_stats=1
                     -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${_name}-
                     "${_found}" "${_source_dir}/fuzz_corpus/${_name}")
    math(EXPR _limit "${QUARN_FUZZ_SECONDS} * 3 + 60")
    set_tests_properties(${_name} PROPERTIES TIMEOUT ${_limit} LABELS fuzz)
  endforeach()
endfunction()

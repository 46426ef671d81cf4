# QUARN_SANITIZE selects one sanitizer build for the whole tree:
#   "address" (AddressSanitizer with UndefinedBehaviorSanitizer) or "thread".
set(QUARN_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE QUARN_SANITIZE PROPERTY STRINGS "" address thread)

if(QUARN_SANITIZE STREQUAL "address")
  set(_quarn_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                       -fno-omit-frame-pointer)
elseif(QUARN_SANITIZE STREQUAL "thread")
  set(_quarn_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT QUARN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUARN_SANITIZE must be empty, address or thread")
endif()

if(_quarn_san_flags)
  # Prove that the toolchain can build and run a sanitized program before relying on it.
  include(CheckCXXSourceRuns)
  set(CMAKE_REQUIRED_FLAGS "${_quarn_san_flags}")
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${_quarn_san_flags}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_quarn_san_flags})
  check_cxx_source_runs("int main() { return 0; }" QUARN_SANITIZER_WORKS_${QUARN_SANITIZE})
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT QUARN_SANITIZER_WORKS_${QUARN_SANITIZE})
    message(FATAL_ERROR "The ${QUARN_SANITIZE} sanitizer does not work with this toolchain")
  endif()
  add_compile_options(${_quarn_san_flags})
  add_link_options(${_quarn_san_flags})
endif()

# Checks what one binary exports, from its dynamic symbol table (ELF) or its export table (PE):
#
#   cmake -DBINARY=<file> -DFORMAT=elf -DTOOL=<nm> ... -P CheckExports.cmake
#   cmake -DBINARY=<file> -DFORMAT=pe -DTOOL=<objdump> -DDEMANGLER=<c++filt> ...
#         -P CheckExports.cmake
#
#   REQUIRED  names that must be exported, separated by ",", without parameter lists: a name
#             stands for every overload of it ("HttpInit::InitHttp"), or for a C symbol
#             ("GetHandleVerifier").
#   PUBLIC_HEADERS  a directory of public headers: then nothing of ours may be exported
#             beyond the REQUIRED names and what those headers mark HTTPCLIENT_EXPORT (the
#             members of such classes, such functions).
#
# The tools are the host's (nm; the cross objdump and c++filt for PE), so the check runs on the
# build machine; a `cmake -P` test is never handed to the cross-compiling emulator.
#
# Names are compared demangled. With PUBLIC_HEADERS, the standard library's own names (std::,
# __gnu_cxx::) pass too: templates that our code instantiates, their type info and the static
# locals of their inline functions are vague linkage, which the compiler gives default
# visibility whatever ours is. Anything else fails the check, with the names that broke it.
cmake_minimum_required(VERSION 3.25)

foreach(_var BINARY FORMAT TOOL)
  if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
    message(FATAL_ERROR "CheckExports.cmake: -D${_var}= is missing")
  endif()
endforeach()
if(NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "CheckExports.cmake: ${BINARY} does not exist")
endif()
string(REPLACE "," ";" _required "${REQUIRED}")

# The classes and functions that the public headers export.
set(_classes)
set(_functions)
set(_exclusive FALSE)
if(DEFINED PUBLIC_HEADERS AND NOT PUBLIC_HEADERS STREQUAL "")
  set(_exclusive TRUE)
  file(GLOB _headers "${PUBLIC_HEADERS}/*.h")
  if(NOT _headers)
    message(FATAL_ERROR "CheckExports.cmake: no header in ${PUBLIC_HEADERS}")
  endif()
  foreach(_header IN LISTS _headers)
    file(STRINGS "${_header}" _declarations REGEX "HTTPCLIENT_EXPORT")
    foreach(_line IN LISTS _declarations)
      if(_line MATCHES "^[ \t]*#")
        continue()  # the macro's own definition
      elseif(_line MATCHES "(class|struct) HTTPCLIENT_EXPORT ([A-Za-z_][A-Za-z_0-9]*)")
        list(APPEND _classes "${CMAKE_MATCH_2}")
      elseif(_line MATCHES "HTTPCLIENT_EXPORT [^;{}()]*[ *&]([A-Za-z_][A-Za-z_0-9]*)\\(")
        list(APPEND _functions "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  message(STATUS "Exported by the public headers: ${_classes} ${_functions}")
endif()

# One demangled name per list item. The names hold no ";" (CMake's list separator): C++
# declarations use none.
if(FORMAT STREQUAL "elf")
  execute_process(COMMAND "${TOOL}" -D --defined-only --demangle "${BINARY}"
                  OUTPUT_VARIABLE _table RESULT_VARIABLE _status ERROR_VARIABLE _error)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "CheckExports.cmake: ${TOOL} failed on ${BINARY}: ${_error}")
  endif()
  string(REGEX REPLACE "\n$" "" _table "${_table}")
  string(REPLACE "\n" ";" _lines "${_table}")
  set(_names)
  foreach(_line IN LISTS _lines)
    # "<value> <type> <name>"; the name may hold blanks.
    if(_line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
      list(APPEND _names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
elseif(FORMAT STREQUAL "pe")
  if(NOT DEFINED DEMANGLER OR DEMANGLER STREQUAL "")
    message(FATAL_ERROR "CheckExports.cmake: -DDEMANGLER= is missing for a PE file")
  endif()
  execute_process(COMMAND "${TOOL}" -p "${BINARY}"
                  OUTPUT_VARIABLE _table RESULT_VARIABLE _status ERROR_VARIABLE _error)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "CheckExports.cmake: ${TOOL} failed on ${BINARY}: ${_error}")
  endif()
  # The names follow "[Ordinal/Name Pointer] Table" as "\t[   n] name", up to an empty line.
  string(FIND "${_table}" "[Ordinal/Name Pointer] Table" _start)
  set(_mangled)
  if(_start GREATER_EQUAL 0)
    string(SUBSTRING "${_table}" ${_start} -1 _table)
    string(REPLACE "\n" ";" _lines "${_table}")
    list(POP_FRONT _lines)
    foreach(_line IN LISTS _lines)
      if(NOT _line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
        break()
      endif()
      list(APPEND _mangled "${CMAKE_MATCH_1}")
    endforeach()
  endif()
  set(_names)
  if(_mangled)
    # One name per line in, one per line out, in the same order.
    execute_process(COMMAND "${DEMANGLER}" ${_mangled}
                    OUTPUT_VARIABLE _demangled RESULT_VARIABLE _status ERROR_VARIABLE _error)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "CheckExports.cmake: ${DEMANGLER} failed: ${_error}")
    endif()
    string(REGEX REPLACE "\n$" "" _demangled "${_demangled}")
    string(REPLACE "\n" ";" _names "${_demangled}")
  endif()
else()
  message(FATAL_ERROR "CheckExports.cmake: FORMAT must be elf or pe, not ${FORMAT}")
endif()

list(LENGTH _names _count)
message(STATUS "${BINARY}: ${_count} exported names")
if(_count EQUAL 0)
  message(FATAL_ERROR "CheckExports.cmake: no exported name found in ${BINARY}")
endif()

# True in `out` when `name` is `wanted`, or one of its overloads.
function(_names_match name wanted out)
  set(${out} FALSE PARENT_SCOPE)
  if(name STREQUAL wanted)
    set(${out} TRUE PARENT_SCOPE)
  else()
    string(LENGTH "${wanted}(" _length)
    string(SUBSTRING "${name}" 0 ${_length} _head)
    if(_head STREQUAL "${wanted}(")
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(_missing)
foreach(_wanted IN LISTS _required)
  set(_found FALSE)
  foreach(_name IN LISTS _names)
    _names_match("${_name}" "${_wanted}" _found)
    if(_found)
      break()
    endif()
  endforeach()
  if(NOT _found)
    list(APPEND _missing "${_wanted}")
  endif()
endforeach()

set(_unexpected)
if(_exclusive)
  foreach(_name IN LISTS _names)
    # "typeinfo for X", "vtable for X", "guard variable for X" and the like are judged by X.
    set(_subject "${_name}")
    if(_subject MATCHES "^[a-zA-Z-]+( [a-zA-Z-]+)* (for|to) (.+)$")
      set(_subject "${CMAKE_MATCH_3}")
    endif()
    # A function template's instance is demangled with its return type first
    # ("void std::__detail::__to_chars_10_impl<unsigned int>(...)"): a built-in one is passed
    # over.
    if(_subject MATCHES "^((void|bool|char|wchar_t|int|unsigned|signed|long|short|float|double|const|[*&])+ )+(.+)$")
      set(_subject "${CMAKE_MATCH_3}")
    endif()
    set(_allowed FALSE)
    if(_subject MATCHES "^(std|__gnu_cxx)::")
      set(_allowed TRUE)
    endif()
    foreach(_class IN LISTS _classes)
      if(_subject MATCHES "^${_class}::" OR _subject STREQUAL _class)
        set(_allowed TRUE)
      endif()
    endforeach()
    foreach(_wanted IN LISTS _required _functions)
      _names_match("${_name}" "${_wanted}" _match)
      if(_match)
        set(_allowed TRUE)
      endif()
    endforeach()
    if(NOT _allowed)
      list(APPEND _unexpected "${_name}")
    endif()
  endforeach()
endif()

if(_missing OR _unexpected)
  set(_report "")
  foreach(_name IN LISTS _missing)
    string(APPEND _report "\n  not exported: ${_name}")
  endforeach()
  foreach(_name IN LISTS _unexpected)
    string(APPEND _report "\n  exported but not ours to export: ${_name}")
  endforeach()
  message(FATAL_ERROR "CheckExports.cmake: ${BINARY}:${_report}")
endif()
message(STATUS "${BINARY}: exports as expected")

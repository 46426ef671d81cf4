# The public keys compiled into the updater. Each list is "ID=HEX;ID=HEX": ID names the key in
# a signature (1 to 32 of A-Z a-z 0-9 . _ -); HEX is the DER SubjectPublicKeyInfo of an ECDSA
# P-256 public key in hex, as `quarn_release_tool keygen` or `public-key` prints it. Several
# keys let a signer move to a new key while builds with the old one still run.
#
#   UPDATE_SERVICE_PUBLIC_KEYS  the update service's keys: its answers must be signed (fresh,
#                               meant for this query). Empty: answers are taken unsigned.
#   RELEASE_PUBLIC_KEYS         the release keys, kept offline by the release team: an offered
#                               package must carry a release signature. Empty: packages are
#                               taken on the answer's word.
#
# A Release build without either list is refused unless QUARN_ALLOW_UNSIGNED_UPDATES says it
# is meant: such a build runs whatever its update service names.
set(UPDATE_SERVICE_PUBLIC_KEYS "" CACHE STRING
    "Update service public keys compiled into quarn_updater (ID=HEX;...); empty: unsigned")
set(RELEASE_PUBLIC_KEYS "" CACHE STRING
    "Release public keys compiled into quarn_updater (ID=HEX;...); empty: unsigned packages")
option(QUARN_ALLOW_UNSIGNED_UPDATES
       "Allow a Release build of the updater without UPDATE_SERVICE_PUBLIC_KEYS or RELEASE_PUBLIC_KEYS"
       OFF)

# Refuses a malformed key list in the variable `list_name`; sets `${list_name}_HEX` to its keys'
# hex (lower case) for the checks across lists.
function(quarn_check_public_keys list_name)
  set(_ids "")
  set(_hexes "")
  foreach(_key IN LISTS ${list_name})
    string(TOLOWER "${_key}" _key_lower)
    if(NOT _key_lower MATCHES
       "^([a-z0-9._-]+)=(3059301306072a8648ce3d020106082a8648ce3d03010703420004[0-9a-f]+)$")
      message(FATAL_ERROR "${list_name}: \"${_key}\" is not ID=HEX with HEX the DER "
                          "SubjectPublicKeyInfo of a P-256 public key")
    endif()
    set(_hex "${CMAKE_MATCH_2}")
    string(REGEX MATCH "^[^=]+" _id "${_key}")
    string(LENGTH "${_id}" _id_length)
    string(LENGTH "${_hex}" _hex_length)
    if(_id_length GREATER 32 OR NOT _hex_length EQUAL 182)
      message(FATAL_ERROR "${list_name}: \"${_key}\" has a key id longer than 32 characters or "
                          "a key that is not 91 bytes")
    endif()
    if(_id IN_LIST _ids)
      message(FATAL_ERROR "${list_name}: the key id ${_id} is listed twice")
    endif()
    list(APPEND _ids "${_id}")
    list(APPEND _hexes "${_hex}")
  endforeach()
  set(${list_name}_HEX "${_hexes}" PARENT_SCOPE)
endfunction()

quarn_check_public_keys(UPDATE_SERVICE_PUBLIC_KEYS)
quarn_check_public_keys(RELEASE_PUBLIC_KEYS)
# A release key that the service also holds would sign nothing the service could not.
foreach(_quarn_hex IN LISTS RELEASE_PUBLIC_KEYS_HEX)
  if(_quarn_hex IN_LIST UPDATE_SERVICE_PUBLIC_KEYS_HEX)
    message(FATAL_ERROR "RELEASE_PUBLIC_KEYS: a release key is also listed in "
                        "UPDATE_SERVICE_PUBLIC_KEYS; the release key must be one the update "
                        "service never holds")
  endif()
endforeach()

if(CMAKE_BUILD_TYPE STREQUAL "Release" AND UPDATE_SERVICE_PUBLIC_KEYS STREQUAL ""
   AND RELEASE_PUBLIC_KEYS STREQUAL "" AND NOT QUARN_ALLOW_UNSIGNED_UPDATES)
  message(FATAL_ERROR
    "A Release build of quarn_updater needs keys: without them it installs whatever its update "
    "service (or whoever answers in its place) names.\n"
    "Make the keys with `quarn_release_tool keygen FILE` (README: \"Keys and releases\") and "
    "configure with\n"
    "  -DUPDATE_SERVICE_PUBLIC_KEYS=\"ID=HEX\" -DRELEASE_PUBLIC_KEYS=\"ID=HEX\"\n"
    "or, for a build that is meant to take unsigned updates (a test or in-house build), with\n"
    "  -DQUARN_ALLOW_UNSIGNED_UPDATES=ON")
endif()

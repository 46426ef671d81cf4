# UPDATE_SERVICE_PUBLIC_KEYS: the update service's public keys compiled into the updater, a
# list "ID=HEX;ID=HEX". ID names the key in the answers' signature header (1 to 32 of A-Z a-z
# 0-9 . _ -); HEX is the DER SubjectPublicKeyInfo of an ECDSA P-256 public key in hex, e.g.
#   openssl pkey -in service.pem -pubout -outform DER | od -An -v -tx1 | tr -d ' \n'
# Several keys let the service move to a new key while builds with the old one still run.
# Empty (the default): update answers are taken unsigned.
set(UPDATE_SERVICE_PUBLIC_KEYS "" CACHE STRING
    "Update service public keys compiled into quarn_updater (ID=HEX;...); empty: unsigned")

set(_quarn_key_ids "")
foreach(_quarn_key IN LISTS UPDATE_SERVICE_PUBLIC_KEYS)
  string(TOLOWER "${_quarn_key}" _quarn_key_lower)
  if(NOT _quarn_key_lower MATCHES
     "^([a-z0-9._-]+)=3059301306072a8648ce3d020106082a8648ce3d03010703420004[0-9a-f]+$")
    message(FATAL_ERROR "UPDATE_SERVICE_PUBLIC_KEYS: \"${_quarn_key}\" is not ID=HEX with HEX "
                        "the DER SubjectPublicKeyInfo of a P-256 public key")
  endif()
  string(REGEX MATCH "^[^=]+" _quarn_key_id "${_quarn_key}")
  string(LENGTH "${_quarn_key_id}" _quarn_id_length)
  string(LENGTH "${_quarn_key}" _quarn_key_length)
  math(EXPR _quarn_hex_length "${_quarn_key_length} - ${_quarn_id_length} - 1")
  if(_quarn_id_length GREATER 32 OR NOT _quarn_hex_length EQUAL 182)
    message(FATAL_ERROR "UPDATE_SERVICE_PUBLIC_KEYS: \"${_quarn_key}\" has a key id longer than "
                        "32 characters or a key that is not 91 bytes")
  endif()
  if(_quarn_key_id IN_LIST _quarn_key_ids)
    message(FATAL_ERROR "UPDATE_SERVICE_PUBLIC_KEYS: the key id ${_quarn_key_id} is listed twice")
  endif()
  list(APPEND _quarn_key_ids "${_quarn_key_id}")
endforeach()

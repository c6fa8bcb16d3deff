# The update feed's address and the public keys the updater trusts.
# VELOTRAND_UPDATE_KEYS names one or two PEM public key files (a ;-list; two while a
# key is being replaced). Without it the build trusts the development key that
# scripts/dist signs with when no release key is given: build/update-dev-key.pem,
# made here on first use.
set(VELOTRAND_UPDATE_KEYS "$ENV{VELOTRAND_UPDATE_KEYS}" CACHE STRING
    "PEM public key files whose signatures the updater trusts (;-separated); empty: the development key")
set(VELOTRAND_UPDATE_FEED "https://descargas.velotrand.com/agente/${VELOTRAND_PLATFORM_NAME}/estable.json" CACHE STRING
    "Address of the signed update feed")

find_program(OPENSSL_PROGRAM openssl REQUIRED)

function(velotrand_dev_update_key out)
  set(key "${PROJECT_SOURCE_DIR}/build/update-dev-key.pem")
  file(MAKE_DIRECTORY "${PROJECT_SOURCE_DIR}/build")
  file(LOCK "${PROJECT_SOURCE_DIR}/build/update-dev-key.lock")
  if(NOT EXISTS "${key}")
    execute_process(COMMAND "${OPENSSL_PROGRAM}" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
                            -out "${key}.new" RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "openssl could not make the development update key")
    endif()
    file(RENAME "${key}.new" "${key}")
  endif()
  execute_process(COMMAND "${OPENSSL_PROGRAM}" pkey -in "${key}" -pubout -out "${PROJECT_SOURCE_DIR}/build/update-dev-key.pub.pem"
                  RESULT_VARIABLE done OUTPUT_QUIET ERROR_QUIET)
  file(LOCK "${PROJECT_SOURCE_DIR}/build/update-dev-key.lock" RELEASE)
  if(NOT done EQUAL 0)
    message(FATAL_ERROR "openssl could not read ${key}")
  endif()
  set(${out} "${PROJECT_SOURCE_DIR}/build/update-dev-key.pub.pem" PARENT_SCOPE)
endfunction()

# The hex of the uncompressed point of the P-256 public key in `pem`.
function(velotrand_key_point pem out)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
  set(der "${CMAKE_BINARY_DIR}/generated/update-key.der")
  execute_process(COMMAND "${OPENSSL_PROGRAM}" pkey -pubin -in "${pem}" -outform DER -out "${der}"
                  RESULT_VARIABLE read OUTPUT_QUIET ERROR_QUIET)
  if(NOT read EQUAL 0)
    message(FATAL_ERROR "${pem} is not a PEM public key")
  endif()
  file(READ "${der}" hex HEX)
  file(REMOVE "${der}")
  # SubjectPublicKeyInfo of a P-256 key: 26 bytes of algorithm, then 04 X Y.
  string(SUBSTRING "${hex}" 0 52 head)
  if(NOT head STREQUAL "3059301306072a8648ce3d020106082a8648ce3d030107034200")
    message(FATAL_ERROR "${pem} is not an ECDSA P-256 public key")
  endif()
  string(SUBSTRING "${hex}" 52 130 point)
  set(${out} "${point}" PARENT_SCOPE)
endfunction()

if(VELOTRAND_UPDATE_KEYS)
  set(key_files ${VELOTRAND_UPDATE_KEYS})
else()
  velotrand_dev_update_key(dev_public)
  set(key_files "${dev_public}")
endif()
set(points "")
foreach(file IN LISTS key_files)
  velotrand_key_point("${file}" point)
  list(APPEND points "${point}")
endforeach()
string(REPLACE ";" "," VELOTRAND_TRUSTED_KEYS_HEX "${points}")

# The public key table a build trusts, and whether it holds development keys.
# A table with a development key makes a development build: Enlist32.exe's
# version resource says so, kpxsign keeps its --dev-slot, and a release
# configuration stops here. Included by both builds.
set(ENLIST32_KEY_TABLE "" CACHE FILEPATH
    "Public key table (.inc) for a release build; empty: the development keys")
option(ENLIST32_RELEASE "Refuse a key table that holds any development key" OFF)
include(${CMAKE_CURRENT_LIST_DIR}/key_table.cmake)
set(ENLIST32_DEVELOPMENT_TABLE ${CMAKE_SOURCE_DIR}/signature/dsa/dev_public_keys.inc)
set(ENLIST32_DEVELOPMENT_KEYS ON)
if(ENLIST32_KEY_TABLE AND EXISTS "${ENLIST32_KEY_TABLE}")
  enlist32_development_slots("${ENLIST32_KEY_TABLE}" "${ENLIST32_DEVELOPMENT_TABLE}" development_slots)
  if(NOT development_slots)
    set(ENLIST32_DEVELOPMENT_KEYS OFF)
  endif()
endif()
if(ENLIST32_RELEASE AND ENLIST32_DEVELOPMENT_KEYS)
  message(FATAL_ERROR "ENLIST32_RELEASE: the key table holds development keys; name a release table "
                      "with -DENLIST32_KEY_TABLE=/abs/path/table.inc")
endif()


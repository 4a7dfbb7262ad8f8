# Which public keys of a key table are development keys (their private halves
# are in this repository). Used by the build, which marks a development build
# in its version resource and refuses to make a release with such a table, and
# as a script by scripts/release.sh:
#   cmake -DKEY_TABLE=/abs/table.inc -DDEVELOPMENT_TABLE=/abs/dev_public_keys.inc -P cmake/key_table.cmake

# The y values (public values) of a table, one normalised hex string per slot,
# in slot order.
function(enlist32_public_values table out)
  file(READ "${table}" text)
  set(values "")
  foreach(slot RANGE 1 10)
    string(REGEX MATCH "kSlot${slot}Y\\[\\][^{]*[{]([^}]*)[}]" match "${text}")
    string(REGEX REPLACE "(0[xX]|[ \t\r\n,])" "" hex "${CMAKE_MATCH_1}")
    string(TOUPPER "${hex}" hex)
    list(APPEND values "${hex}")
  endforeach()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

# Slots of `table` whose key is any development key (in whatever slot).
function(enlist32_development_slots table development out)
  enlist32_public_values("${table}" values)
  enlist32_public_values("${development}" developmentValues)
  set(slots "")
  set(slot 0)
  foreach(value IN LISTS values)
    math(EXPR slot "${slot} + 1")
    if(value STREQUAL "")
      continue()
    endif()
    list(FIND developmentValues "${value}" found)
    if(NOT found EQUAL -1)
      list(APPEND slots ${slot})
    endif()
  endforeach()
  set(${out} "${slots}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND KEY_TABLE)
  if(NOT EXISTS "${KEY_TABLE}")
    message(FATAL_ERROR "no such key table: ${KEY_TABLE}")
  endif()
  enlist32_development_slots("${KEY_TABLE}" "${DEVELOPMENT_TABLE}" slots)
  if(slots)
    string(REPLACE ";" ", " slots "${slots}")
    message(FATAL_ERROR "${KEY_TABLE} holds development public keys (slots ${slots}): not for release")
  endif()
endif()

# add_unit_test(name [SERIAL] SOURCES ... LIBS ...): one GoogleTest program and
# one CTest entry, in both builds: the cross build runs it under Wine in the
# build tree's prefix. SERIAL: it runs alone (it changes machine-wide state).
# The fuzz build has no GoogleTest and makes none.
enable_testing()

function(add_unit_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  if(ENLIST32_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main project_options)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "ENLIST32_BIN_DIR=${CMAKE_BINARY_DIR};ENLIST32_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

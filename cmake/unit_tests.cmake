# add_unit_test(name [SERIAL] SOURCES ... LIBS ... [WIN_LIBS ...]): one
# GoogleTest program and one CTest entry, in both builds: the cross build runs
# it under Wine in the build tree's prefix. SOURCES are picked by
# platform_sources() (the _win tests in the cross build, the _posix ones on the
# host); WIN_LIBS are linked in the cross build only. SERIAL: it runs alone (it
# changes machine-wide state).
# The fuzz build has no GoogleTest and makes none.
enable_testing()

function(add_unit_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;WIN_LIBS" ${ARGN})
  if(ENLIST32_FUZZ)
    return()
  endif()
  platform_sources(sources ${T_SOURCES})
  if(NOT sources)
    return()  # every test of the subject is one build's, and not this one's
  endif()
  if(WIN32)
    list(APPEND T_LIBS ${T_WIN_LIBS})
    set(command ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:${name}>)
  else()
    set(command ${name})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main project_options)
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "ENLIST32_BIN_DIR=${CMAKE_BINARY_DIR};ENLIST32_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

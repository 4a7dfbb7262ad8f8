# platform_sources(<var> [WINDOWS_ONLY|HOST_ONLY] <file>...): of the files
# given (all of a target's sources, whatever the build), the ones this build
# compiles, picked by name alone:
#   name_win.cpp, name_win_test.cpp, name_win.S ...      the cross build only
#   name_posix.cpp, name_posix_test.cpp ...              the build host only
#   name.rc, name.def (resources, a DLL's exports)       the cross build only
#   any other name                                       both builds
# A generator expression (another target's objects) is passed on as it is.
# WINDOWS_ONLY / HOST_ONLY: the target exists in one build only, so every file
# must carry that build's marker.
#
# The configure step stops on a file that breaks the rule: an unmarked file
# (or an unmarked header of its folder) that includes a system header of one
# platform, tests _WIN32 or includes a _win or _posix header. A portable file
# that must differ in one line is allowed by name in
# ENLIST32_PLATFORM_LINE_FILES, with the reason beside it.
set(ENLIST32_PLATFORM_LINE_FILES
  # The PKCS#11 structures are packed on Windows only, as the standard says.
  tools/pkcs11/pkcs11_types.h
  # The SSSE3 and AVX transforms enter the hand-scheduled i686 rounds in the
  # 32-bit Windows build.
  signature/digest/sha256_transform_pshufb.cpp
)
set(ENLIST32_PLATFORM_PATTERN
  "_WIN32|#include <(windows|winternl|unistd|dlfcn|fcntl|pthread|termios)\\.h>|#include <sys/|#include \"[^\"]*_(win|posix)\\.h\"")

function(_platform_marker file out)
  get_filename_component(stem "${file}" NAME_WE)
  if(stem MATCHES "_win(_test)?$" OR file MATCHES "\\.(rc|def)$")
    set(${out} win PARENT_SCOPE)
  elseif(stem MATCHES "_posix(_test)?$")
    set(${out} posix PARENT_SCOPE)
  else()
    set(${out} portable PARENT_SCOPE)
  endif()
endfunction()

# Fails the configure step when a portable file holds one platform's code.
function(_check_portable_file path)
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
  if(relative IN_LIST ENLIST32_PLATFORM_LINE_FILES)
    return()
  endif()
  file(STRINGS "${path}" hits REGEX "${ENLIST32_PLATFORM_PATTERN}")
  if(hits)
    list(GET hits 0 first)
    message(FATAL_ERROR "${relative} has no _win or _posix marker but holds one platform's code:\n  ${first}\n"
      "Move that code to a _win or _posix file, or (for one line) allow the file in cmake/platform_sources.cmake.")
  endif()
endfunction()

# The unmarked headers of the current folder, checked once per folder.
function(_check_folder_headers)
  get_property(checked GLOBAL PROPERTY ENLIST32_CHECKED_FOLDERS)
  if(CMAKE_CURRENT_SOURCE_DIR IN_LIST checked)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY ENLIST32_CHECKED_FOLDERS "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB headers "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(header ${headers})
    _platform_marker("${header}" marker)
    if(marker STREQUAL "portable")
      _check_portable_file("${header}")
    endif()
  endforeach()
endfunction()

function(platform_sources out)
  cmake_parse_arguments(P "WINDOWS_ONLY;HOST_ONLY" "" "" ${ARGN})
  _check_folder_headers()
  set(kept)
  foreach(file ${P_UNPARSED_ARGUMENTS})
    if(file MATCHES "^\\$<")
      list(APPEND kept "${file}")
      continue()
    endif()
    get_filename_component(path "${file}" ABSOLUTE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "platform_sources: no such file: ${path}")
    endif()
    _platform_marker("${file}" marker)
    if(P_WINDOWS_ONLY AND NOT marker STREQUAL "win")
      message(FATAL_ERROR "${path}: built for Windows only, so its name must carry _win (cmake/platform_sources.cmake)")
    endif()
    if(P_HOST_ONLY AND NOT marker STREQUAL "posix")
      message(FATAL_ERROR "${path}: built on the host only, so its name must carry _posix (cmake/platform_sources.cmake)")
    endif()
    if(marker STREQUAL "portable")
      _check_portable_file("${path}")
      list(APPEND kept "${file}")
    elseif((marker STREQUAL "win" AND WIN32) OR (marker STREQUAL "posix" AND NOT WIN32))
      list(APPEND kept "${file}")
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# add_library / add_executable / target_sources with the files picked as
# above. add_platform_executable takes WIN32 (a Windows GUI-subsystem
# program) as add_executable does.
function(add_platform_library name kind)
  platform_sources(files ${ARGN})
  add_library(${name} ${kind} ${files})
endfunction()
function(add_platform_executable name)
  cmake_parse_arguments(E "WIN32" "" "" ${ARGN})
  platform_sources(files ${E_UNPARSED_ARGUMENTS})
  if(E_WIN32)
    add_executable(${name} WIN32 ${files})
  else()
    add_executable(${name} ${files})
  endif()
endfunction()
function(target_platform_sources name)
  platform_sources(files ${ARGN})
  if(files)
    target_sources(${name} PRIVATE ${files})
  endif()
endfunction()

# The build on the build host itself (Linux, the host's g++ or clang): the
# portable core of the signature code and the signing tool, with its unit
# tests, built from the same source files as the Windows program. Folders
# pick their portable files with if(WIN32); Windows-only files carry a _win
# suffix or live in folders the host build never enters.
#
#   ENLIST32_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer
#   ENLIST32_FUZZ=ON      clang with libFuzzer: the fuzz targets only
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

option(ENLIST32_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ENLIST32_FUZZ "Build the libFuzzer targets (clang)" OFF)

find_path(CRYPTOPP_INCLUDE_DIR cryptopp/integer.h)
find_library(CRYPTOPP_LIBRARY NAMES cryptopp crypto++)
if(NOT CRYPTOPP_INCLUDE_DIR OR NOT CRYPTOPP_LIBRARY)
  message(FATAL_ERROR "Crypto++ not found: install libcrypto++-dev (scripts/setup-deps.sh)")
endif()
add_library(cryptopp INTERFACE)
target_include_directories(cryptopp SYSTEM INTERFACE ${CRYPTOPP_INCLUDE_DIR})
target_link_libraries(cryptopp INTERFACE ${CRYPTOPP_LIBRARY})

add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_include_directories(project_options INTERFACE ${CMAKE_SOURCE_DIR})

if(ENLIST32_SANITIZE OR ENLIST32_FUZZ)
  # Every finding stops the program, so a test or a fuzz run fails on it.
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 with the arithmetic checks (shift, signed overflow, division)
    # miscompiles (c ? kUpper : kLower)[b >> 4] into a read of the wrong
    # element; scripts/host-build.sh builds the sanitizer build with clang.
    message(WARNING "ENLIST32_SANITIZE: g++ 12 miscompiles some indexing under UBSan; use clang")
  endif()
  target_compile_options(project_options INTERFACE ${sanitizers})
  target_link_options(project_options INTERFACE ${sanitizers})
endif()
if(ENLIST32_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ENLIST32_FUZZ needs clang (CXX=clang++)")
  endif()
  # Coverage for the whole core; only the fuzz programs link libFuzzer's main.
  target_compile_options(project_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(NOT ENLIST32_FUZZ)
  find_package(GTest REQUIRED)
endif()
include(cmake/unit_tests.cmake)

if(NOT ENLIST32_FUZZ)
  add_subdirectory(tests/support)
endif()
add_subdirectory(cmnos)
add_subdirectory(signature)
add_subdirectory(tools)
add_subdirectory(fuzz)

set(ENLIST32_CROSS_BUILD_DIR "" CACHE PATH "The cross build whose programs the end-to-end checks run beside")
if(NOT ENLIST32_FUZZ)
  include(tests/e2e/host_checks.cmake)
endif()

# The build on the build host itself (Linux, the host's g++ or clang): the
# host's Crypto++ and GoogleTest, and the sanitizer and fuzzing flags.
#
#   ENLIST32_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer
#   ENLIST32_FUZZ=ON      clang with libFuzzer: the fuzz targets only
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
# Position-independent code throughout: the tests' PKCS#11 module, a shared
# object, links the development keys' static libraries.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_path(CRYPTOPP_INCLUDE_DIR cryptopp/integer.h)
find_library(CRYPTOPP_LIBRARY NAMES cryptopp crypto++)
if(NOT CRYPTOPP_INCLUDE_DIR OR NOT CRYPTOPP_LIBRARY)
  message(FATAL_ERROR "Crypto++ not found: install libcrypto++-dev (scripts/setup-deps.sh)")
endif()
add_library(cryptopp INTERFACE)
target_include_directories(cryptopp SYSTEM INTERFACE ${CRYPTOPP_INCLUDE_DIR})
target_link_libraries(cryptopp INTERFACE ${CRYPTOPP_LIBRARY})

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

# The cross build (mingw-w64 i686): the Windows programs, linked statically,
# with the third-party libraries cross-built by scripts/setup-deps.sh.
# Resources (the version resource) exist for the Windows program only.
enable_language(RC)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# scripts/setup-deps.sh builds into $ENLIST32_DEPS_DIR when it is set.
if(DEFINED ENV{ENLIST32_DEPS_DIR})
  set(enlist32_deps_default "$ENV{ENLIST32_DEPS_DIR}")
else()
  set(enlist32_deps_default /var/cache/enlist32-deps)
endif()
set(ENLIST32_DEPS_DIR "${enlist32_deps_default}" CACHE PATH "Cross-built third-party libraries")
include(cmake/reproducible.cmake)

# Third-party headers come from folders of their own so that the cross
# compiler never sees the host's system headers.
add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE ${ENLIST32_DEPS_DIR}/boost/include)
target_compile_definitions(boost_headers INTERFACE BOOST_ALL_NO_LIB BOOST_USE_WINDOWS_H)

# The folders' suffix names the way scripts/setup-deps.sh builds them; a new
# way gets a new suffix there and here, so that trees on the old one keep it.
add_library(cryptopp STATIC IMPORTED)
set_target_properties(cryptopp PROPERTIES
  IMPORTED_LOCATION ${ENLIST32_DEPS_DIR}/cryptopp-r2/lib/libcryptopp.a
  INTERFACE_INCLUDE_DIRECTORIES ${ENLIST32_DEPS_DIR}/cryptopp-r2/include
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ENLIST32_DEPS_DIR}/cryptopp-r2/include)

set(GTest_DIR ${ENLIST32_DEPS_DIR}/googletest-r2/lib/cmake/GTest)
find_package(GTest REQUIRED CONFIG)

# The Windows headers' settings, and a self-contained program.
target_compile_definitions(project_options INTERFACE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
  # Wide printf follows the Windows runtime: %s in a wide format is wide.
  __USE_MINGW_ANSI_STDIO=0)
target_link_options(project_options INTERFACE -static -static-libgcc -static-libstdc++)

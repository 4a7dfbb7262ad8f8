# Two builds of the same source give the same bytes, from any folder and at
# any time: folders are recorded under fixed names, the compiler may not read
# the clock, the link time stamp and the version resource's year come from one
# number, and archives are deterministic. scripts/release.sh sets that number
# (SOURCE_DATE_EPOCH, by default the last commit's time), and
# scripts/check-reproducible.sh compares two release builds.

include(${CMAKE_CURRENT_LIST_DIR}/deterministic_archives.cmake)

set(ENLIST32_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
    "Seconds since 1970 (UTC) that stand for the build's time: link time stamp, version resource; empty: the clock")
if(NOT ENLIST32_SOURCE_DATE_EPOCH MATCHES "^([0-9]+)?$")
  message(FATAL_ERROR "ENLIST32_SOURCE_DATE_EPOCH must be a whole number of seconds: ${ENLIST32_SOURCE_DATE_EPOCH}")
endif()

# -ffile-prefix-map covers the debug information (-fdebug-prefix-map, passed
# on to the assembler too) and __FILE__ (-fmacro-prefix-map). The last map
# given wins where folders nest, as a build tree inside the source tree does.
# The resource compiler takes none of this: it records no paths.
set(enlist32_path_maps
  -ffile-prefix-map=${ENLIST32_DEPS_DIR}=/enlist32/deps
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=/enlist32/src
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=/enlist32/build)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX,ASM>:${enlist32_path_maps};-Werror=date-time>")

if(ENLIST32_SOURCE_DATE_EPOCH)
  # The PE linker stamps SOURCE_DATE_EPOCH when it is set, else the clock.
  # Given to every link here, a rebuild of this tree stamps the same time
  # whatever its environment holds.
  foreach(lang C CXX)
    set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ENLIST32_SOURCE_DATE_EPOCH})
  endforeach()
  # string(TIMESTAMP) reads the same variable.
  set(ENV{SOURCE_DATE_EPOCH} ${ENLIST32_SOURCE_DATE_EPOCH})
endif()
string(TIMESTAMP ENLIST32_BUILD_YEAR "%Y" UTC)

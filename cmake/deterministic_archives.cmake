# Static libraries whose members carry no timestamps, owners or modes, and an
# index written the same way, whatever the archiver's own default is (Debian's
# is deterministic; others' are not). Included by the project and, as
# CMAKE_PROJECT_INCLUDE, by scripts/setup-deps.sh's cross-build of GoogleTest.
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

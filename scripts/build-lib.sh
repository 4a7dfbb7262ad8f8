# shellcheck shell=bash
# Sourced by every script that configures and builds a tree of this project
# (build.sh, host-build.sh, release.sh and the tests that make builds of their
# own): one way to configure, with Ninja, every time (quick on an existing
# tree, and so options changed since take effect), cmake's report dropped and
# its errors shown.
#
#   configure_tree KIND BUILD [cmake options...]
#       KIND: windows (the i686 cross toolchain) or host (the host's compilers)
#   build_tree BUILD [target...]               (no target: everything)
#   configure_and_build KIND BUILD [cmake options...]
#
# Each returns the status of the cmake run that failed, 0 when all went well.

build_lib_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

configure_tree() {
  local kind=$1 build=$2
  shift 2
  local toolchain=()
  case $kind in
    windows) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$build_lib_root/cmake/i686-w64-mingw32.cmake") ;;
    host) ;;
    *) echo "configure_tree: unknown kind '$kind'" >&2; return 2 ;;
  esac
  cmake -S "$build_lib_root" -B "$build" -G Ninja "${toolchain[@]}" "$@" >/dev/null
}

build_tree() {
  local build=$1
  shift
  if [ $# -eq 0 ]; then
    cmake --build "$build"
  else
    cmake --build "$build" --target "$@"
  fi
}

configure_and_build() {
  configure_tree "$@" && build_tree "$2"
}

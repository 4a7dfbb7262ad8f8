#!/usr/bin/env bash
# Configures (every time, so changed options take effect) and builds one of
# the build host's own builds, beside the cross build:
#   native  build-native/  the host's g++: kpxsign, the unit tests, the corpus replays
#   asan    build-asan/    the same with clang under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz    build-fuzz/    clang with libFuzzer: the fuzz targets
# Usage: scripts/host-build.sh native|asan|fuzz [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:?usage: host-build.sh native|asan|fuzz [build-dir]}"
build="${2:-$root/build-$kind}"
case "$kind" in
  native) options=(-DCMAKE_BUILD_TYPE=Release) ;;
  # clang: g++ 12's UBSan miscompiles some array indexing (cmake/host_build.cmake).
  asan)   options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENLIST32_SANITIZE=ON
                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  fuzz)   options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENLIST32_FUZZ=ON
                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "host-build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
bash "$root/scripts/setup-deps.sh"
# The end-to-end checks that compare with the Windows programs need the cross
# build's folder (ENLIST32_CROSS_BUILD_DIR; scripts/test.sh sets it).
[ -z "${ENLIST32_CROSS_BUILD_DIR:-}" ] || options+=(-DENLIST32_CROSS_BUILD_DIR="$ENLIST32_CROSS_BUILD_DIR")
source "$root/scripts/build-lib.sh"
configure_and_build host "$build" "${options[@]}"

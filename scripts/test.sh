#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Windows programs under
# Wine, then on the build host the portable core's tests, the fuzz corpora and
# the native kpxsign's end-to-end checks under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and, on a full run, every fuzz
# target for a short fixed budget (build-fuzz/).
# Usage: scripts/test.sh [ctest arguments...]   (they go to both ctest runs,
# e.g. -R dual_sign for every dual-signing check)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ENLIST32_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$build"
source "$root/scripts/wine-env.sh" "$build"
start_wine_session
(cd "$build" && ctest --output-on-failure -j2 "$@")

# The sanitizer build's tests include the end-to-end checks of the native
# kpxsign beside the Windows programs of $build (tests/e2e/host_checks.cmake).
ENLIST32_CROSS_BUILD_DIR="$build" bash "$root/scripts/host-build.sh" asan
(cd "$root/build-asan" && ctest --output-on-failure -j2 "$@")
if [ $# -eq 0 ]; then
  bash "$root/scripts/fuzz.sh" 15
fi

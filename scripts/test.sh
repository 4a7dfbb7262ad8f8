#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Windows programs under
# Wine, then on the build host the portable core's tests and the fuzz corpora
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and,
# on a full run, every fuzz target for a short fixed budget (build-fuzz/).
# Usage: scripts/test.sh [ctest arguments...]   (they go to both ctest runs)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ENLIST32_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$build"
source "$root/scripts/wine-env.sh" "$build"
ensure_wine_prefix
# One persistent server for the whole run; stopped however the run ends.
start_wine_server
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
(cd "$build" && ctest --output-on-failure -j2 "$@")

bash "$root/scripts/host-build.sh" asan
(cd "$root/build-asan" && ctest --output-on-failure -j2 "$@")
# The native kpxsign (the sanitizer build's) against kpxsign.exe under Wine.
bash "$root/tests/e2e/kpxsign_native_vs_windows.sh" "$root/build-asan/tools/kpxsign/kpxsign" "$build"
# dual-sign.sh with the native kpxsign and no Wine.
bash "$root/tests/e2e/dual_sign_test.sh" "$build" "$root/build-asan/tools/kpxsign/kpxsign"
# Both builds sign and verify a 1.5 GiB sparse image with bounded memory.
bash "$root/tests/e2e/kpxsign_large_file_test.sh" "$root/build-asan/tools/kpxsign/kpxsign" "$build"
if [ $# -eq 0 ]; then
  bash "$root/scripts/fuzz.sh" 15
fi

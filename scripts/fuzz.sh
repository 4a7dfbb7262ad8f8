#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/, clang + libFuzzer) and runs each for a
# time budget, starting from its seed corpus in fuzz/corpus/<target>/. Inputs
# that reach new code collect in build-fuzz/corpus/<target>/; an input that
# breaks a property or trips a sanitizer lands in build-fuzz/findings/.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]   (default 60 s, all)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="${ENLIST32_FUZZ_BUILD_DIR:-$root/build-fuzz}"
bash "$root/scripts/host-build.sh" fuzz "$build"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

failed=()
mkdir -p "$build/findings"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  log="$build/fuzz-$target.log"
  if "$build/fuzz/$target" "$build/corpus/$target" "$root/fuzz/corpus/$target" \
       -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$target-" >"$log" 2>&1; then
    # The last status line: executions, coverage (cov) and features (ft).
    summary=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 runs, /')
    printf '[fuzz] %-24s ok   %s\n' "$target" "$summary"
  else
    printf '[fuzz] %-24s FAILED (log: %s)\n' "$target" "$log"
    tail -n 30 "$log" >&2
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "[fuzz] failed: ${failed[*]}" >&2; exit 1; }

#!/usr/bin/env bash
# Runs shellcheck over every shell script of the project: each *.sh file and
# each file whose first line starts a shell, under scripts/, tests/,
# examples/ and .ci/. Sourced files are followed from the folder of the
# script that sources them. A check is disabled only in place, with its reason.
# Usage: scripts/shellcheck.sh   (exit status: shellcheck's)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t scripts < <(
  { find scripts tests examples .ci -type f -name '*.sh'
    find scripts tests examples .ci -type f ! -name '*.*' -exec grep -lE '^#!.*\b(ba)?sh\b' {} +
  } 2>/dev/null | sort -u)
shellcheck --external-sources --source-path=SCRIPTDIR "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts, clean"

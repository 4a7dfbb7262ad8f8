#!/usr/bin/env bash
# Writes the seed corpora again (fuzz/corpus/<target>/) with the native build's
# make_seeds. The output is deterministic: after a change to the block formats
# or the development keys, rerun it and commit what changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/host-build.sh" native
"$root/build-native/fuzz/make_seeds" "$root/fuzz/corpus"

#!/usr/bin/env bash
# A release build of kpxsign (a key table without development keys, the
# release guard on) holds no development private key: it offers no --dev-slot,
# its --version says nothing of development keys, and none of the private
# halves' bytes is anywhere in the program. Built on the build host, in a
# temporary folder.
# Usage: tests/e2e/kpxsign_release_test.sh
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/tests/support/e2e_checks.sh"

# The development table with every public value changed: no slot holds a
# development key any more, which is all the build looks at.
sed -E '/kSlot[0-9]+Y/,/};/ s/0x([0-9A-F])([0-9A-F]),/0x\2\1,/' "$root/signature/dsa/dev_public_keys.inc" >"$work/table.inc"
source "$root/scripts/build-lib.sh"
configure_tree host "$work/build" -DCMAKE_BUILD_TYPE=Release -DENLIST32_RELEASE=ON \
  -DENLIST32_KEY_TABLE="$work/table.inc" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
build_tree "$work/build" kpxsign >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
kpxsign="$work/build/tools/kpxsign/kpxsign"

check "--version: the bare version" [ "$("$kpxsign" --version)" = "kpxsign $(sed -n 's/^project(Enlist32 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ]
printf 'text\r\n' >"$work/file.txt"
cp "$work/file.txt" "$work/original.txt"
"$kpxsign" sign --form text-v2 --dev-slot 5 "$work/file.txt" 2>"$work/error.log"
check "--dev-slot: usage error (2)" [ $? = 2 ]
check "--dev-slot: says why" grep -q "this build has no development keys" "$work/error.log"
check "--dev-slot: file untouched" cmp -s "$work/file.txt" "$work/original.txt"
# Every private half of the ten development keys, as bytes.
python3 - "$root/tools/keys/dev_private_keys.inc" "$kpxsign" <<'PY' >"$work/found.txt"
import re, sys
program = open(sys.argv[2], "rb").read()
for slot, body in re.findall(r"kSlot(\d+)X\[\] = \{([^}]*)\}", open(sys.argv[1]).read()):
    if bytes(int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", body)) in program:
        print(slot)
PY
check "no private half in the program (found in slots: $(tr '\n' ' ' <"$work/found.txt"))" [ ! -s "$work/found.txt" ]

finish

#!/usr/bin/env bash
# The native kpxsign and kpxsign.exe (under Wine) on the same inputs: every
# sign command gives byte-identical files, the same exit status and the same
# messages; verify gives the same verdict and the same report for every file
# of the fuzz corpora and for everything signed here. Files signed by earlier
# versions (tests/e2e/fixtures/kpxsign/outN, with verify's report of each in
# outN.verify) must come out byte for byte again.
# Usage: tests/e2e/kpxsign_native_vs_windows.sh NATIVE_KPXSIGN [CROSS_BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/support/e2e_checks.sh"
native=$(absolute_path "$1")
cross="${2:-$root/build}"
source "$root/scripts/wine-env.sh" "$cross"
ensure_wine_prefix
start_wine_server
exe="$ENLIST32_BIN_DIR/tools/kpxsign/kpxsign.exe"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir native windows

# Runs both tools in their own folders with the same arguments; the status and
# the output (line ends as POSIX writes them) must agree.
run_both() {
  local native_status=0 windows_status=0
  (cd native && "$native" "$@" >../native.out 2>&1) || native_status=$?
  (cd windows && wine "$exe" "$@" >../windows.out 2>&1 </dev/null) || windows_status=$?
  sed -i 's/\r$//' windows.out
  [ "$native_status" = "$windows_status" ] || fail "$*: exit status $native_status natively, $windows_status under Wine"
  cmp -s native.out windows.out || { fail "$*: output differs"; diff native.out windows.out >&2 || true; }
  last_status=$native_status
}

put() {  # put NAME SOURCE: the same input in both folders
  cp "$2" "native/$1"
  cp "$2" "windows/$1"
}

corpus="$root/fuzz/corpus/locate_block_fuzzer"
fixtures="$root/tests/e2e/fixtures/kpxsign"
printf 'some text\r\nmore text\r\n' > text.txt
put slot04.key "$root/tools/keys/dev/slot04.key"

sign_cases=(
  "pe.dll|--form binary-v1 --dev-slot 1 --allow-md5"
  "pe.dll|--form binary-v2 --dev-slot 5"
  "text.txt|--form text-v1 --dev-slot 2"
  "text.txt|--form text-v2 --dev-slot 6"
  "pe.dll|--form text-v2 --dev-slot 7"
  "pe.dll|--form binary-v2+binary-v1 --dev-slot 5 --v1-dev-slot 1"
  "pe.dll|--form binary-v2 --dev-slot 7 --cert-table-size 1456"
  "pe.dll|--form binary-v2+binary-v1 --dev-slot 6 --v1-dev-slot 3 --cert-table-size 2048"
  "pe.dll|--form binary-v1 --key slot04.key --allow-md5"
  "pe.dll|--form text-v1 --dev-slot 2"
  "pe.dll|--form binary-v1 --dev-slot 5 --allow-md5"
  "text.txt|--form binary-v2 --dev-slot 5 --cert-table-size 8"
  "signed.dll|--form binary-v2 --dev-slot 5"
)
put pe.dll "$corpus/unsigned-pe"
put text.txt text.txt
put signed.dll "$corpus/pe-binary-v2"
n=0
for case in "${sign_cases[@]}"; do
  input="${case%%|*}"
  read -r -a options <<<"${case#*|}"
  n=$((n + 1))
  run_both sign "${options[@]}" --out "out$n" "$input"
  if [ "$last_status" = 0 ]; then
    cmp -s "native/out$n" "windows/out$n" || fail "sign ${case#*|}: the signed files differ"
    cmp -s "native/out$n" "$fixtures/out$n" || fail "sign ${case#*|}: differs from the file signed before"
    (cd native && "$native" verify "out$n" >../verify.out 2>&1) || true
    cmp -s verify.out "$fixtures/out$n.verify" || { fail "verify out$n: the report changed"; diff "$fixtures/out$n.verify" verify.out >&2 || true; }
  fi
done
echo "[compare] $n sign commands"
# binary-v1 alone over a PE image without --allow-md5: refused alike.
run_both sign --form binary-v1 --dev-slot 1 --out md5.dll pe.dll
[ "$last_status" = 5 ] || fail "binary-v1 over a PE image without --allow-md5: status $last_status, not 5"
{ [ ! -e native/md5.dll ] && [ ! -e windows/md5.dll ]; } || fail "binary-v1 without --allow-md5 wrote its output"

# The key table of the ten development keys, written by both.
keys=()
for slot in 01 02 03 04 05 06 07 08 09 10; do
  put "slot$slot.key" "$root/tools/keys/dev/slot$slot.key"
  keys+=("slot$slot.key")
done
run_both keytable --out table.inc "${keys[@]}"
cmp -s native/table.inc windows/table.inc || fail "keytable: the tables differ"
run_both keygen --size 1024 --out slot01.key

# A read-only target is left as it is.
put readonly.txt text.txt
chmod a-w native/readonly.txt windows/readonly.txt
run_both sign --form text-v2 --dev-slot 6 readonly.txt
[ "$last_status" = 3 ] || fail "signing a read-only file in place: status $last_status"
{ cmp -s native/readonly.txt text.txt && cmp -s windows/readonly.txt text.txt; } || fail "a read-only file was changed"

# More than 4 GiB - 1 bytes (sparse, so it costs no disk): refused by both.
truncate -s 5G native/huge.bin windows/huge.bin
run_both verify huge.bin
run_both sign --form binary-v2 --dev-slot 5 huge.bin
grep -q "too large" native.out || fail "a 5 GiB file is not refused as too large"
rm native/huge.bin windows/huge.bin

# Many files in one run: the same lines, messages, summary, statuses and files,
# bad files among them; and the same --json.
put many1.dll "$corpus/unsigned-pe"
put many2.dll "$corpus/unsigned-pe"
put many.txt text.txt
put signed2.dll "$corpus/pe-binary-v2"
put readonly2.dll "$corpus/unsigned-pe"
chmod a-w native/readonly2.dll windows/readonly2.dll
many=(many1.dll missing.dll many.txt readonly2.dll signed2.dll many2.dll)
run_both sign --form binary-v2 --dev-slot 5 --cert-table-size 1456 --jobs 3 "${many[@]}"
[ "$last_status" = 3 ] || fail "many files: status $last_status, not the first failure's (3)"
for file in many1.dll many2.dll many.txt readonly2.dll signed2.dll; do
  cmp -s "native/$file" "windows/$file" || fail "many files: $file differs"
done
run_both verify --jobs 2 "${many[@]}"
run_both verify --json "${many[@]}"
run_both sign --json --form text-v2 --dev-slot 6 "${many[@]}"
run_both sign --form binary-v2 --dev-slot 5 --out x.dll many1.dll many2.dll
run_both sign --form binary-v2 --dev-slot 5 --jobs 0 many1.dll
run_both sign --form binary-v2 --dev-slot 5 many1.dll many1.dll

# The help text and the usage errors.
run_both --help
run_both sign --form binary-v9 --dev-slot 1 text.txt
run_both verify
run_both frobnicate

count=0
for file in "$root"/fuzz/corpus/*/* native/out*; do
  [ -f "$file" ] || continue
  put verify.bin "$file"
  run_both verify verify.bin
  count=$((count + 1))
done
echo "[compare] verify on $count files"
finish || exit 1
echo "[compare] native kpxsign and kpxsign.exe agree"

#!/usr/bin/env bash
# Both kpxsign builds sign and verify a file larger than a 32-bit process can
# hold twice, reading it a piece at a time: a PE image grown sparse to SIZE
# bytes, signed with both blocks and a reserved certificate table (the header
# patches and the streamed digests over the whole file). Each tool's peak
# resident memory (under Wine, the whole Wine process's) must stay under
# 64 MiB for sign and verify alike; the two signed copies must be
# byte-identical, and each tool must verify the other's with the same report.
# Usage: tests/e2e/kpxsign_large_file_test.sh NATIVE_KPXSIGN [CROSS_BUILD_DIR] [SIZE]
#   SIZE: truncate's size (default 1536M; up to 4095M). From 2048M on, the
#   reports must also say that Enlist32.exe cannot hold the signed area.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/support/e2e_checks.sh"
native=$(absolute_path "$1")
cross="${2:-$root/build}"
size="${3:-1536M}"
source "$root/scripts/wine-env.sh" "$cross"
ensure_wine_prefix
start_wine_server
exe="$ENLIST32_BIN_DIR/tools/kpxsign/kpxsign.exe"
limit_kib=$((64 * 1024))

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# measure NAME COMMAND...: runs the command with its output in NAME.out and
# sets status, peak_kib (the largest resident set of the command and its
# children) and seconds.
measure() {
  local name="$1"
  shift
  read -r status peak_kib seconds < <(python3 - "$name.out" "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
with open(sys.argv[1], "wb") as out:
    status = subprocess.call(sys.argv[2:], stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(status, peak, "%.1f" % (time.monotonic() - start))
PY
)
  echo "[large] $name: status $status, peak $((peak_kib / 1024)) MiB, ${seconds} s"
}

expect_bounded() {  # expect_bounded NAME: status 0 within the memory bound
  [ "$status" = 0 ] || { fail "$1: status $status"; cat "$1.out" >&2; }
  [ "$peak_kib" -lt "$limit_kib" ] || fail "$1: peak resident memory $peak_kib KiB, over $limit_kib KiB"
}

cp "$root/fuzz/corpus/locate_block_fuzzer/unsigned-pe" large.dll
truncate -s "$size" large.dll
form=(--form binary-v2+binary-v1 --dev-slot 5 --v1-dev-slot 1 --cert-table-size 2048)

measure native-sign "$native" sign "${form[@]}" --out native.dll large.dll
expect_bounded native-sign
measure windows-sign wine "$exe" sign "${form[@]}" --out windows.dll large.dll
expect_bounded windows-sign
cmp -s native.dll windows.dll || fail "the two tools signed the large file differently"
grep -q "^signed native.dll as binary-v2+binary-v1: $(stat -c %s large.dll) signed bytes$" native-sign.out ||
  fail "the native sign report names another length: $(cat native-sign.out)"

# Below 2 GiB of signed bytes the file verifies; from 2 GiB on both tools
# refuse it as Enlist32.exe does, which cannot hold such a signed area.
if [ "$(stat -c %s large.dll)" -ge $((2048 << 20)) ]; then
  verdict=1 line="^refused: the signed area is 2 GiB or more"
else
  verdict=0 line="^result: verified$"
fi
measure native-verify "$native" verify windows.dll
[ "$status" = "$verdict" ] || fail "native verify: status $status, expected $verdict"
status=0 expect_bounded native-verify
grep -q "$line" native-verify.out || fail "native verify: $(cat native-verify.out)"
measure windows-verify wine "$exe" verify native.dll
[ "$status" = "$verdict" ] || fail "kpxsign.exe verify: status $status, expected $verdict"
status=0 expect_bounded windows-verify
sed -i 's/\r$//' windows-verify.out
grep -q "$line" windows-verify.out || fail "kpxsign.exe verify: $(cat windows-verify.out)"
sed -i 's/native\.dll/FILE/' windows-verify.out
sed -i 's/windows\.dll/FILE/' native-verify.out
cmp -s native-verify.out windows-verify.out || { fail "the verify reports differ"; diff native-verify.out windows-verify.out >&2 || true; }

finish || exit 1
echo "[large] both tools sign and verify a $size file, each under $((limit_kib / 1024)) MiB"

#!/usr/bin/env bash
# Builds, then measures the digests, a verification and the DSA check beside
# their anchors in one run, and prints one table of medians and ratios.
#
# Usage: scripts/bench.sh [rounds] [batch]   (default 5; ENLIST32_BUILD_DIR as for test.sh)
#        with "batch": the many-file rows only (no cross build, no Wine)
#
# The anchors are the distribution's 32-bit OpenSSL (unpacked into the build
# tree, never installed), with and without the SHA extensions, Crypto++ from
# the same build, and for the build host's kpxsign verifying a 1 GiB image,
# the host's own `openssl dgst -sha256` of the same file (whole processes). This machine's speed swings with its other load, so
# every round runs every measurement once, alternating, and each ratio is the
# median of the ratios taken within the rounds. The figures are per CPU
# second of the measuring thread (as `openssl speed` counts by default).
# The many-file rows (scripts/bench-batch.sh) time the build host's kpxsign
# over a release of 500 PE images against `cp -r` plus `sync` and
# `openssl dgst -sha256` of the same files, whole processes, wall time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ENLIST32_BUILD_DIR:-$root/build}"
rounds="${1:-5}"
only="${2:-}"
seconds=1

mkdir -p "$build"
if [ "$only" != batch ]; then
  bash "$root/scripts/build.sh" "$build" >"$build/bench-build.log" 2>&1 ||
    { cat "$build/bench-build.log" >&2; exit 1; }
fi

# The build host's kpxsign (Release) and a signed 1 GiB image for the native row.
bash "$root/scripts/host-build.sh" native >"$build/bench-native-build.log" 2>&1 ||
  { cat "$build/bench-native-build.log" >&2; exit 1; }
native_kpxsign="$root/build-native/tools/kpxsign/kpxsign"
image="$build/bench-1gib.dll"
if [ ! -f "$image" ] || ! "$native_kpxsign" verify "$image" >/dev/null 2>&1; then
  cp "$root/fuzz/corpus/locate_block_fuzzer/unsigned-pe" "$image"
  truncate -s 1G "$image"
  "$native_kpxsign" sign --form binary-v2 --dev-slot 5 "$image" >/dev/null
fi
# Milliseconds of one whole run of a command (output discarded).
elapsed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

# The 32-bit OpenSSL anchor: the i386 packages, unpacked only.
anchor="$build/bench-anchor"
if [ "$only" != batch ] && [ ! -x "$anchor/usr/bin/openssl" ]; then
  mkdir -p "$anchor/debs"
  if ! (cd "$anchor/debs" && apt-get download -q openssl:i386 libssl3:i386 >/dev/null 2>&1); then
    echo "bench: cannot fetch the anchor (apt-get download openssl:i386 libssl3:i386)" >&2
    exit 1
  fi
  for deb in "$anchor"/debs/*.deb; do dpkg-deb -x "$deb" "$anchor"; done
fi
anchor_openssl() {
  LD_LIBRARY_PATH="$anchor/usr/lib/i386-linux-gnu" "$anchor/usr/bin/openssl" "$@"
}
# `openssl speed` reports thousands of bytes per second; print MB/s.
openssl_rate() {
  local name="$1"; shift
  anchor_openssl speed -seconds "$seconds" -bytes 16384 "$@" 2>/dev/null |
    awk -v name="$name" '$1 == "sha256" || $1 == "md5" { sub("k", "", $2); printf "%s %.2f\n", name, $2 / 1000 }'
}

source "$root/scripts/bench-batch.sh"
batch_setup "$build/bench-batch" "$native_kpxsign" "$root"
results="$build/bench-results.txt"
: >"$results"
[ "$only" = batch ] || { source "$root/scripts/wine-env.sh" "$build"; start_wine_session; }
bench="$build/tools/bench"
for round in $(seq 1 "$rounds"); do
  echo "[bench] round $round of $rounds" >&2
  batch_round | awk -v round="$round" 'NF >= 2 { print round, $1, $2 }' >>"$results"
  [ "$only" != batch ] || continue
  {
    wine "$bench/digest_bench.exe" "$seconds"
    openssl_rate openssl.sha256 -evp sha256
    OPENSSL_ia32cap=":~0x20000000" openssl_rate openssl.sha256.no-shaext -evp sha256
    openssl_rate openssl.md5 -evp md5
    wine "$bench/verify_bench.exe" 64 "$((2 * seconds))"
    wine "$bench/dsa_bench.exe" "$seconds"
    echo "native.verify.1gib $(elapsed_ms "$native_kpxsign" verify "$image")"
    echo "openssl.dgst.1gib $(elapsed_ms openssl dgst -sha256 "$image")"
  } | tr -d '\r' | awk -v round="$round" 'NF >= 2 { print round, $1, $2 }' >>"$results"
done

echo
echo "scripts/bench.sh $rounds: medians of $rounds rounds; ratio = median of the per-round ratios"
echo
awk -v rounds="$rounds" '
  function median(list, count,    i, j, t, a) {
    for (i = 1; i <= count; i++) a[i] = list[i]
    for (i = 2; i <= count; i++)
      for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    if (count == 0) return -1
    return count % 2 ? a[(count + 1) / 2] : (a[count / 2] + a[count / 2 + 1]) / 2
  }
  { value[$1, $2] = $3; seen[$2] = 1 }
  function row(label, key, anchorLabel, anchorKey, unit, target,    r, n, m, ours, theirs, ratios) {
    if (!((key) in seen)) { printf "| %s | no result in this run | | | | %s |\n", label, target; return }
    n = 0; m = 0
    for (r = 1; r <= rounds; r++) {
      if (!((r, key) in value)) continue
      ours[++n] = value[r, key]
      if ((r, anchorKey) in value) { theirs[++m] = value[r, anchorKey]; ratios[m] = value[r, key] / value[r, anchorKey] }
    }
    printf "| %s | %.1f %s | %s | %.1f %s | %.2fx | %s |\n", label, median(ours, n), unit, anchorLabel,
           median(theirs, m), unit, median(ratios, m), target
  }
  END {
    print "| Measured (this program) | Median | Anchor (same run) | Anchor median | Ratio | Target |"
    print "|---|---|---|---|---|---|"
    nosha = "OpenSSL 32-bit SHA-256, no SHA extensions"
    sha = "OpenSSL 32-bit SHA-256, SHA extensions"
    row("SHA-256 portable transform", "sha256.portable", nosha, "openssl.sha256.no-shaext", "MB/s", "")
    row("SHA-256 SSE2 transform", "sha256.sse2", nosha, "openssl.sha256.no-shaext", "MB/s", "")
    row("SHA-256 SSSE3 transform", "sha256.ssse3", nosha, "openssl.sha256.no-shaext", "MB/s", "")
    row("SHA-256 AVX transform", "sha256.avx", nosha, "openssl.sha256.no-shaext", "MB/s", "best of SSE2/SSSE3/AVX >= 1.1x")
    row("SHA-256 SHA-extensions transform", "sha256.shaext", sha, "openssl.sha256", "MB/s", "")
    row("SHA-256 as the program chooses", "sha256.chosen", sha, "openssl.sha256", "MB/s", "")
    row("SHA-256 as the program chooses", "sha256.chosen", "Crypto++ SHA256, same build", "cryptopp.sha256", "MB/s", "")
    row("PeImageSha256, 64 MiB file mapped afresh", "pe_sha256.mapped", sha, "openssl.sha256", "MB/s", ">= 0.95x")
    row("MD5", "md5", "OpenSSL 32-bit MD5", "openssl.md5", "MB/s", "")
    row("Verify a signed 64 MiB image (time)", "verify.64mib", "PeImageSha256 of it, mapped (time)", "pe_sha256.mapped.64mib", "ms", "<= 1.1x")
    row("Native kpxsign verify, 1 GiB image (time)", "native.verify.1gib", "openssl dgst -sha256 of it (time)", "openssl.dgst.1gib", "ms", "<= 1.11x (>= 0.9x speed)")
    row("DSA check, 2048/256 key (time)", "dsa.2048.ours", "Crypto++ DSA verify (time)", "dsa.2048.cryptopp", "us", "")
    row("DSA check, 1024/160 key (time)", "dsa.1024.ours", "Crypto++ DSA verify (time)", "dsa.1024.cryptopp", "us", "")
    copy = "cp -r of them + sync (time)"
    row("kpxsign sign, 500 PE files, key file (time)", "batch.sign.key", copy, "batch.copy_sync", "ms", "<= 1.3x")
    row("kpxsign sign, 500 PE files, SoftHSM2 token key (time)", "batch.sign.token", copy, "batch.copy_sync", "ms", "<= 1.5x")
    row("kpxsign verify, 500 PE files (time)", "batch.verify", "openssl dgst -sha256 of them (time)", "batch.dgst", "ms", "<= 0.7x")
    row("kpxsign sign, key file, --jobs 1 (time)", "batch.sign.key.jobs1", copy, "batch.copy_sync", "ms", "")
    row("kpxsign sign, key file, --jobs 2 (time)", "batch.sign.key.jobs2", copy, "batch.copy_sync", "ms", "")
    row("kpxsign sign, key file, --jobs 4 (time)", "batch.sign.key.jobs4", copy, "batch.copy_sync", "ms", "")
    row("kpxsign sign, key file, one process per file (time)", "batch.sign.key.per_process", copy, "batch.copy_sync", "ms", "")
  }' "$results"
batch_per_file "$results"
echo
echo "Rates: higher is better; rows marked (time): lower is better. Raw values: $results"

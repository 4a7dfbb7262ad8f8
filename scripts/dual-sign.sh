#!/usr/bin/env bash
# Signs a PE image with our block(s) and an Authenticode signature, so that
# both verify: kpxsign reserves the certificate table in the header before it
# signs, osslsigncode writes a table of exactly that size where the header
# points. The input is replaced (or --out written) only once both signatures
# verify; every intermediate file lives in a temporary folder beside it.
#
# Usage:
#   scripts/dual-sign.sh --form binary-v2|binary-v1|binary-v2+binary-v1
#       (--kpx-key KEYFILE | --dev-slot N) [--v1-kpx-key KEYFILE | --v1-dev-slot N]
#       (--cert CERT.pem --key KEY.pem|URI | --pkcs12 FILE.p12) [--pass-file FILE]
#       [--pkcs11-module PATH] [--pin-file FILE] [--pkcs11-engine PATH]
#       [--ca-file CA.pem] [--timestamp URL] [--build DIR] [--kpxsign EXE] [--out OUT]
#       [--allow-development-keys] [--allow-md5] FILE
#
#   Keys in a PKCS#11 token: --kpx-key and --v1-kpx-key take a "pkcs11:" URI
#   (kpxsign signs inside the token; --pin-file holds its PIN), and --key a
#   URI of the Authenticode key (osslsigncode loads it through the engine, by
#   default the one in OpenSSL's engines folder; --pass-file holds its PIN).
#   A URI with a pin-value is refused (2): a PIN never goes on a command line.
#   --pkcs11-module names the module for both. kpxsign.exe takes the token
#   maker's Windows module instead: name that DLL in its URIs' ?module-path=.
#
#   --kpxsign: kpxsign.exe (run under Wine; default: the one in --build) or the
#   build host's kpxsign (build-native/tools/kpxsign/kpxsign), which needs no Wine.
#   --allow-development-keys: sign with a development key (--dev-slot, or a key
#   file holding one); for tests only, the result is not for release.
#   --allow-md5: kpxsign's own option, passed on: --form binary-v1 alone signs a
#   PE image with an MD5 digest only, and kpxsign refuses it (5) without it.
#
# Exit status: 0 done; 1 a signature does not verify on the result; 2 usage;
# 3 file error (a missing input or --out folder too); 4 our key, or the
# Authenticode certificate or key, does not load, or our key is a development
# key without --allow-development-keys; 5 refused by kpxsign; 6 not a PE image;
# 7 the image already has a certificate table; 8 the certificate table's size
# changed on the retry too; 9 the timestamp server did not answer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/cli-lib.sh"
source "$root/scripts/signing-lib.sh"
cli_init dual-sign "changed on the retry too"

form="" input="" out="" build="$root/build" kpxsign="" allow_development=false development_slot=false
kpx_key_args=() kpx_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --form | --kpx-key | --dev-slot | --v1-kpx-key | --v1-dev-slot | --cert | --key | --pkcs12 | --pass-file | \
      --ca-file | --timestamp | --build | --kpxsign | --out | --pkcs11-module | --pin-file | --pkcs11-engine)
      [ $# -ge 2 ] || usage
      refuse_pin_value "$1" "$2"
      case "$1" in
        --form) form=$2 ;;
        --kpx-key) kpx_key_args+=(--key "$2") ;;
        --dev-slot) kpx_key_args+=(--dev-slot "$2") development_slot=true ;;
        --v1-kpx-key) kpx_key_args+=(--v1-key "$2") ;;
        --v1-dev-slot) kpx_key_args+=(--v1-dev-slot "$2") development_slot=true ;;
        --cert) auth_cert=$2 ;;
        --key) auth_key=$2 ;;
        --pkcs12) auth_pkcs12=$2 ;;
        --pass-file) auth_pass_file=$2 ;;
        --ca-file) auth_ca_file=$2 ;;
        --timestamp) auth_timestamp=$2 ;;
        --build) build=$2 ;;
        --kpxsign) kpxsign=$2 ;;
        --out) out=$2 ;;
        --pkcs11-module) kpx_key_args+=(--pkcs11-module "$2") auth_pkcs11_module=$2 ;;
        --pin-file) kpx_key_args+=(--pin-file "$2") ;;
        --pkcs11-engine) auth_pkcs11_engine=$2 ;;
      esac
      shift 2
      ;;
    --allow-development-keys)
      allow_development=true
      shift
      ;;
    --allow-md5)
      kpx_options+=(--allow-md5)
      shift
      ;;
    -h | --help) usage ;;
    -*) say "unknown option $1"; usage ;;
    *)
      [ -z "$input" ] || usage
      input=$1
      shift
      ;;
  esac
done
{ [ -n "$form" ] && [ -n "$input" ]; } || usage
authenticode_check_options --cert --key
case "$form" in
  binary-v2 | binary-v1 | binary-v2+binary-v1) ;;
  *) die 2 "--form must be binary-v2, binary-v1 or binary-v2+binary-v1 (a text block cannot precede a certificate table)" ;;
esac

$allow_development || ! $development_slot ||
  die 4 "development keys sign test files only; give --allow-development-keys for a test"
[ -f "$input" ] || die 3 "no such file: $input"
[ -z "$out" ] || [ -d "$(dirname "$out")" ] || die 3 "no such folder for --out: $(dirname "$out")"
authenticode_check_files
use_kpxsign "${kpxsign:-$build/tools/kpxsign/kpxsign.exe}" "$build"

input=$(abs_path "$input")
target=$(abs_path "${out:-$input}")
# Beside the target, so that the final move is a rename on one file system.
work=$(mktemp -d "$(dirname "$target")/.dual-sign.XXXXXX") || die 3 "cannot make a temporary folder beside $target"
trap 'rm -rf "$work"' EXIT

# Our blocks with a table of $1 bytes reserved, then the Authenticode table.
sign_both() {  # size out
  local reserved="$work/reserved.dll"
  rm -f "$reserved" "$2"
  run_kpxsign sign --form "$form" "${kpx_key_args[@]}" "${kpx_options[@]}" --cert-table-size "$1" \
    --out "$reserved" "$input" \
    >"$work/kpxsign.log" 2>&1 || {
    local status=$?
    cat "$work/kpxsign.log" >&2
    exit "$status"
  }
  authenticode_sign "$reserved" "$2"
  if [ "$form" != binary-v2 ]; then
    # binary-v1 signed a checksum of 0, which the Authenticode signer rewrote.
    run_kpxsign zero-checksum "$2" >/dev/null || die 3 "cannot clear the PE checksum of $2"
  fi
}

# 1. Learn the table's size on a throwaway copy. kpxsign checks the image and
#    our key on the way, the Authenticode signer its certificate and key.
say "learning the certificate table's size on a copy"
sign_both 8 "$work/probe.dll"
size=$(authenticode_table_size "$work/probe.dll") || {
  cat "$work/table.log" >&2
  die 1 "the Authenticode signer did not write one table at the end of the file"
}
say "certificate table: $size bytes"
# kpxsign's warnings (the binary-v1 block's MD5), once for the run.
tr -d '\r' <"$work/kpxsign.log" | grep '^kpxsign: warning:' >&2 || true

# 2. The real thing; one retry if the table came out another size (a
#    timestamp of another length, for instance).
final="$work/final.dll"
for attempt in 1 2; do
  sign_both "$size" "$final"
  written=$(authenticode_table_size "$final") || {
    cat "$work/table.log" >&2
    written=""
  }
  [ "$written" = "$size" ] && break
  [ "$attempt" = 1 ] || die 8 "the certificate table came out ${written:-unreadable} bytes after reserving $size again; nothing was changed"
  say "the certificate table came out ${written:-unreadable} bytes, $size were reserved; signing again with ${written:-$size}"
  [ -n "$written" ] && size=$written
done

# 3. Both signatures, checked on the final bytes.
authenticode_verify "$final" "the result; nothing was changed"
if ! run_kpxsign verify "$final" >"$work/kpxverify.log" 2>&1; then
  cat "$work/kpxverify.log" >&2
  die 1 "kpxsign does not verify the result; nothing was changed"
fi
tr -d '\r' <"$work/kpxverify.log" >"$work/report.txt"
if [ "$form" = binary-v2+binary-v1 ] &&
  ! awk '/^second block/ { second = 1; next } second && /^slot .*accepts/ { ok = 1 } END { exit !ok }' "$work/report.txt"; then
  cat "$work/report.txt" >&2
  die 1 "the binary-v1 block behind the binary-v2 block does not verify; nothing was changed"
fi
if ! $allow_development && grep -q 'accepts (development key)' "$work/report.txt"; then
  cat "$work/report.txt" >&2
  die 4 "our key is a development key, which signs test files only; nothing was changed (--allow-development-keys for a test)"
fi
grep -E '^(block|second block|certificate table|result|keys)' "$work/report.txt" >&2 || true

[ ! -e "$target" ] || chmod --reference="$target" "$final" 2>/dev/null || true
mv -f "$final" "$target" || die 3 "cannot put the result in place at $target"
say "signed $target ($form, certificate table of $size bytes)"

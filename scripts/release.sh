#!/usr/bin/env bash
# Builds the release executables with a release key table and ships them
# stripped, each beside its separate debug file, with the key table (a rebuild
# needs it) and a SHA-256 sum file. Refuses the development key table and any
# table holding a development key.
#
# The same source gives the same bytes from any folder at any time: the
# build's time is SOURCE_DATE_EPOCH, by default the last commit's time
# (scripts/check-reproducible.sh compares two builds). Given an Authenticode
# certificate, signed copies of the executables go to signed/; SHA256SUMS
# covers the unsigned files and the signed copies.
#
# Usage: scripts/release.sh --key-table /abs/table.inc [--out DIR] [--build DIR] [--check-only]
#          [--program NAME]... [--authenticode-cert C.pem --authenticode-key K.pem | --pkcs12 FILE.p12]
#          [--pass-file FILE] [--ca-file CA.pem] [--timestamp URL] [--kpxsign EXE]
#   --out DIR     where the shipped files go (default: <build>/release)
#   --build DIR   the release build tree (default: build-release)
#   --check-only  check the key table and stop
#   --program NAME  ship Enlist32.exe or kpxsign.exe only (again for both; default: both)
#   --authenticode-cert C.pem --authenticode-key K.pem, or --pkcs12 FILE.p12 (--pass-file: its
#                 password, or the key's): sign copies of the executables into <out>/signed
#   --ca-file CA.pem  the signed copies must verify against this CA (default: the system's)
#   --timestamp URL   have the Authenticode signatures timestamped there
#   --kpxsign EXE the kpxsign that checks the signed copies' certificate tables (default: the
#                 build's kpxsign.exe, under Wine; the build host's kpxsign needs no Wine)
#
# Exit status: 0 done, 1 a signed copy does not verify, 2 usage, 3 no such table (or no
# osslsigncode, no kpxsign), 4 the Authenticode certificate or key is missing or does not load,
# 5 the table holds development keys, 6 the build failed, 9 the timestamp server did not answer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/cli-lib.sh"
source "$root/scripts/signing-lib.sh"
cli_init release "5 the table"
development_table="$root/signature/dsa/dev_public_keys.inc"
cross=i686-w64-mingw32
# Where each program lies in the build tree, by the name it ships under.
declare -A built=([Enlist32.exe]=registrar/Enlist32.exe [kpxsign.exe]=tools/kpxsign/kpxsign.exe)
declare -A target=([Enlist32.exe]=Enlist32 [kpxsign.exe]=kpxsign)


table="" out="" build="$root/build-release" check_only=0 kpxsign=""
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --key-table | --out | --build | --program | --authenticode-cert | --authenticode-key | --pkcs12 | \
      --pass-file | --ca-file | --timestamp | --kpxsign)
      [ $# -ge 2 ] || usage
      refuse_pin_value "$1" "$2"
      case "$1" in
        --key-table) table=$2 ;;
        --out) out=$2 ;;
        --build) build=$2 ;;
        --program)
          [ -n "${built[$2]:-}" ] || die 2 "--program takes Enlist32.exe or kpxsign.exe, not $2"
          programs+=("$2")
          ;;
        --authenticode-cert) auth_cert=$2 ;;
        --authenticode-key) auth_key=$2 ;;
        --pkcs12) auth_pkcs12=$2 ;;
        --pass-file) auth_pass_file=$2 ;;
        --ca-file) auth_ca_file=$2 ;;
        --timestamp) auth_timestamp=$2 ;;
        --kpxsign) kpxsign=$2 ;;
      esac
      shift 2
      ;;
    --check-only) check_only=1; shift ;;
    *) usage ;;
  esac
done
[ -n "$table" ] || usage
case "$table" in /*) ;; *) die 2 "--key-table needs an absolute path" ;; esac
signing=false
if authenticode_requested; then
  signing=true
  authenticode_check_options --authenticode-cert --authenticode-key
elif [ -n "$auth_pass_file$auth_ca_file$auth_timestamp$kpxsign" ]; then
  die 2 "--pass-file, --ca-file, --timestamp and --kpxsign go with an Authenticode certificate"
fi
[ ${#programs[@]} -gt 0 ] || programs=(Enlist32.exe kpxsign.exe)
mapfile -t programs < <(printf '%s\n' "${programs[@]}" | LC_ALL=C sort -u)
[ -f "$table" ] || die 3 "no such key table: $table"

# The development table under any name, or any table with one of its keys.
if [ "$(realpath "$table")" = "$(realpath "$development_table")" ] || cmp -s "$table" "$development_table"; then
  die 5 "$table is the development key table: its private keys are in the repository; make a release table with kpxsign keygen and kpxsign keytable"
fi
if ! check=$(cmake -DKEY_TABLE="$table" -DDEVELOPMENT_TABLE="$development_table" -P "$root/cmake/key_table.cmake" 2>&1); then
  die 5 "$(printf '%s\n' "$check" | sed -n 's/^ *//; /CMake Error/d; /^$/d; p' | tr '\n' ' ')"
fi
echo "release: key table $table holds no development key"
[ "$check_only" = 0 ] || exit 0
! $signing || authenticode_check_files

# The build's time. objcopy and strip write the PE time stamp afresh, from
# this variable or else the clock, so it stays exported to the end.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ] ||
    die 2 "$root is no git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)"
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi
case "$SOURCE_DATE_EPOCH" in '' | *[!0-9]*) die 2 "SOURCE_DATE_EPOCH must be a whole number of seconds" ;; esac
export SOURCE_DATE_EPOCH
echo "release: the build's time is SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"

bash "$root/scripts/setup-deps.sh"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
targets=()
for name in "${programs[@]}"; do targets+=("${target[$name]}"); done
# The build's own kpxsign.exe checks the signed copies unless another is named.
if $signing && [ -z "$kpxsign" ]; then
  kpxsign="$build/${built[kpxsign.exe]}"
  targets+=(kpxsign)
fi
# Debug information is built in and then moved to the separate debug files.
source "$root/scripts/build-lib.sh"
configure_tree windows "$build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g \
  -DENLIST32_KEY_TABLE="$table" -DENLIST32_RELEASE=ON -DENLIST32_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
  || die 6 "configuring $build failed"
build_tree "$build" "${targets[@]}" || die 6 "building failed"

out="${out:-$build/release}"
mkdir -p "$out"
work=$(mktemp -d "$out/.release.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A run that stops half way leaves no sums or signed copies of an earlier one.
rm -f "$out/SHA256SUMS" "$out/signed/Enlist32.exe" "$out/signed/kpxsign.exe"
shipped=()
for name in "${programs[@]}"; do
  cp "$build/${built[$name]}" "$work/$name"
  "$cross-objcopy" --only-keep-debug "$work/$name" "$out/$name.debug"
  "$cross-strip" --strip-debug --strip-unneeded "$work/$name"
  # The link names the debug file and carries its CRC, so a debugger finds the right one.
  (cd "$out" && "$cross-objcopy" --add-gnu-debuglink="$name.debug" "$work/$name")
  mv -f "$work/$name" "$out/$name"
  shipped+=("$name" "$name.debug")
done
cmp -s "$table" "$out/public_keys.inc" || cp "$table" "$out/public_keys.inc"
shipped+=(public_keys.inc)

if $signing; then
  use_kpxsign "$kpxsign" "$build"
  mkdir -p "$out/signed"
  for name in "${programs[@]}"; do
    authenticode_sign "$out/$name" "$work/$name"
    authenticode_table_size "$work/$name" >/dev/null || {
      cat "$work/table.log" >&2
      die 1 "the Authenticode signer did not write one table at the end of $name"
    }
    authenticode_verify "$work/$name" "the signed $name"
    mv -f "$work/$name" "$out/signed/$name"
    shipped+=("signed/$name")
  done
fi

(cd "$out" && sha256sum "${shipped[@]}" >SHA256SUMS)
version=$(sed -n 's/^#define ENLIST32_VERSION_TEXT "\(.*\)"/\1/p' "$build/registrar/enlist32_version.h")
echo "release: version $version in $out:"
(cd "$out" && ls -l "${shipped[@]}" SHA256SUMS)

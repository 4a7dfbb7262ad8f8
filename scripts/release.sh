#!/usr/bin/env bash
# Builds the release executables with a release key table and ships them
# stripped, each beside its separate debug file, with a SHA-256 sum file.
# Refuses the development key table and any table holding a development key.
#
# Usage: scripts/release.sh --key-table /abs/table.inc [--out DIR] [--build DIR] [--check-only]
#   --out DIR     where the shipped files go (default: <build>/release)
#   --build DIR   the release build tree (default: build-release)
#   --check-only  check the key table and stop
#
# Exit status: 0 done, 2 usage, 3 no such table, 5 the table holds development keys,
# 6 the build failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
development_table="$root/signature/dsa/dev_public_keys.inc"
cross=i686-w64-mingw32

usage() {
  sed -n '/^# Usage:/,/^#   --check-only/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
fail() {
  local status=$1
  shift
  printf 'release: %s\n' "$*" >&2
  exit "$status"
}

table="" out="" build="$root/build-release" check_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --key-table | --out | --build)
      [ $# -ge 2 ] || usage
      case "$1" in
        --key-table) table=$2 ;;
        --out) out=$2 ;;
        --build) build=$2 ;;
      esac
      shift 2
      ;;
    --check-only) check_only=1; shift ;;
    *) usage ;;
  esac
done
[ -n "$table" ] || usage
case "$table" in /*) ;; *) fail 2 "--key-table needs an absolute path" ;; esac
[ -f "$table" ] || fail 3 "no such key table: $table"

# The development table under any name, or any table with one of its keys.
if [ "$(realpath "$table")" = "$(realpath "$development_table")" ] || cmp -s "$table" "$development_table"; then
  fail 5 "$table is the development key table: its private keys are in the repository; make a release table with kpxsign keygen and kpxsign keytable"
fi
if ! check=$(cmake -DKEY_TABLE="$table" -DDEVELOPMENT_TABLE="$development_table" -P "$root/cmake/key_table.cmake" 2>&1); then
  fail 5 "$(printf '%s\n' "$check" | sed -n 's/^ *//; /CMake Error/d; /^$/d; p' | tr '\n' ' ')"
fi
echo "release: key table $table holds no development key"
[ "$check_only" = 0 ] || exit 0

bash "$root/scripts/setup-deps.sh"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
# Debug information is built in and then moved to the separate debug files.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$cross.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g \
  -DENLIST32_KEY_TABLE="$table" -DENLIST32_RELEASE=ON >/dev/null || fail 6 "configuring $build failed"
cmake --build "$build" --target Enlist32 kpxsign || fail 6 "building failed"

out="${out:-$build/release}"
mkdir -p "$out"
shipped=()
for program in registrar/Enlist32.exe tools/kpxsign/kpxsign.exe; do
  name=$(basename "$program")
  cp "$build/$program" "$out/$name.tmp"
  "$cross-objcopy" --only-keep-debug "$out/$name.tmp" "$out/$name.debug"
  "$cross-strip" --strip-debug --strip-unneeded "$out/$name.tmp"
  # The link names the debug file and carries its CRC, so a debugger finds the right one.
  (cd "$out" && "$cross-objcopy" --add-gnu-debuglink="$name.debug" "$name.tmp")
  mv -f "$out/$name.tmp" "$out/$name"
  shipped+=("$name" "$name.debug")
done
(cd "$out" && sha256sum "${shipped[@]}" >SHA256SUMS)
version=$(sed -n 's/^#define ENLIST32_VERSION_TEXT "\(.*\)"/\1/p' "$build/registrar/enlist32_version.h")
echo "release: version $version in $out:"
(cd "$out" && ls -l "${shipped[@]}" SHA256SUMS)

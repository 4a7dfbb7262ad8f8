#!/usr/bin/env bash
# A release-type build with debug information made the way a developer would,
# without scripts/release.sh: SOURCE_DATE_EPOCH is given to the first
# configure step only (not to the builds, nor to a later configure), and the
# build folder lies outside the source tree, where the source folder's path
# map cannot hide a missing map of the build folder.
# - Enlist32.exe and kpxsign.exe carry that time as their PE time stamp, and
#   Enlist32.exe its year in the version resource's copyright;
# - neither they nor their debug files hold the build folder's, the source
#   folder's or the dependencies' path, in any encoding.
# Usage: tests/e2e/reproducible_build_test.sh
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/support/e2e_checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$work/outside/build"
epoch=1000000000  # 2001-09-09, a year no clock gives today
cross=i686-w64-mingw32

source "$root/scripts/build-lib.sh"
SOURCE_DATE_EPOCH=$epoch configure_tree windows "$build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g >"$work/configure.log" 2>&1 ||
  cat "$work/configure.log"
# Built, configured again and built again, all without the variable: the
# tree keeps the time it was first given.
(
  unset SOURCE_DATE_EPOCH
  build_tree "$build" Enlist32 kpxsign && cmake "$build" && build_tree "$build" Enlist32 kpxsign
) >"$work/build.log" 2>&1
status=$?
check "configured outside the source tree, built and configured again without SOURCE_DATE_EPOCH (status $status)" \
  [ "$status" = 0 ]
[ "$status" = 0 ] || { tail -40 "$work/build.log"; finish; exit; }

# Exit status 0 when the file holds none of the texts, as bytes or UTF-16;
# names the ones it finds.
holds_none_of() {  # file, texts...
  python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
found = [t for t in sys.argv[2:] if t.encode() in data or t.encode("utf-16-le") in data]
for t in found:
    print("  %s holds %s" % (sys.argv[1], t))
sys.exit(1 if found else 0)
PY
}
holds_utf16() {  # file, text
  python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$1" "$2"
}
copyright="Copyright (C) $(date -u -d "@$epoch" +%Y) TARVO Software"
for name in registrar/Enlist32.exe tools/kpxsign/kpxsign.exe; do
  exe="$build/$name"
  check "$name: PE time stamp is SOURCE_DATE_EPOCH" [ "$(pe_time_stamp "$exe")" = "$epoch" ]
  [ "$name" != registrar/Enlist32.exe ] ||
    check "$name: the version resource says \"$copyright\"" holds_utf16 "$exe" "$copyright"
  "$cross-objcopy" --only-keep-debug "$exe" "$work/$(basename "$name").debug"
  check "$name: has debug information" eval "$cross-objdump -h '$exe' | grep -q debug_info"
  for file in "$exe" "$work/$(basename "$name").debug"; do
    check "$(basename "$file"): no build, source or dependency path" \
      holds_none_of "$file" "$build" "$work" "$root" /var/cache/enlist32-deps
  done
done

finish

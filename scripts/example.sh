#!/usr/bin/env bash
# Builds everything and runs the main job on the bundled example server: signs
# it with a development key, lets Enlist32.exe register it, shows what it
# registered, unregisters it, and shows that a copy with one byte changed is
# refused without being loaded.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ENLIST32_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$build"
source "$root/scripts/wine-env.sh" "$build"
start_wine_session

work="$build/example"
rm -rf "$work" && mkdir -p "$work"
cp "$build/examples/com_server/ExampleServer.dll" "$work/example_server.dll"
clsid='{4C7E2A91-5B3D-4F60-8E1A-2D9C6B0F7A13}'
setup_key='HKLM\Software\TARVO Software\Tarvo'
wine reg add "$setup_key" /v SetupLog /t REG_SZ /d "Z:${work//\//\\}\\setup.log" /f /reg:32 >/dev/null

# The exit status of `wine` keeps only its low byte; the reporter prints all 32 bits.
enlist() {
  echo "\$ Enlist32.exe $*"
  (cd "$work" && wine "$build/tests/support/run_and_report.exe" "$build/registrar/Enlist32.exe" "$@") || true
}
show_registration() {
  wine reg query "HKCR\\CLSID\\$clsid" /s /reg:32 2>/dev/null | tr -d '\r' | grep -v -e '^$' -e '^reg:' | sed 's/^ */  /' \
    | grep . || echo "  (nothing registered)"
}

echo "== signing the example server (BinaryV2, development key of slot 5)"
(cd "$work" && wine "$build/tools/kpxsign/kpxsign.exe" sign --form binary-v2 --dev-slot 5 example_server.dll)
cp "$work/example_server.dll" "$work/changed_server.dll"
# One byte of the signed bytes changed.
offset=1024
byte=$(od -An -tu1 -j $offset -N1 "$work/changed_server.dll" | tr -d ' ')
printf '%b' "$(printf '\\0%03o' $(( (byte + 1) % 256 )))" | dd of="$work/changed_server.dll" bs=1 seek=$offset conv=notrunc status=none

echo "== register"
enlist example_server.dll
show_registration
echo "== unregister"
enlist /u example_server.dll
show_registration
echo "== a copy with one byte changed"
enlist changed_server.dll
show_registration

echo "== setup log ($work/setup.log)"
if [ -f "$work/setup.log" ]; then iconv -f UTF-16 -t UTF-8 "$work/setup.log" | sed 's/^/  /'; else echo "  (none written)"; fi
wine reg delete "$setup_key" /v SetupLog /f /reg:32 >/dev/null 2>&1 || true

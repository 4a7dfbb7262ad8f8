#!/usr/bin/env bash
# Builds the two example installers from a build tree: the MSI (wixl) and the
# NSIS installer (makensis), each carrying Enlist32.exe and ExampleServer.dll.
# The server is signed with the development key of slot 5 first, unless
# SIGNED_SERVER names a copy to ship as it is.
# Usage: examples/installer/build.sh BUILD_DIR OUT_DIR [SIGNED_SERVER]
#   OUT_DIR/example.msi         msiexec /i example.msi /qn   (INSTALLDIR="..." for another folder)
#   OUT_DIR/example-setup.exe   example-setup.exe /S         (/D=folder for another folder)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: build.sh BUILD_DIR OUT_DIR [SIGNED_SERVER]}" && pwd)"
mkdir -p "${2:?usage: build.sh BUILD_DIR OUT_DIR [SIGNED_SERVER]}"
out="$(cd "$2" && pwd)"
signed="${3:-}"

payload="$out/payload"
rm -rf "$payload" && mkdir -p "$payload"
cp "$build/registrar/Enlist32.exe" "$payload/"
if [ -n "$signed" ]; then
  cp "$signed" "$payload/ExampleServer.dll"
else
  cp "$build/examples/com_server/ExampleServer.dll" "$payload/"
  source "$here/../../scripts/wine-env.sh" "$build"
  ensure_wine_prefix
  wine "$build/tools/kpxsign/kpxsign.exe" sign --form binary-v2 --dev-slot 5 "$payload/ExampleServer.dll" >/dev/null
fi

# wixl takes the payload folder relative to the current one (an absolute
# Source is not found).
(cd "$out" && wixl -a x86 -D PayloadDir=payload -o example.msi "$here/example.wxs")
# wixl writes Execute="rollback" actions as immediate ones (type 2130); give
# them their rollback type: exe from an installed file (18), continue on error
# (64), rollback (256), in the script (1024), not impersonated (2048).
msibuild "$out/example.msi" -q "UPDATE CustomAction SET Type = 3410 \
  WHERE Action = 'UnregisterExampleServerOnRollback' OR Action = 'RegisterExampleServerOnRollback'"

makensis -V2 -DPAYLOAD_DIR="$payload" -DOUTFILE="$out/example-setup.exe" "$here/example.nsi" >/dev/null

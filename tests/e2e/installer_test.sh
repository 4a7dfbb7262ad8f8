#!/usr/bin/env bash
# End to end: the example installers of examples/installer/, built here and
# run under Wine (the MSI through Wine's own msiexec, the NSIS installer
# silently). Each installs the example server, registers it through
# Enlist32.exe and uninstalls it again; a copy whose server has one changed
# byte fails and leaves nothing; the MSI's repair registers again; install
# folders with spaces, a non-ASCII name and a path beyond MAX_PATH. The NSIS
# installer undoes a registration that fails part-way, and its uninstaller
# keeps everything when Enlist32.exe refuses /u. Clean-up removes every product
# of the example's upgrade code, whichever package installed it.
# Usage: tests/e2e/installer_test.sh BUILD_DIR
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: installer_test.sh BUILD_DIR}" && pwd)"
source "$root/scripts/wine-env.sh" "$build"
ensure_wine_prefix
# Wine turns its Unix arguments into UTF-16 by the locale: the non-ASCII folder needs UTF-8.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
source "$root/tests/support/e2e_checks.sh"
windows() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
# A C: path as the Unix side sees it.
unix_path() { local rest=${1#C:\\}; printf '%s/drive_c/%s' "$WINEPREFIX" "${rest//\\//}"; }
# The full 32-bit exit status of a Windows program.
status() {
  wine "$build/tests/support/run_and_report.exe" "$@" 2>/dev/null | tr -d '\r' |
    sed -n 's/^exit status: \([0-9]*\).*/\1/p'
}
# One line of the example client's report: "inproc", "threading", "progid", "sum", "loaded".
client() { wine "$build/tests/e2e/example_client.exe" "${@:2}" 2>/dev/null | tr -d '\r' | sed -n "s/^$1: //p"; }
setup_log() { [ -f "$work/setup.log" ] && iconv -f UTF-16 -t UTF-8 "$work/setup.log" | tr -d '\r'; }
logged() { setup_log | grep -qF -- "$1"; }
absent() { [ ! -e "$1" ]; }

clsid='{4C7E2A91-5B3D-4F60-8E1A-2D9C6B0F7A13}'
default_folder='C:\Program Files (x86)\Enlist32 Example'
enlist32='C:\Program Files (x86)\Common Files\Enlist32 Example\Enlist32.exe'
unicode_folder='C:\Enlist32 Prüfung\例 ünïcødé'
long_root='C:\Enlist32 long'
long_folder=$long_root
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do long_folder+="\\folder number $i of a deep tree"; done
setup_key='HKLM\Software\TARVO Software\Tarvo'
nsis_uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Enlist32Example'
# The test server that registers, then fails.
halfway_clsid='{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B08}'

# Windows Installer keeps GUIDs packed: each of the first three groups
# reversed, then each byte's two digits swapped. Packing twice unpacks.
packed_guid() {
  local g=${1//[-\{\}]/} packed i
  packed=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
  for ((i = 16; i < 32; i += 2)); do packed+=${g:i+1:1}${g:i:1}; done
  printf '%s' "$packed"
}
# Every product installed under the example's upgrade code, whichever package
# installed it: each build of the MSI has a product code of its own.
upgrade_code='81A36329-01C5-424F-BD40-7FD509188232'
installed_products() {
  local code
  wine reg query "HKLM\\Software\\Classes\\Installer\\UpgradeCodes\\$(packed_guid "$upgrade_code")" \
    2>/dev/null | tr -d '\r' | grep -oE '^ +[0-9A-Fa-f]{32} ' | while read -r code; do
    code=$(packed_guid "$code")
    printf '{%s-%s-%s-%s-%s}\n' "${code:0:8}" "${code:8:4}" "${code:12:4}" "${code:16:4}" "${code:20:12}"
  done
}

remove_installed_products() {
  local product
  for product in $(installed_products); do wine msiexec /x "$product" /qn >/dev/null 2>&1; done
}

cleanup() {
  # Whatever a failed case left: the product, its folders, the class, the log value.
  remove_installed_products
  rm -rf "$(unix_path "$default_folder")" "$(unix_path "${enlist32%\\*}")" "$(unix_path "${unicode_folder%\\*}")" \
    "$(unix_path "$long_root")"
  wine reg delete "HKCR\\CLSID\\$clsid" /f /reg:32 >/dev/null 2>&1
  wine reg delete 'HKCR\Enlist32Example.Adder' /f /reg:32 >/dev/null 2>&1
  wine reg delete "HKCR\\CLSID\\$halfway_clsid" /f /reg:32 >/dev/null 2>&1
  wine reg delete "$nsis_uninstall_key" /f /reg:32 >/dev/null 2>&1
  wine reg delete "$setup_key" /v SetupLog /f /reg:32 >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
# A run stopped before its clean-up may have left a product behind.
remove_installed_products
wine reg add "$setup_key" /v SetupLog /t REG_SZ /d "$(windows "$work/setup.log")" /f /reg:32 >/dev/null

# --- Both installers, and both again around a server with one changed byte.
check "build: both installers" bash "$root/examples/installer/build.sh" "$build" "$work/good"
cp "$work/good/payload/ExampleServer.dll" "$work/changed.dll"
flip_byte "$work/changed.dll" 1024
check "build: both installers around the changed server" \
  bash "$root/examples/installer/build.sh" "$build" "$work/changed" "$work/changed.dll"

# --- The MSI's tables: wixl would place After="InstallFiles" after InstallFinalize
# and write rollback actions as immediate ones.
msi_row() { msiinfo export "$work/good/example.msi" "$1" | tr -d '\r' | grep -qxF -- "$2"; }
while IFS='|' read -r action type target sequence condition; do
  check "msi: $action at $sequence ($condition)" msi_row InstallExecuteSequence "$action	$condition	$sequence"
  [ "$type" = - ] || check "msi: $action is type $type" msi_row CustomAction "$action	$type	Enlist32.exe	$target	"
done <<'EOF'
RemoveFiles|-|-|3500|
RegisterExampleServerOnRollback|3410|"[#ExampleServer.dll]"|3498|&Complete=2
UnregisterExampleServer|3090|/u "[#ExampleServer.dll]"|3499|&Complete=2
InstallFiles|-|-|4000|
UnregisterExampleServerOnRollback|3410|/u "[#ExampleServer.dll]"|4001|&Complete=3
RegisterExampleServer|3090|"[#ExampleServer.dll]"|4002|&Complete=3
EOF

# --- Install and uninstall through each installer.
install() {  # kind, package folder, install folder ('' for the default)
  case $1 in
    msi) status msiexec /i "$(windows "$work/$2/example.msi")" /qn ${3:+"INSTALLDIR=\"$3\""} ;;
    nsis) status "$(windows "$work/$2/example-setup.exe")" /S ${3:+"/D=$3"} ;;
  esac
}
uninstall() {  # kind, install folder
  case $1 in
    msi) status msiexec /x "$(windows "$work/good/example.msi")" /qn ;;
    # _?= runs the uninstaller in place and waits; NSIS then leaves the uninstaller itself.
    nsis) status "$2\\uninstall.exe" /S "_?=$2" ;;
  esac
}
# No file below the outermost folder the installation made, no install folder
# and no Enlist32 folder. Empty folders above the install folder stay, as
# both installers leave them; they go here so that the next case starts clean.
nothing_left() {  # kind, install folder
  local folder outermost files
  folder=$(unix_path "$2")
  outermost=$(unix_path "$(outermost_new_folder "$2")")
  files=$(find "$outermost" "$(unix_path "${enlist32%\\*}")" -type f 2>/dev/null)
  # _?= keeps the running uninstaller.
  [ "$1" = nsis ] && [ "$files" = "$folder/uninstall.exe" ] && rm -f "$folder/uninstall.exe" && rmdir "$folder" &&
    files=
  [ -z "$files" ] && [ ! -e "$folder" ] && [ ! -e "$(unix_path "${enlist32%\\*}")" ] && rm -rf "$outermost"
}
# The first folder of the path below C:\ or C:\Program Files (x86), which exist before.
# shellcheck disable=SC1003  # Windows folder names: a backslash ends them, quoted
outermost_new_folder() {
  local prefix='C:\'
  case $1 in 'C:\Program Files (x86)\'*) prefix='C:\Program Files (x86)\' ;; esac
  local rest=${1#"$prefix"}
  printf '%s%s' "$prefix" "${rest%%\\*}"
}

installs_and_uninstalls() {  # kind, label, install folder ('' for the default)
  local kind=$1 what="$1 $2" folder=${3:-$default_folder} server
  server="$folder\\ExampleServer.dll"
  rm -f "$work/setup.log"
  check "$what: installs (0)" [ "$(install "$kind" good "$3")" = 0 ]
  check "$what: files present" [ -f "$(unix_path "$server")" -a -f "$(unix_path "$enlist32")" ]
  check "$what: InprocServer32 names the installed library" [ "$(client inproc)" = "$server" ]
  check "$what: ThreadingModel Apartment" [ "$(client threading)" = Apartment ]
  check "$what: the ProgID names the class" [ "$(client progid)" = "$clsid" ]
  check "$what: setup log has Enlist32's start-up line" \
    logged "Running Enlist32.exe with following command line arguments: \"$enlist32\" \"$server\""
  check "$what: CoCreateInstance in another process, Add(2, 40)" [ "$(client sum create)" = 42 ]
  check "$what: COM loaded the installed library" [ "$(client loaded create)" = "$server" ]
  if [ "$kind" = msi ] && [ -z "$3" ]; then
    check "msi: the class is in the 32-bit registry view" eval "wine reg query 'HKCR\\CLSID\\$clsid' /reg:32 >/dev/null 2>&1"
    check "msi: and not in the 64-bit one" eval "! wine reg query 'HKCR\\CLSID\\$clsid' /reg:64 >/dev/null 2>&1"
    repairs_registration
  fi
  check "$what: uninstalls (0)" [ "$(uninstall "$kind" "$folder")" = 0 ]
  check "$what: unregistered through Enlist32 /u" logged "\"$enlist32\" /u \"$server\""
  check "$what: no registration left" [ "$(client inproc)" = "(none)" -a "$(client progid)" = "(none)" ]
  check "$what: no files left" nothing_left "$kind" "$folder"
}

# Wine's msiexec /fa passes the package to MsiReinstallProduct as if it were a
# product code (1605) and leaves product codes unimplemented: the repair runs
# through the properties /fa stands for.
repairs_registration() {
  wine reg delete "HKCR\\CLSID\\$clsid" /f /reg:32 >/dev/null 2>&1
  wine reg delete 'HKCR\Enlist32Example.Adder' /f /reg:32 >/dev/null 2>&1
  rm -f "$(unix_path "$default_folder\\ExampleServer.dll")"
  check "msi repair: damaged" [ "$(client inproc)" = "(none)" ]
  check "msi repair: REINSTALL=ALL REINSTALLMODE=a (0)" [ "$(status msiexec /i "$(windows "$work/good/example.msi")" \
    REINSTALL=ALL REINSTALLMODE=a /qn)" = 0 ]
  check "msi repair: the library is back and registered" [ "$(client loaded create)" = "$default_folder\\ExampleServer.dll" ]
}

# An install that Enlist32.exe refuses fails with a status that says so and
# leaves no file and no registration.
refused() {  # kind, label, package folder, install folder, installer's status, Enlist32's log line
  local what="$1 $2" folder=${4:-$default_folder}
  rm -f "$work/setup.log"
  check "$what: fails ($5)" [ "$(install "$1" "$3" "$4")" = "$5" ]
  check "$what: Enlist32 said why" logged "$6"
  check "$what: no registration" [ "$(client inproc)" = "(none)" -a "$(client progid)" = "(none)" ]
  check "$what: no files" nothing_left "$1" "$folder"
}

# Wine's msiexec ends a failed installation with 1627 where Windows gives 1603;
# the NSIS installer ends with Enlist32's own status. Beyond MAX_PATH Enlist32
# cannot resolve the library's path (status 2) and the installation is undone.
refused_signature="Unable to verify file signature."
refused_long="Unable to get the full path of the dynamic linking library."
for kind in msi nsis; do
  installs_and_uninstalls "$kind" "Program Files" ""
  installs_and_uninstalls "$kind" "non-ASCII folder" "$unicode_folder"
done
refused msi "changed server" changed "" 1627 "$refused_signature"
refused nsis "changed server" changed "" 40961 "$refused_signature"
refused msi "folder beyond MAX_PATH" good "$long_folder" 1627 "$refused_long"
refused nsis "folder beyond MAX_PATH" good "$long_folder" 2 "$refused_long"

# --- Failures part-way. A server that registers, then fails: the NSIS
# installation undoes the part registered and the files, and ends with
# Enlist32's status (E_FAIL). The MSI is not run here: Wine's msiexec removes
# the installed files before it runs the rollback action that would call
# Enlist32.exe /u, so under Wine that registration stays.
halfway_registered() { wine reg query "HKCR\\CLSID\\$halfway_clsid" /reg:32 >/dev/null 2>&1; }
cp "$build/tests/support/com_servers/testcom_halfway.dll" "$work/halfway.dll"
wine "$build/tools/kpxsign/kpxsign.exe" sign --form binary-v2 --dev-slot 5 "$work/halfway.dll" >/dev/null 2>&1
check "build: both installers around a server that registers, then fails" \
  bash "$root/examples/installer/build.sh" "$build" "$work/halfway" "$work/halfway.dll"
server="$default_folder\\ExampleServer.dll"
what="nsis registration failing part-way"
rm -f "$work/setup.log"
check "$what: fails (2147500037)" [ "$(install nsis halfway "")" = 2147500037 ]
check "$what: Enlist32 registered" logged "\"$enlist32\" \"$server\""
check "$what: then unregistered" logged "\"$enlist32\" /u \"$server\""
check "$what: nothing of the registration left" eval '! halfway_registered'
check "$what: no files" nothing_left nsis "$default_folder"

# An uninstall whose /u Enlist32 refuses (the installed server changed) ends
# with that status and keeps the files, the uninstaller and its entry, so that
# it can be run again once the server is whole.
what="nsis uninstall with /u refused"
check "$what: installs (0)" [ "$(install nsis good "")" = 0 ]
cp "$work/changed.dll" "$(unix_path "$server")"
check "$what: fails (40961)" [ "$(uninstall nsis "$default_folder")" = 40961 ]
for file in "$server" "$default_folder\\uninstall.exe" "$enlist32"; do
  check "$what: keeps $file" [ -f "$(unix_path "$file")" ]
done
check "$what: the registration stays" [ "$(client inproc)" = "$server" ]
check "$what: the uninstall entry stays" eval "wine reg query '$nsis_uninstall_key' /reg:32 >/dev/null 2>&1"
cp "$work/good/payload/ExampleServer.dll" "$(unix_path "$server")"
check "$what: run again with the server whole (0)" [ "$(uninstall nsis "$default_folder")" = 0 ]
check "$what: then nothing left" nothing_left nsis "$default_folder"

finish

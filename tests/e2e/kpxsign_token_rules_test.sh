#!/usr/bin/env bash
# The rules of kpxsign's token keys that a signature alone does not show:
# - a key made in a SoftHSM2 token is sensitive, always sensitive, not
#   extractable and never extractable, each attribute read back on its own;
# - the module is the URI's module-path, else --pkcs11-module, else
#   $KPXSIGN_PKCS11_MODULE, in both builds: each row names missing modules
#   where it must not look, and the message names the one it tried;
# - kpxsign.exe takes the module's own imports from the module's folder and
#   the system folder only, never from the current folder (the stand-in
#   module built to import enlist32_sibling.dll, with planted copies that
#   leave a marker when loaded).
# Usage: tests/e2e/kpxsign_token_rules_test.sh KPXSIGN BUILD_DIR STAND_IN_MODULE
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/support/e2e_checks.sh"
usage="usage: kpxsign_token_rules_test.sh KPXSIGN BUILD_DIR STAND_IN_MODULE"
kpxsign=$(absolute_path "${1:?$usage}")
build="$(cd "${2:?$usage}" && pwd)"
stand_in=$(absolute_path "${3:?$usage}")
source "$root/scripts/wine-env.sh" "$build"
start_wine_session

work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k >/dev/null 2>&1 || true' EXIT
cd "$work" || exit 1
module=/usr/lib/softhsm/libsofthsm2.so
python=/usr/bin/python3  # the interpreter Debian's bindings are for
exe() { wine "$build/tools/kpxsign/kpxsign.exe" "$@"; }
native() { "$kpxsign" "$@"; }
# PIN files only their owner may read: the made token's and the stand-in's.
echo 1234 >pin && chmod 600 pin
echo kx-739158 >stand-in.pin && chmod 600 stand-in.pin

# --- Keys made in the token: every protection attribute, read back.
mkdir tokens
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" >softhsm2.conf
export SOFTHSM2_CONF="$work/softhsm2.conf"
softhsm2-util --init-token --free --label made --so-pin 99999999 --pin 1234 >/dev/null
for size in 1024 2048; do
  native keygen --size "$size" --out "pkcs11:token=made;object=key$size" --pkcs11-module "$module" --pin-file pin \
    >/dev/null
  check "keygen: a $size-bit key made in the token" [ $? = 0 ]
  protection=$("$python" "$root/tests/support/token_keys.py" protection "$module" made pin "key$size")
  check "keygen: the $size-bit key is sensitive, always sensitive, not and never extractable ($protection)" \
    [ "$protection" = "sensitive=1 always-sensitive=1 extractable=0 never-extractable=1" ]
done

# --- Where the module comes from when more than one place names it. The
# modules named "missing" do not exist: a tool that looks at one of them
# fails and says so.
dll=$(winepath -w "$build/tests/support/pkcs11_stand_in.dll" 2>/dev/null)
# tool, the module that works, the missing ones' folder
while read -r tool good missing; do
  # URI's module-path, --pkcs11-module, KPXSIGN_PKCS11_MODULE (- for none), the one used
  while read -r in_uri option environment used; do
    name() { case $1 in good) printf '%s' "$good" ;; *) printf '%s%s.module' "$missing" "$1" ;; esac; }
    uri='pkcs11:token=signer;object=slot5'
    [ "$in_uri" = - ] || uri+="?module-path=$(name "$in_uri")"
    arguments=(pubkey --out key.pem --pin-file stand-in.pin)
    [ "$option" = - ] || arguments+=(--pkcs11-module "$(name "$option")")
    rm -f key.pem
    (
      unset KPXSIGN_PKCS11_MODULE
      [ "$environment" = - ] || KPXSIGN_PKCS11_MODULE=$(name "$environment")
      [ "$environment" = - ] || export KPXSIGN_PKCS11_MODULE
      "$tool" "${arguments[@]}" "$uri" </dev/null >/dev/null 2>error.txt
    )
    code=$?
    what="$tool: module-path $in_uri, --pkcs11-module $option, environment $environment"
    if [ "$used" = good ]; then
      check "$what: the working module is used (status $code)" [ "$code" = 0 -a -s key.pem ]
    else
      check "$what: the $used module is tried (status $code)" [ "$code" = 4 ]
      check "$what: the message names it" contains error.txt "cannot load the PKCS#11 module $(name "$used")"
    fi
  done <<'ROWS'
uri option environment uri
- option environment option
- - environment environment
good option environment good
- good environment good
- - good good
ROWS
done <<ROWS
native $stand_in $work/
exe $dll C:\\nowhere\\
ROWS

# --- kpxsign.exe's module load and a dependency planted in the current folder.
# lib\ holds the importing module, and its dependency unless the row removes it.
imports="$build/tests/support/pkcs11_stand_in_imports/pkcs11_stand_in_imports.dll"
sibling="$build/tests/support/planted/planted_sibling/enlist32_sibling.dll"
# beside the module (yes/no), status, the message
while read -r beside status message; do
  rm -rf lib ./*.loaded imports.pem
  mkdir lib
  cp "$imports" lib/module.dll
  [ "$beside" = no ] || cp "$sibling" lib/
  cp "$sibling" .
  exe pubkey --out imports.pem --pkcs11-module 'lib\module.dll' --pin-file stand-in.pin 'pkcs11:token=signer;object=slot5' </dev/null \
    >/dev/null 2>error.txt
  code=$?
  what="exe, the dependency beside the module: $beside"
  check "$what: status $status (got $code)" [ "$code" = "$status" ]
  [ -z "$message" ] || check "$what: $message" contains error.txt "$message"
  check "$what: the current folder's copy was never loaded" [ ! -e enlist32_sibling.dll.loaded ]
  [ "$beside" = no ] || check "$what: the copy beside the module was loaded" [ -e lib/enlist32_sibling.dll.loaded ]
done <<'ROWS'
yes 0
no 4 cannot load the PKCS#11 module lib\module.dll
ROWS

finish

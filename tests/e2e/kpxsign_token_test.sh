#!/usr/bin/env bash
# kpxsign signing with keys inside a PKCS#11 token: SoftHSM2 tokens made in a
# temporary folder (SOFTHSM2_CONF), holding development keys 2 (1024-bit) and
# 5 (2048-bit) as sensitive, non-extractable private keys. Every form is signed
# inside the token; each result verifies with kpxsign, with OpenSSL's DSA check
# of the same digest and, for the binary forms, with Enlist32.exe registering
# the test server. The private value cannot be read out; every bad input ends
# with its status and message and leaves the file untouched. Keys made in the
# token give a key table; kpxsign.exe and Enlist32.exe built with it (a release
# build) verify what they sign, Enlist32.exe registers the test server signed by
# them and refuses a development-key signature.
# A stand-in module (tests/support/pkcs11_stand_in.cpp, built by both builds)
# holds the token states SoftHSM2 cannot reach: a locked token, and one without
# CKM_DSA; and, since SoftHSM2 has no Windows module, the token kpxsign.exe
# signs with under Wine (the development keys: its signatures must equal the
# --dev-slot ones byte for byte).
# Usage: tests/e2e/kpxsign_token_test.sh KPXSIGN BUILD_DIR STAND_IN_MODULE
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/support/e2e_checks.sh"
kpxsign=$(absolute_path "$1")
build="$(cd "${2:?usage: kpxsign_token_test.sh KPXSIGN BUILD_DIR STAND_IN_MODULE}" && pwd)"
stand_in=$(absolute_path "${3:?usage: kpxsign_token_test.sh KPXSIGN BUILD_DIR STAND_IN_MODULE}")
source "$root/scripts/wine-env.sh" "$build"
ensure_wine_prefix

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# Every kpxsign run's output is kept as well: no run may show the PIN.
outputs="$work/outputs.txt"
logged() {
  local status=0
  "$@" >"$work/run.out" 2>"$work/run.err" || status=$?
  cat "$work/run.out" "$work/run.err" >>"$outputs"
  cat "$work/run.out"
  cat "$work/run.err" >&2
  return "$status"
}
# The native kpxsign through a script that does the same (dual-sign.sh runs it too).
real_kpxsign=$kpxsign
kpxsign="$work/kpxsign-logged"
cat >"$kpxsign" <<EOF
#!/usr/bin/env bash
status=0
"$real_kpxsign" "\$@" >"$work/wrapped.out" 2>"$work/wrapped.err" || status=\$?
cat "$work/wrapped.out" "$work/wrapped.err" >>"$outputs"
cat "$work/wrapped.out"
cat "$work/wrapped.err" >&2
exit \$status
EOF
chmod +x "$kpxsign"
module=/usr/lib/softhsm/libsofthsm2.so
python=/usr/bin/python3  # the interpreter Debian's bindings are for
keys() { "$python" "$root/tests/support/token_keys.py" "$@"; }
openssl_file() { "$python" "$root/tests/support/dsa_openssl_files.py" "$@"; }
enlist() { exit_status "$build/registrar/Enlist32.exe" "$@"; }

mkdir tokens
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" >softhsm2.conf
export SOFTHSM2_CONF="$work/softhsm2.conf"
pin_code=kx-739158  # the stand-in token's PIN too
echo "$pin_code" >pin
echo 0000 >wrong.pin
chmod 600 pin wrong.pin  # a PIN file others may read is refused
for token in release second; do
  softhsm2-util --init-token --free --label "$token" --so-pin 99999999 --pin "$pin_code" >/dev/null
done
keys import "$module" release pin 5 v2 05
keys import "$module" release pin 2 v1 02
keys import "$module" second pin 2 v1 12  # the binary-v1 key of the pair, in a second token
keys import "$module" release pin 5 twin 21
keys import "$module" release pin 5 twin 22
# shellcheck disable=SC2016  # expanded by eval when the check runs
check "the private value cannot be read out" eval '! keys read-value "$module" release pin v2 >/dev/null'

token_sign() { "$kpxsign" sign --pkcs11-module "$module" --pin-file pin "$@"; }
# binary-v1 alone over a PE image is signed only when asked for (an MD5 digest only).
allow_md5() {  # form: sets md5 to the option that form needs
  md5=()
  [ "$1" != binary-v1 ] || md5=(--allow-md5)
}

# The block's digest and signature checked by OpenSSL with a public key.
openssl_verifies() {  # report, public key PEM
  openssl_file bytes "$(sed -n 's/^digest .*: //p' "$1" | head -1)" digest.bin
  openssl_file signature "$(sed -n 's/^signature: //p' "$1" | head -1)" signature.der
  openssl pkeyutl -verify -pubin -inkey "$2" -in digest.bin -sigfile signature.der >/dev/null
}
openssl_file public-pem 2 slot2.pem
openssl_file public-pem 5 slot5.pem

printf 'a text file\r\n' >text.txt
cp "$build/tests/support/com_servers/testcom_ok.dll" server.dll
# form, input, slot of the first block, then the key options
while read -r form input slot options; do
  cp "$input" "signed.$form"
  eval "token_sign --form $form $options signed.$form" >/dev/null
  check "$form: signed in the token" [ $? = 0 ]
  "$kpxsign" verify "signed.$form" >report.txt
  check "$form: kpxsign verifies" contains report.txt "result: verified"
  check "$form: OpenSSL verifies the same digest" openssl_verifies report.txt "slot$slot.pem"
  [ "$input" = server.dll ] || continue
  check "$form: Enlist32.exe registers" [ "$(enlist "signed.$form")" = 0 ]
  check "$form: registered" registered
  enlist /u "signed.$form" >/dev/null
done <<'CASES'
text-v1 text.txt 2 --key 'pkcs11:token=release;object=v1'
text-v2 text.txt 5 --key 'pkcs11:object=v2;token=release'
binary-v1 server.dll 2 --key 'pkcs11:token=release;id=%02' --allow-md5
binary-v2 server.dll 5 --key 'pkcs11:token=release;object=v2?pin-source=file:pin'
binary-v2+binary-v1 server.dll 5 --key 'pkcs11:token=release;object=v2' --v1-key 'pkcs11:token=second;object=v1'
CASES
awk '/^second block/ { s = 1; next } s && /^slot .*accepts/ { ok = 1 } END { exit !ok }' report.txt
check "binary-v2+binary-v1: the second token's binary-v1 block verifies too" [ $? = 0 ]

token_sign --form binary-v2 --key 'pkcs11:token=release;object=v2' --cert-table-size 4096 --out reserved.dll \
  server.dll >/dev/null
"$kpxsign" verify reserved.dll >report.txt
check "--cert-table-size: verifies" contains report.txt "result: verified"
check "--cert-table-size: table reserved" contains report.txt "4096"
KPXSIGN_PKCS11_MODULE="$module" "$kpxsign" sign --pin-file pin --form text-v2 \
  --key 'pkcs11:token=release;object=v2' --out env.txt text.txt >/dev/null
check "the module from KPXSIGN_PKCS11_MODULE" [ $? = 0 ]
"$kpxsign" sign --form text-v2 --key 'pkcs11:token=release;object=v2' --out none.txt text.txt 2>error.txt
check "no module anywhere: usage (2)" [ $? = 2 ]
check "no module anywhere: says how to name one" contains error.txt "give --pkcs11-module PATH or set KPXSIGN_PKCS11_MODULE"

# --- Keys made in the token: ten, for a key table with a key file in slot 1.
"$kpxsign" keygen --size 1024 --out slot1.txt >/dev/null
uris=(slot1.txt)
for n in 2 3 4 5 6 7 8 9 10; do
  size=2048
  [ "$n" -gt 4 ] || size=1024
  uris+=("pkcs11:token=second;object=made$n;id=%$(printf '%02x' "$n")")
  "$kpxsign" keygen --size "$size" --out "${uris[-1]}" --pkcs11-module "$module" --pin-file pin >/dev/null
  check "keygen $size-bit key $n in the token" [ $? = 0 ]
done
# shellcheck disable=SC2016  # expanded by eval when the check runs
check "a made key's private value cannot be read out" eval '! keys read-value "$module" second pin made10 >/dev/null'
"$kpxsign" keygen --size 2048 --out "${uris[9]}" --pkcs11-module "$module" --pin-file pin 2>error.txt
check "keygen over an existing key: key error (4)" [ $? = 4 ]
check "keygen over an existing key: says so" contains error.txt "the token already holds a key that the URI names"
"$kpxsign" keytable --out table.inc --pkcs11-module "$module" --pin-file pin "${uris[@]}" >/dev/null
check "keytable from a key file and token objects" [ $? = 0 ]
# Enlist32.exe and kpxsign.exe built with that table: a release build, since
# the table holds no development key. They trust the made keys only.
bash "$root/scripts/release.sh" --key-table "$work/table.inc" --build "$work/build-release" \
  --out "$work/release" >release.log 2>&1
status=$?
check "Enlist32.exe and kpxsign.exe built with the key table of the token's keys (status $status)" [ "$status" = 0 ]
[ "$status" = 0 ] || cat release.log
made_enlist() { exit_status "$work/release/Enlist32.exe" "$@"; }
made_kpxsign() { logged wine "$work/release/kpxsign.exe" "$@" 2>/dev/null; }
check "Enlist32.exe with the made table: a development-key signature is refused (40961)" \
  [ "$(made_enlist signed.binary-v2)" = 40961 ]
# form, input, made key of the first block, and of the binary-v1 block of a
# pair; the program tries slots 1-3 for the v1 forms and 5-7 for the v2 forms
while read -r form input n v1; do
  "$kpxsign" pubkey "${uris[n - 1]}" --out "made$n.pem" --pkcs11-module "$module" --pin-file pin >/dev/null
  check "pubkey $n: exported" [ $? = 0 ]
  check "pubkey $n: the key table holds it in slot $n" "$python" - "$n" <<'PY'
import re, sys
from cryptography.hazmat.primitives.serialization import load_pem_public_key
n = sys.argv[1]
body = re.search(r"kSlot%sY\[\] = \{([^}]*)\}" % n, open("table.inc").read()).group(1)
y = int("".join(re.findall(r"0x([0-9A-Fa-f]{2})", body)), 16)
sys.exit(y != load_pem_public_key(open("made%s.pem" % n, "rb").read()).public_numbers().y)
PY
  cp "$input" "made.$form"
  allow_md5 "$form"
  token_sign --form "$form" "${md5[@]}" --key "${uris[n - 1]}" ${v1:+--v1-key "${uris[v1 - 1]}"} \
    "made.$form" >/dev/null
  check "$form with made key $n: signed in the token" [ $? = 0 ]
  made_kpxsign verify "made.$form" >made.txt
  check "$form with made key $n: kpxsign.exe with the made table verifies" contains made.txt "result: verified"
  "$kpxsign" verify "made.$form" >report.txt
  check "$form with made key $n: OpenSSL verifies with the exported key" openssl_verifies report.txt "made$n.pem"
  [ "$input" = server.dll ] || continue
  check "$form with made key $n: the development build refuses it (40961)" [ "$(enlist "made.$form")" = 40961 ]
  check "$form with made key $n: Enlist32.exe with the made table registers" [ "$(made_enlist "made.$form")" = 0 ]
  check "$form with made key $n: registered" registered
  made_enlist /u "made.$form" >/dev/null
  check "$form with made key $n: unregistered" eval '! registered'
done <<'CASES'
text-v1 text.txt 2
binary-v1 server.dll 3
text-v2 text.txt 5
binary-v2 server.dll 7
binary-v2+binary-v1 server.dll 6 2
CASES

# --- dual-sign.sh with no private key file: our keys and the Authenticode key
# in tokens. The Authenticode key has a token of its own: the OpenSSL engine
# cannot list a token that holds DSA private keys.
softhsm2-util --init-token --free --label authenticode --so-pin 99999999 --pin "$pin_code" >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout auth.key -out auth.crt -days 2 -subj "/CN=Enlist32 token test" \
  2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in auth.key -out auth.p8
softhsm2-util --import auth.p8 --token authenticode --label auth --id a1 --pin "$pin_code" >/dev/null
rm auth.key auth.p8
cp server.dll dual.dll
bash "$root/scripts/dual-sign.sh" --build "$build" --kpxsign "$kpxsign" --allow-development-keys \
  --form binary-v2+binary-v1 --pkcs11-module "$module" --pin-file pin \
  --kpx-key 'pkcs11:token=release;object=v2' --v1-kpx-key 'pkcs11:token=second;object=v1' \
  --cert auth.crt --key 'pkcs11:token=authenticode;object=auth' --pass-file pin --ca-file auth.crt dual.dll 2>dual.log
check "dual-sign.sh with every key in a token" [ $? = 0 ]
check "dual-sign: osslsigncode verifies" eval 'osslsigncode verify -CAfile auth.crt -in dual.dll >/dev/null 2>&1'
"$kpxsign" verify dual.dll >report.txt
check "dual-sign: kpxsign verifies" contains report.txt "result: verified"
check "dual-sign: Enlist32.exe registers" [ "$(enlist dual.dll)" = 0 ]
check "dual-sign: registered" registered
enlist /u dual.dll >/dev/null

# --- The same token code in kpxsign.exe, which loads a DLL module with
# LoadLibrary. SoftHSM2 is a Linux module only, so both builds sign with the
# stand-in's "signer" token here: its keys are the development keys and it
# signs as they do, so a token signature equals the --dev-slot one byte for byte.
exe() { logged wine "$build/tools/kpxsign/kpxsign.exe" "$@"; }
native() { "$kpxsign" "$@"; }
stand_in_dll="$build/tests/support/pkcs11_stand_in.dll"
dll=$(winepath -w "$stand_in_dll" 2>/dev/null)
signer='pkcs11:token=signer;object=slot'
# form, input, development slot of the first block, and of the binary-v1 block of a pair
while read -r form input slot v1; do
  for tool in native exe; do
    stand_in_module=$stand_in
    [ "$tool" = native ] || stand_in_module=$dll
    cp "$input" "token.$form"
    cp "$input" "dev.$form"
    allow_md5 "$form"
    $tool sign --form "$form" "${md5[@]}" --key "$signer$slot" ${v1:+--v1-key "$signer$v1"} \
      --pkcs11-module "$stand_in_module" --pin-file pin "token.$form" >/dev/null
    check "$tool, $form: signed in the stand-in token" [ $? = 0 ]
    $tool sign --form "$form" "${md5[@]}" --dev-slot "$slot" ${v1:+--v1-dev-slot "$v1"} "dev.$form" \
      >/dev/null
    check "$tool, $form: the same bytes as the development key's signature" same "token.$form" "dev.$form"
  done
  exe verify "token.$form" >report.txt
  check "exe, $form: kpxsign.exe verifies" contains report.txt "result: verified"
  [ "$input" = server.dll ] || continue
  check "exe, $form: Enlist32.exe registers" [ "$(enlist "token.$form")" = 0 ]
  enlist /u "token.$form" >/dev/null
done <<'CASES'
text-v1 text.txt 2
text-v2 text.txt 6
binary-v1 server.dll 1
binary-v2 server.dll 5
binary-v2+binary-v1 server.dll 7 3
CASES
signer_keys=()
for n in 1 2 3 4 5 6 7 8 9 10; do signer_keys+=("$signer$n"); done
exe keytable --out stand_in.inc --pkcs11-module "$dll" --pin-file pin "${signer_keys[@]}" >/dev/null
check "exe: keytable from the token's public keys" [ $? = 0 ]
check "exe: the table holds the development keys" \
  cmp -s <(grep -v '^//' stand_in.inc) <(grep -v '^//' "$root/signature/dsa/dev_public_keys.inc")
# A module named by a relative path, and one named by the environment.
cp "$stand_in_dll" module.dll
exe pubkey --out relative.pem --pkcs11-module '.\module.dll' --pin-file pin 'pkcs11:token=signer;id=%05' >/dev/null
check "exe: pubkey with a module named by a relative path" [ $? = 0 ]
KPXSIGN_PKCS11_MODULE="$dll" exe pubkey --out environment.pem --pin-file pin "${signer}5" >/dev/null
check "exe: pubkey with the module from KPXSIGN_PKCS11_MODULE" same relative.pem environment.pem
check "exe: the exported key is slot 5's" cmp -s relative.pem slot5.pem
# kpxsign.exe narrows its DLL search at start: the stand-in's bare-name load of
# its helper does not reach a copy planted in the current directory.
mkdir planted
cp "$build/tests/support/planted/planted_probe/enlist32_probe.dll" planted/
(cd planted && exe pubkey --out ../planted.pem --pkcs11-module "$dll" --pin-file ../pin "${signer}5" >/dev/null)
check "exe: pubkey with a helper planted in the current directory" same planted.pem slot5.pem
check "exe: the planted helper is not loaded" [ ! -e planted/enlist32_probe.dll.loaded ]
# dual-sign.sh with kpxsign.exe: the Windows module named in the keys' URIs.
openssl req -x509 -newkey rsa:2048 -nodes -keyout file-auth.key -out file-auth.crt -days 2 \
  -subj "/CN=Enlist32 token test" 2>/dev/null
cp server.dll exe-dual.dll
bash "$root/scripts/dual-sign.sh" --build "$build" --allow-development-keys --form binary-v2+binary-v1 \
  --pin-file pin --kpx-key "${signer}5?module-path=$stand_in_dll" --v1-kpx-key "${signer}2?module-path=$stand_in_dll" \
  --cert file-auth.crt --key file-auth.key --ca-file file-auth.crt exe-dual.dll >/dev/null 2>&1
check "exe: dual-sign.sh with the token's module in the URIs" [ $? = 0 ]
check "exe: the dual-signed file registers" [ "$(enlist exe-dual.dll)" = 0 ]
enlist /u exe-dual.dll >/dev/null

# --- Bad inputs: status, message, and the file untouched; no message shows a URI's query.
cp text.txt original.txt
cp pin open.pin
cp pin group.pin
chmod 644 open.pin
chmod 640 group.pin
cp "$stand_in" bare.so  # a module of a bare name in the current directory is never loaded
# the tool, status, the message, then the arguments after "sign --form F"
while IFS='|' read -r tool status message form arguments; do
  cp original.txt text.txt  # each row's own file: one wrongly signed leaves the next rows alone
  eval "$tool sign --form $form $arguments text.txt" >/dev/null 2>error.txt
  code=$?
  check "$tool, $message: status $status (got $code)" [ "$code" = "$status" ]
  check "$tool, $message: said" contains error.txt "$message"
  check "$tool, $message: file untouched" same text.txt original.txt
  check "$tool, $message: no query shown" eval '! grep -qE "\?(pin-|module-path)" error.txt'
done <<CASES
native|4|wrong PIN for the token|text-v2|--key 'pkcs11:token=release;object=v2' --pkcs11-module $module --pin-file wrong.pin
native|4|the token is locked (its user PIN is blocked)|text-v2|--key 'pkcs11:token=locked;object=k' --pkcs11-module $stand_in --pin-file pin
native|4|the token no-dsa does not offer CKM_DSA|text-v2|--key 'pkcs11:token=no-dsa;object=k' --pkcs11-module $stand_in --pin-file pin
native|4|the token needs a PIN|text-v2|--key 'pkcs11:token=release;object=v2' --pkcs11-module $module
native|4|cannot load the PKCS#11 module|text-v2|--key 'pkcs11:object=v2' --pkcs11-module $work/none.so --pin-file pin
native|4|is not a PKCS#11 module (no C_GetFunctionList)|text-v2|--key 'pkcs11:object=v2' --pkcs11-module $(ldconfig -p | sed -n 's/.*libm.so.6.*=> //p' | head -1) --pin-file pin
native|4|no private key in the token matches the URI|text-v2|--key 'pkcs11:token=release;object=v3' --pkcs11-module $module --pin-file pin
native|4|no token matches the URI|text-v2|--key 'pkcs11:token=nowhere;object=v2' --pkcs11-module $module --pin-file pin
native|4|more than one private key in the token matches the URI|text-v2|--key 'pkcs11:token=release;object=twin' --pkcs11-module $module --pin-file pin
native|4|tokens match the URI; name one with token=|text-v1|--key 'pkcs11:object=v1' --pkcs11-module $module --pin-file pin
native|4|the key does not fit the form text-v1|text-v1|--key 'pkcs11:token=release;object=v2' --pkcs11-module $module --pin-file pin
native|4|the key does not fit the form binary-v1|binary-v2+binary-v1|--key 'pkcs11:token=release;object=v2' --v1-key 'pkcs11:token=release;object=v2' --pkcs11-module $module --pin-file pin
native|4|cannot read the PIN from $work/none.pin|text-v2|--key 'pkcs11:token=release;object=v2' --pkcs11-module $module --pin-file $work/none.pin
native|2|unknown attribute colour|text-v2|--key 'pkcs11:token=release;colour=red' --pkcs11-module $module --pin-file pin
native|2|bad percent escape in object|text-v2|--key 'pkcs11:object=%zz' --pkcs11-module $module --pin-file pin
native|2|pkcs11:object=v2?...: pin-value is refused|text-v2|--key 'pkcs11:object=v2?pin-value=$pin_code' --pkcs11-module $module
native|2|pkcs11:pin-value=...?...: pin-value is refused|text-v2|--key 'pkcs11:pin-value=$pin_code?module-path=$module'
native|4|pkcs11:token=release;object=v2?...: wrong PIN for the token|text-v2|--key 'pkcs11:token=release;object=v2?pin-source=wrong.pin&module-path=$module'
native|4|the PIN file open.pin can be read by other users (mode 0644): make it readable by its owner only|text-v2|--key 'pkcs11:token=release;object=v2' --pkcs11-module $module --pin-file open.pin
native|4|the PIN file group.pin can be read by other users (mode 0640)|text-v2|--key 'pkcs11:token=release;object=v2?pin-source=group.pin' --pkcs11-module $module
native|2|the PKCS#11 module bare.so is a bare name, which the loader would search for|text-v2|--key '${signer}5' --pkcs11-module bare.so --pin-file pin
native|2|the PKCS#11 module bare.so is a bare name|text-v2|--key '${signer}5?module-path=bare.so' --pin-file pin
KPXSIGN_PKCS11_MODULE=bare.so native|2|the PKCS#11 module bare.so is a bare name|text-v2|--key '${signer}5' --pin-file pin
exe|4|wrong PIN for the token|text-v2|--key '${signer}5' --pkcs11-module '$dll' --pin-file wrong.pin
exe|4|the token is locked (its user PIN is blocked)|text-v2|--key 'pkcs11:token=locked;object=k' --pkcs11-module '$dll' --pin-file pin
exe|4|the token no-dsa does not offer CKM_DSA|text-v2|--key 'pkcs11:token=no-dsa;object=k' --pkcs11-module '$dll' --pin-file pin
exe|4|cannot load the PKCS#11 module C:\\nowhere\\none.dll|text-v2|--key '${signer}5' --pkcs11-module 'C:\\nowhere\\none.dll' --pin-file pin
exe|4|is not a PKCS#11 module (no C_GetFunctionList)|text-v2|--key '${signer}5' --pkcs11-module 'C:\\windows\\system32\\kernel32.dll' --pin-file pin
exe|4|no private key in the token matches the URI|text-v2|--key '${signer}11' --pkcs11-module '$dll' --pin-file pin
exe|4|the key does not fit the form text-v2|text-v2|--key '${signer}2' --pkcs11-module '$dll' --pin-file pin
exe|2|unknown attribute colour|text-v2|--key 'pkcs11:token=signer;colour=red' --pkcs11-module '$dll' --pin-file pin
exe|2|pkcs11:token=signer;object=slot5?...: pin-value is refused|text-v2|--key '${signer}5?pin-value=$pin_code' --pkcs11-module '$dll'
exe|4|pkcs11:token=signer;object=slot5?...: wrong PIN for the token|text-v2|--key '${signer}5?pin-source=wrong.pin' --pkcs11-module '$dll'
exe|4|the PIN file open.pin can be read by other users (its access list lets|text-v2|--key '${signer}5' --pkcs11-module '$dll' --pin-file open.pin
exe|2|the PKCS#11 module module.dll is a bare name, which the loader would search for|text-v2|--key '${signer}5' --pkcs11-module module.dll --pin-file pin
CASES
# shellcheck disable=SC2016  # expanded by eval when the check runs
check "exe: a private PIN file under Windows too" eval 'exe sign --form text-v2 --key "${signer}6" --pkcs11-module "$dll" --pin-file pin --out private.txt text.txt >/dev/null'

# dual-sign.sh: a pin-value in any URI it is given is refused (2) before any tool runs.
for option in --kpx-key --v1-kpx-key --key; do
  declare -A uri=([--kpx-key]='pkcs11:token=release;object=v2' [--v1-kpx-key]='pkcs11:token=second;object=v1'
    [--key]='pkcs11:token=authenticode;object=auth')
  uri[$option]+="?pin-value=$pin_code"
  cp server.dll pinned.dll
  logged bash "$root/scripts/dual-sign.sh" --build "$build" --kpxsign "$kpxsign" --allow-development-keys \
    --form binary-v2+binary-v1 --pkcs11-module "$module" --pin-file pin --kpx-key "${uri[--kpx-key]}" \
    --v1-kpx-key "${uri[--v1-kpx-key]}" --cert auth.crt --key "${uri[--key]}" --pass-file pin pinned.dll 2>error.txt
  status=$?
  check "dual-sign.sh, a pin-value in $option: usage (2; got $status)" [ "$status" = 2 ]
  check "dual-sign.sh, a pin-value in $option: said" contains error.txt "$option: a pkcs11: URI with a pin-value is refused"
  check "dual-sign.sh, a pin-value in $option: file untouched" same pinned.dll server.dll
done

# shellcheck disable=SC2016  # expanded by eval when the check runs
check "no run shows the PIN" eval '! grep -lF "$pin_code" "$outputs" "$work"/*.txt "$work"/*.log'

finish

#!/usr/bin/env bash
# End-to-end: our blocks plus a real Authenticode signature (osslsigncode and a
# throwaway certificate made here), checked by osslsigncode, kpxsign and
# Enlist32.exe registering the test server; the bad inputs of scripts/dual-sign.sh
# and kpxsign's reservation; text-v1 refusal; the release script's refusal of
# development keys.
# Usage: tests/e2e/dual_sign_test.sh BUILD_DIR [NATIVE_KPXSIGN]
#   With NATIVE_KPXSIGN, only a round trip that dual-sign.sh makes with the
#   build host's kpxsign and no Wine, checked as the others are.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/support/e2e_checks.sh"
build="$(cd "${1:?usage: dual_sign_test.sh BUILD_DIR [NATIVE_KPXSIGN]}" && pwd)"
native="${2:+$(absolute_path "$2")}"
source "$root/scripts/wine-env.sh" "$build"
source "$root/tests/support/tsa.sh"
ensure_wine_prefix

work=$(mktemp -d)
trap 'tsa_stop; rm -rf "$work"' EXIT
cd "$work" || exit 1
no_leftovers() { [ -z "$(find "$work" -name '.dual-sign.*' -o -name '*.kpxsign-partial')" ]; }

kpxsign() { wine "$build/tools/kpxsign/kpxsign.exe" "$@"; }
enlist() { exit_status "$build/registrar/Enlist32.exe" "$@"; }
dual_sign() { bash "$root/scripts/dual-sign.sh" --build "$build" --allow-development-keys "$@"; }

# A throwaway Authenticode certificate, as PEM and as PKCS#12 with a password.
openssl req -x509 -newkey rsa:2048 -nodes -keyout auth.key -out auth.crt -days 2 \
  -subj "/CN=Enlist32 test signer" 2>/dev/null
echo "test password" >auth.pass
openssl pkcs12 -export -in auth.crt -inkey auth.key -out auth.p12 -passout file:auth.pass
pem=(--cert auth.crt --key auth.key --ca-file auth.crt)
p12=(--pkcs12 auth.p12 --pass-file auth.pass --ca-file auth.crt)
cp "$build/tests/support/com_servers/testcom_ok.dll" server.dll

# --- Round trips: both signatures verify and Enlist32.exe registers the server.
round_trip() {  # form, then the dual-sign options
  local form=$1
  shift
  cp server.dll "rt.dll"
  check "$form: dual-sign" dual_sign --form "$form" "$@" rt.dll 2>rt.log
  check "$form: osslsigncode verifies" eval 'osslsigncode verify -CAfile auth.crt -in rt.dll >/dev/null 2>&1'
  kpxsign verify rt.dll | strip_cr >report.txt
  check "$form: kpxsign verifies" contains report.txt "result: verified"
  check "$form: block in front of the table" contains report.txt "block position: in front of the certificate table"
  check "$form: table holds one signature only" contains report.txt \
    "certificate table content: one PKCS#7 signature and nothing else"
  check "$form: development keys named" contains report.txt "verifies only because this build trusts the development keys"
  check "$form: Enlist32.exe registers" [ "$(enlist rt.dll)" = 0 ]
  check "$form: registered" registered
  check "$form: Enlist32.exe unregisters" [ "$(enlist /u rt.dll)" = 0 ]
  check "$form: unregistered" eval '! registered'
}
if [ -n "$native" ]; then
  # Any use of Wine inside dual-sign.sh fails.
  mkdir -p no-wine
  printf '#!/bin/sh\necho "wine called: $*" >&2\nexit 99\n' >no-wine/wine
  chmod +x no-wine/wine
  # shellcheck disable=SC2317  # called through round_trip and bad_input
  dual_sign() {
    PATH="$work/no-wine:$PATH" bash "$root/scripts/dual-sign.sh" --kpxsign "$native" --allow-development-keys "$@"
  }
  round_trip binary-v2+binary-v1 --dev-slot 6 --v1-dev-slot 3 "${pem[@]}"
  finish
  exit
fi
round_trip binary-v2 --dev-slot 5 "${pem[@]}"
round_trip binary-v1 --dev-slot 2 --allow-md5 "${p12[@]}"
check "binary-v1: no MD5 warning when it was asked for" eval '! grep -q "MD5" rt.log'
round_trip binary-v2+binary-v1 --dev-slot 6 --v1-dev-slot 3 "${pem[@]}"
check "binary-v2+binary-v1: warned once that older verifiers rely on MD5" \
  [ "$(grep -c "relies on its MD5 digest" rt.log)" = 1 ]
awk '/^second block/ { s = 1; next } s && /^slot .*accepts/ { ok = 1 } END { exit !ok }' report.txt
check "binary-v2+binary-v1: the binary-v1 block verifies too" [ $? = 0 ]
size=$(kpxsign cert-table-size rt.dll | strip_cr)
echo "measured certificate-table size (2048-bit RSA, no timestamp): $size"

# --- A wrong reservation: Authenticode is fine, our signature is not.
kpxsign sign --form binary-v2 --dev-slot 5 --cert-table-size $((size + 8)) --out wrong.dll server.dll >/dev/null
osslsigncode sign -certs auth.crt -key auth.key -in wrong.dll -out wrong-signed.dll >/dev/null 2>&1
check "wrong reservation: osslsigncode still verifies" eval \
  'osslsigncode verify -CAfile auth.crt -in wrong-signed.dll >/dev/null 2>&1'
kpxsign verify wrong-signed.dll | strip_cr >report.txt
check "wrong reservation: kpxsign refuses (1)" [ "${PIPESTATUS[0]}" = 1 ]
check "wrong reservation: reported as refused" contains report.txt "result: NOT verified"
check "wrong reservation: Enlist32.exe refuses (40961)" [ "$(enlist wrong-signed.dll)" = 40961 ]

# --- The table changes size between the copy and the real signature: one retry.
mkdir -p fake
cat >fake/osslsigncode <<EOF
#!/usr/bin/env bash
# Every sign call after the first adds a description: a bigger table. With
# GROWING=1 the description grows with each call.
if [ "\$1" = sign ]; then
  n=\$(cat "$work/fake/calls" 2>/dev/null || echo 0)
  echo \$((n + 1)) >"$work/fake/calls"
  if [ "\$n" -gt 0 ]; then
    length=\$([ "\${GROWING:-0}" = 1 ] && echo \$((n * 16)) || echo 16)
    shift
    exec "$(command -v osslsigncode)" sign -n "description \$(printf '%*s' "\$length" '')" "\$@"
  fi
fi
exec "$(command -v osslsigncode)" "\$@"
EOF
chmod +x fake/osslsigncode
cp server.dll retry.dll
PATH="$work/fake:$PATH" dual_sign --form binary-v2 --dev-slot 5 "${pem[@]}" retry.dll 2>retry.log
check "size change: retried and signed" [ $? = 0 ]
check "size change: said so" contains retry.log "signing again with"
check "size change: result registers" [ "$(enlist retry.dll)" = 0 ]
enlist /u retry.dll >/dev/null
rm -f fake/calls
cp server.dll growing.dll
GROWING=1 PATH="$work/fake:$PATH" dual_sign --form binary-v2 --dev-slot 5 "${pem[@]}" growing.dll 2>growing.log
check "size changes twice: status 8" [ $? = 8 ]
check "size changes twice: input untouched" same growing.dll server.dll

# --- Bad inputs: a clear message, a distinct status, nothing changed or left behind.
echo "no PE image here" >text.bin
cp text.bin text.orig
cp rt.dll authenticode.dll  # already carries a certificate table
cp rt.dll authenticode.orig
echo "garbage" >bad.crt
echo "wrong password" >bad.pass
bad_input() {  # status, file, original, description, then dual-sign options
  local status=$1 file=$2 original=$3 what=$4
  shift 4
  dual_sign "$@" "$file" 2>bad.log
  local got=$?
  check "$what: status $status (got $got)" [ "$got" = "$status" ]
  check "$what: message" [ -s bad.log ]
  check "$what: file unchanged" same "$file" "$original"
  check "$what: nothing left behind" no_leftovers
}
cp server.dll victim.dll
bad_input 6 text.bin text.orig "dual-sign of a non-PE file" --form binary-v2 --dev-slot 5 "${pem[@]}"
bad_input 7 authenticode.dll authenticode.orig "dual-sign of a PE with a table" --form binary-v2 --dev-slot 5 "${pem[@]}"
bad_input 4 victim.dll server.dll "certificate that does not load" --form binary-v2 --dev-slot 5 \
  --cert bad.crt --key auth.key
bad_input 4 victim.dll server.dll "PKCS#12 with a wrong password" --form binary-v2 --dev-slot 5 \
  --pkcs12 auth.p12 --pass-file bad.pass
bad_input 4 victim.dll server.dll "our key does not load" --form binary-v2 --kpx-key bad.crt "${pem[@]}"
bad_input 5 victim.dll server.dll "binary-v1 without --allow-md5" --form binary-v1 --dev-slot 2 "${pem[@]}"
check "binary-v1 without --allow-md5: says how to sign" contains bad.log "give --allow-md5"
bad_input 2 victim.dll server.dll "a text form" --form text-v2 --dev-slot 5 "${pem[@]}"
check "a text form: says why" contains bad.log "--form must be"
bad_input 3 victim.dll server.dll "a missing --out folder" --form binary-v2 --dev-slot 5 "${pem[@]}" \
  --out "$work/missing/out.dll"
# A port on this machine that nobody listens on: the connection is refused at once.
bad_input 9 victim.dll server.dll "an unreachable timestamp server" --form binary-v2 --dev-slot 5 "${pem[@]}" \
  --timestamp http://127.0.0.1:9/
check "an unreachable timestamp server: says so" contains bad.log "did not answer"

# --- Timestamps from a throwaway time-stamp authority on 127.0.0.1.
tsa_make tsa
tsa_start tsa good 6  # the copy, the final signature and a retry at most
cp server.dll stamped.dll
dual_sign --form binary-v2+binary-v1 --dev-slot 6 --v1-dev-slot 3 "${pem[@]}" --timestamp "$tsa_url" stamped.dll \
  2>stamped.log
status=$?
check "timestamped: dual-sign (status $status)" [ "$status" = 0 ]
[ "$status" = 0 ] || cat stamped.log
osslsigncode verify -CAfile auth.crt -TSA-CAfile tsa/ca.crt -in stamped.dll >stamped-verify.txt 2>&1
check "timestamped: osslsigncode verifies" [ $? = 0 ]
check "timestamped: the signature carries a timestamp" contains stamped-verify.txt "Timestamp time:"
check "timestamped: the timestamp verifies against the TSA's CA" contains stamped-verify.txt \
  "Timestamp Server Signature verification: ok"
osslsigncode verify -CAfile auth.crt -TSA-CAfile auth.crt -in stamped.dll >stamped-other.txt 2>&1
check "timestamped: and not against another CA" contains stamped-other.txt "Timestamp Server Signature verification: failed"
kpxsign verify stamped.dll | strip_cr >report.txt
check "timestamped: kpxsign verifies" contains report.txt "result: verified"
check "timestamped: Enlist32.exe registers" [ "$(enlist stamped.dll)" = 0 ]
check "timestamped: registered" registered
enlist /u stamped.dll >/dev/null
# A server that answers garbage or closes without an answer: 9, the file as it was.
for mode in garbage silent; do
  tsa_start tsa "$mode" 4
  bad_input 9 victim.dll server.dll "a timestamp server that answers $mode" --form binary-v2 --dev-slot 5 "${pem[@]}" \
    --timestamp "$tsa_url"
  check "a timestamp server that answers $mode: says so" contains bad.log "did not answer"
done
tsa_stop
# The responder answers a bounded number of requests, and stops with the shell that started it.
tsa_start tsa good 1
osslsigncode sign -certs auth.crt -key auth.key -ts "$tsa_url" -in server.dll -out once.dll >/dev/null 2>&1
check "the TSA answers its one request" [ $? = 0 ]
sleep 1
check "and then stops" tsa_stopped "$tsa_pid"
orphan=$(bash -c 'source "$1"; tsa_start "$2" good 5; echo "$tsa_pid"' - "$root/tests/support/tsa.sh" tsa)
sleep 1
check "a TSA whose test died stops by itself" tsa_stopped "$orphan"
# Development keys sign test files only: by slot, or in a key file.
undeveloped_dual_sign() { bash "$root/scripts/dual-sign.sh" --build "$build" "$@"; }
for keys in "--dev-slot 5" "--kpx-key $root/tools/keys/dev/slot05.key"; do
  read -r -a key_args <<<"$keys"
  undeveloped_dual_sign --form binary-v2 "${key_args[@]}" "${pem[@]}" victim.dll 2>bad.log
  status=$?
  check "development key ($keys) without --allow-development-keys: 4 (got $status)" [ "$status" = 4 ]
  check "development key ($keys): says so" contains bad.log "development key"
  check "development key ($keys): file unchanged" same victim.dll server.dll
  check "development key ($keys): nothing left behind" no_leftovers
done
# --- verify warns about what text-v1 leaves unsigned.
printf 'key = value\r\n' >note.txt
kpxsign sign --form text-v1 --dev-slot 2 note.txt >/dev/null
printf 'key\x01 = value\r\n' | cat - <(tail -c +14 note.txt) >changed.txt
kpxsign verify changed.txt | strip_cr >report.txt
check "text-v1 with a control byte slipped in: still verifies" [ "${PIPESTATUS[0]}" = 0 ]
check "text-v1 with a control byte slipped in: warned" contains report.txt \
  "warning: text-v1 leaves bytes unsigned: offset 3 holds byte 0x01"

# --- The release script refuses development keys under any name.
development="$root/signature/dsa/dev_public_keys.inc"
cp "$development" renamed.inc
sed 's/0x72, 0xDA, 0xBC/0x73, 0xDA, 0xBC/' "$development" >mostly-development.inc  # slot 1 changed only
for table in "$development" "$work/renamed.inc" "$work/mostly-development.inc"; do
  bash "$root/scripts/release.sh" --key-table "$table" --build "$work/release-build" 2>release.log
  status=$?
  name=$(basename "$table")
  check "release with $name: refused (5)" [ "$status" = 5 ]
  check "release with $name: nothing built" [ ! -e "$work/release-build" ]
done
check "release: names the slots" contains release.log "slots 2, 3, 4, 5, 6, 7, 8, 9, 10"

finish

#!/usr/bin/env bash
# End-to-end: the release, with a key table made here whose private keys live
# only in this run and a throwaway CA's code-signing certificate.
# - scripts/check-reproducible.sh --quick: two builds of Enlist32.exe from two
#   clones in two folders are the same, byte for byte;
# - the link time stamp and the version resource's year come from
#   SOURCE_DATE_EPOCH (the last commit's time by default);
# - signed releases (PEM, PKCS#12): osslsigncode verifies both executables
#   against the test's CA and no other, their certificate tables are strict,
#   SHA256SUMS covers the unsigned and signed files, and the signed
#   Enlist32.exe registers the test server signed with the release's key and
#   refuses one signed with a development key;
# - a rebuild in the other folder matches the signed release (the signatures
#   attached to its files give the signed copies), and the comparison names
#   the file and place of each change made to a copy;
# - release.sh refuses bad signing options with their statuses, leaving no
#   signed copy behind.
# Usage: tests/e2e/release_test.sh BUILD_DIR
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: release_test.sh BUILD_DIR}" && pwd)"
source "$root/scripts/wine-env.sh" "$build"
source "$root/tests/support/e2e_checks.sh"
source "$root/tests/support/tsa.sh"
ensure_wine_prefix

work=$(mktemp -d)
first="$work/repro/first/enlist32"
second="$work/repro/second-folder/of-the-rebuild/enlist32"
# The signed releases check their tables with kpxsign.exe in the release
# build's own prefix; its server goes with the folder.
cleanup() {
  tsa_stop
  WINEPREFIX="$first/build-release/wine" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

kpxsign() { wine "$build/tools/kpxsign/kpxsign.exe" "$@"; }
release() { bash "$first/scripts/release.sh" --key-table "$work/table.inc" "$@"; }
compare() { bash "$root/scripts/check-reproducible.sh" --compare "$@"; }

# --- A release key table: one 1024-bit key in slots 1-4, one 2048-bit key in 5-10.
kpxsign keygen --size 1024 --out small.key >/dev/null
kpxsign keygen --size 2048 --out large.key >/dev/null
kpxsign keytable --out table.inc small.key small.key small.key small.key \
  large.key large.key large.key large.key large.key large.key >/dev/null
check "release key table made" [ -s table.inc ]

# --- A throwaway CA, a code-signing certificate it issued (PEM and PKCS#12), and another CA.
make_ca() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 2 -subj "/CN=Enlist32 $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
}
make_ca test-ca
make_ca other-ca
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Enlist32 release signer" 2>/dev/null
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA test-ca.crt -CAkey test-ca.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.crt 2>/dev/null
echo "test password" >signer.pass
openssl pkcs12 -export -in signer.crt -inkey signer.key -certfile test-ca.crt -out signer.p12 -passout file:signer.pass

# --- Two builds of Enlist32.exe from two folders, one after the other.
bash "$root/scripts/check-reproducible.sh" --key-table "$work/table.inc" --quick --work "$work/repro" --keep \
  >repro.log 2>&1
status=$?
check "two builds of Enlist32.exe from two folders: the same (status $status)" [ "$status" = 0 ]
check "the comparison covered Enlist32.exe and its debug file" contains repro.log \
  "the same, byte for byte: Enlist32.exe Enlist32.exe.debug SHA256SUMS public_keys.inc"
[ "$status" = 0 ] || cat repro.log
quick="$first/build-release/release"
check "link time stamp: the last commit's time" \
  [ "$(pe_time_stamp "$quick/Enlist32.exe")" = "$(git -C "$first" log -1 --format=%ct)" ]

# --- Signed releases at a time of their own: 2001-02-03 04:05:06 UTC.
export SOURCE_DATE_EPOCH=981173106
signed_release() {  # name, then the signing options
  local name=$1
  shift
  release --out "$work/$name" --ca-file test-ca.crt "$@" >"$name.log" 2>&1
  local status=$?
  check "$name: release.sh signs (status $status)" [ "$status" = 0 ]
  [ "$status" = 0 ] || tail -n 20 "$name.log"
  local exe
  for exe in Enlist32.exe kpxsign.exe; do
    check "$name: osslsigncode verifies signed/$exe against the test CA" \
      eval "osslsigncode verify -CAfile test-ca.crt -in '$work/$name/signed/$exe' >/dev/null 2>&1"
    check "$name: and not against another CA" \
      eval "! osslsigncode verify -CAfile other-ca.crt -in '$work/$name/signed/$exe' >/dev/null 2>&1"
    check "$name: signed/$exe's table holds one signature and ends the file" \
      eval "kpxsign cert-table-size '$work/$name/signed/$exe' >/dev/null 2>&1"
    check "$name: $exe itself stays unsigned (7)" \
      eval "kpxsign cert-table-size '$work/$name/$exe' >/dev/null 2>&1; [ \$? = 7 ]"
  done
  (cd "$work/$name" && sed 's/^[0-9a-f]*  //' SHA256SUMS | tr '\n' ' ') >"$name.sums"
  check "$name: SHA256SUMS covers the unsigned and the signed files" contains "$name.sums" \
    "Enlist32.exe Enlist32.exe.debug kpxsign.exe kpxsign.exe.debug public_keys.inc signed/Enlist32.exe signed/kpxsign.exe "
  check "$name: SHA256SUMS holds" eval "(cd '$work/$name' && sha256sum --quiet -c SHA256SUMS)"
}
signed_release pem --authenticode-cert signer.crt --authenticode-key signer.key
signed_release p12 --pkcs12 signer.p12 --pass-file signer.pass
# Timestamped by a throwaway time-stamp authority on 127.0.0.1: one request per program.
tsa_make tsa
tsa_start tsa good 2
signed_release timestamped --authenticode-cert signer.crt --authenticode-key signer.key --timestamp "$tsa_url"
for exe in Enlist32.exe kpxsign.exe; do
  osslsigncode verify -CAfile test-ca.crt -TSA-CAfile tsa/ca.crt -in "$work/timestamped/signed/$exe" >stamp.txt 2>&1
  check "timestamped: signed/$exe's timestamp verifies against the TSA's CA" contains stamp.txt \
    "Timestamp Server Signature verification: ok"
  osslsigncode verify -CAfile test-ca.crt -TSA-CAfile other-ca.crt -in "$work/timestamped/signed/$exe" >stamp.txt 2>&1
  check "timestamped: and not against another CA" contains stamp.txt "Timestamp Server Signature verification: failed"
done
pem="$work/pem"
check "time stamp: SOURCE_DATE_EPOCH" [ "$(pe_time_stamp "$pem/signed/Enlist32.exe")" = "$SOURCE_DATE_EPOCH" ]
check "version resource: the year of SOURCE_DATE_EPOCH" \
  eval "strings -a -el '$pem/signed/Enlist32.exe' | grep -qx 'Copyright (C) 2001 TARVO Software'"
check "both signings shipped the same unsigned files" \
  eval "diff <(grep -v ' signed/' '$pem/SHA256SUMS') <(grep -v ' signed/' '$work/p12/SHA256SUMS')"

# --- The signed Enlist32.exe registers a server signed with the release's key.
cp "$build/tests/support/com_servers/testcom_ok.dll" server.dll
kpxsign sign --form binary-v2 --key large.key server.dll >/dev/null
kpxsign sign --form binary-v2 --dev-slot 5 --out dev-signed.dll "$build/tests/support/com_servers/testcom_ok.dll" \
  >/dev/null
check "signed Enlist32.exe registers the server" [ "$(exit_status "$pem/signed/Enlist32.exe" server.dll)" = 0 ]
check "registered" registered
check "signed Enlist32.exe unregisters it" [ "$(exit_status "$pem/signed/Enlist32.exe" /u server.dll)" = 0 ]
check "unregistered" eval '! registered'
check "a development-key signature is refused (40961)" \
  [ "$(exit_status "$pem/signed/Enlist32.exe" dev-signed.dll)" = 40961 ]
check "the timestamped Enlist32.exe registers the server" \
  [ "$(exit_status "$work/timestamped/signed/Enlist32.exe" server.dll)" = 0 ]
check "registered by the timestamped one" registered
exit_status "$work/timestamped/signed/Enlist32.exe" /u server.dll >/dev/null

# --- A rebuild in the other folder, unsigned, matches the signed release.
bash "$second/scripts/release.sh" --key-table "$work/table.inc" --out "$work/rebuilt" >rebuilt.log 2>&1
check "rebuild in the other folder" [ $? = 0 ]
compare "$pem" "$work/rebuilt" >compare.log 2>&1
check "the rebuild matches the signed release, signatures attached" [ $? = 0 ]

# --- Changed copies: the comparison names the file and where it parts.
text_offset=$((16#$(i686-w64-mingw32-objdump -h "$work/rebuilt/Enlist32.exe" | awk '$2 == ".text" { print $6 }') + 64))
changes=(
  # description | change made to the rebuilt copy | words the report must hold
  "a code byte|flip_byte Enlist32.exe $text_offset|Enlist32.exe: first difference at offset $text_offset (0x$(printf %x "$text_offset")), section .text"
  "a code byte, through the signed copy|flip_byte Enlist32.exe $text_offset|signed/Enlist32.exe against changed/Enlist32.exe with its signature: first difference"
  "the time stamp|flip_byte Enlist32.exe $(($(od -A n -t u4 -j 60 -N 4 "$work/rebuilt/Enlist32.exe") + 8))|, headers"
  "a debug file byte|flip_byte kpxsign.exe.debug 4096|kpxsign.exe.debug: first difference at offset 4096"
  "a missing file|rm kpxsign.exe.debug|kpxsign.exe.debug: only in $pem"
  "a file cut short|truncate -s -1 public_keys.inc|public_keys.inc: EOF on"
  "an edited sum|sed -i s/^./0/ SHA256SUMS|SHA256SUMS: does not match the files in"
)
for row in "${changes[@]}"; do
  IFS='|' read -r what change expected <<<"$row"
  rm -rf changed && cp -r "$work/rebuilt" changed
  (cd changed && eval "$change")
  compare "$pem" changed >compare.log 2>&1
  check "$what: found (1)" [ $? = 1 ]
  check "$what: reported" contains compare.log "$expected"
done

# --- Bad signing options, over an earlier signed release: what is refused
#     before the build touches nothing; a signer that fails on the built files
#     leaves neither signed copies nor sums behind.
echo "garbage" >bad.crt
echo "wrong password" >bad.pass
refusals=(
  # status | what is left of the earlier release | description | release.sh options
  "2|untouched|a certificate without its key|--authenticode-cert signer.crt"
  "2|untouched|PEM and PKCS#12 together|--pkcs12 signer.p12 --authenticode-cert signer.crt --authenticode-key signer.key"
  "2|untouched|a CA file without a certificate|--ca-file test-ca.crt"
  "2|untouched|an unknown program|--program other.exe"
  "4|untouched|a certificate file that is not there|--authenticode-cert missing.crt --authenticode-key signer.key"
  "4|cleared|a certificate that does not load|--authenticode-cert bad.crt --authenticode-key signer.key"
  "4|cleared|a PKCS#12 with a wrong password|--pkcs12 signer.p12 --pass-file bad.pass"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r expected left what options <<<"$row"
  rm -rf refused && cp -r "$work/p12" refused
  # shellcheck disable=SC2086  # the options are words
  release --out "$work/refused" $options >refused.log 2>&1
  status=$?
  check "$what: status $expected (got $status)" [ "$status" = "$expected" ]
  if [ "$left" = untouched ]; then
    check "$what: the earlier release untouched" eval "diff -r refused '$work/p12' >/dev/null"
  else
    check "$what: no signed copy, no sums" eval "[ ! -e refused/signed/Enlist32.exe ] && [ ! -e refused/SHA256SUMS ]"
  fi
done
# A timestamp server that answers garbage or closes without an answer: 9, and nothing signed left.
for mode in garbage silent; do
  tsa_start tsa "$mode" 4
  rm -rf refused && cp -r "$work/p12" refused
  release --out "$work/refused" --authenticode-cert signer.crt --authenticode-key signer.key --timestamp "$tsa_url" \
    >refused.log 2>&1
  status=$?
  check "a timestamp server that answers $mode: status 9 (got $status)" [ "$status" = 9 ]
  check "a timestamp server that answers $mode: says so" contains refused.log "did not answer"
  check "a timestamp server that answers $mode: no signed copy, no sums" \
    eval "[ ! -e refused/signed/Enlist32.exe ] && [ ! -e refused/SHA256SUMS ]"
done
tsa_stop

finish

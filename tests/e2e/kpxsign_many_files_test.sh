#!/usr/bin/env bash
# kpxsign sign and verify over many files in one run: each file signed byte
# for byte as when it is signed alone (the fixtures), a bad file failing with
# its own status and message and left untouched while the others are signed,
# the first failing file's status as the run's, the same files and output with
# --jobs 1 and --jobs 4, --json that a parser reads and that holds what the
# human report holds, a run killed at several moments or stopped by a full
# disk leaving each file old or signed and verifying, and a token key logged
# in once for the run (counted by the stand-in module), also with a module
# that takes one thread only. With a cross build, kpxsign.exe under Wine gives
# the same statuses, messages and files.
# Usage: tests/e2e/kpxsign_many_files_test.sh KPXSIGN STAND_IN_MODULE [CROSS_BUILD_DIR]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tests/support/e2e_checks.sh"
kpxsign=$(absolute_path "${1:?usage: kpxsign_many_files_test.sh KPXSIGN STAND_IN_MODULE [CROSS_BUILD_DIR]}")
stand_in=$(absolute_path "${2:?usage: kpxsign_many_files_test.sh KPXSIGN STAND_IN_MODULE [CROSS_BUILD_DIR]}")
cross="${3:-}"
[ -z "$cross" ] || cross="$(cd "$cross" && pwd)"

work=$(mktemp -d)
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null
  [ -z "$cross" ] || wineserver -k >/dev/null 2>&1 || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
corpus="$root/fuzz/corpus/locate_block_fuzzer"
fixtures="$root/tests/e2e/fixtures/kpxsign"
printf 'some text\r\nmore text\r\n' >text.txt
verifies() { "$kpxsign" verify "$1" >/dev/null 2>&1; }

# Signed in one run, each file equals the fixture signed alone with the same options.
fixture_cases=(
  "2|pe|--form binary-v2 --dev-slot 5"
  "4|text|--form text-v2 --dev-slot 6"
  "6|pe|--form binary-v2+binary-v1 --dev-slot 5 --v1-dev-slot 1"
  "8|pe|--form binary-v2+binary-v1 --dev-slot 6 --v1-dev-slot 3 --cert-table-size 2048"
)
for case in "${fixture_cases[@]}"; do
  IFS='|' read -r fixture input options <<<"$case"
  rm -rf batch && mkdir batch
  for n in 1 2 3 4 5 6; do
    if [ "$input" = pe ]; then cp "$corpus/unsigned-pe" "batch/f$n"; else cp text.txt "batch/f$n"; fi
  done
  # shellcheck disable=SC2086
  "$kpxsign" sign $options --jobs 3 batch/f* >batch.out 2>&1
  check "$options: the run succeeds" [ $? = 0 ]
  identical=0
  for n in 1 2 3 4 5 6; do same "batch/f$n" "$fixtures/out$fixture" && identical=$((identical + 1)); done
  check "$options: the six files equal out$fixture, signed alone" [ "$identical" = 6 ]
  check "$options: the summary" [ "$(tail -1 batch.out)" = "6 signed, 0 failed" ]
done

# The bad files: each with its own status and message, in argument order; untouched.
# name|source (none: absent)|status|message on standard error
bad_cases=(
  "good1.dll|pe|0|"
  "missing.dll|none|3|kpxsign: cannot read missing.dll"
  "readonly.dll|pe|3|kpxsign: readonly.dll: the file is read-only; it is left as it is"
  "text.txt|text|6|kpxsign: text.txt: "
  "signed.dll|signed|5|kpxsign: signed.dll: the file already carries a signature block"
  "good2.dll|pe|0|"
)
make_bad_files() {  # folder
  rm -rf "$1" && mkdir "$1"
  local case name source
  for case in "${bad_cases[@]}"; do
    IFS='|' read -r name source _ _ <<<"$case"
    case $source in
      pe) cp "$corpus/unsigned-pe" "$1/$name" ;;
      text) cp text.txt "$1/$name" ;;
      signed) cp "$corpus/pe-binary-v2" "$1/$name" ;;
    esac
  done
  chmod a-w "$1/readonly.dll"
  cp -a "$1" "$1.before"
}
bad_names=()
for case in "${bad_cases[@]}"; do bad_names+=("${case%%|*}"); done
sign_table=(sign --form binary-v2 --dev-slot 5 --cert-table-size 1456)

make_bad_files bad
status=0
(cd bad && "$kpxsign" "${sign_table[@]}" "${bad_names[@]}" >../bad.out 2>../bad.err) || status=$?
check "the bad files: the run's status is the first failure's (missing.dll: 3)" [ "$status" = 3 ]
check "the bad files: the summary" [ "$(tail -1 bad.out)" = "2 signed, 4 failed" ]
make_bad_files bad
(cd bad && "$kpxsign" "${sign_table[@]}" --json "${bad_names[@]}" >../bad.json 2>../bad-json.err)
line=0
for case in "${bad_cases[@]}"; do
  IFS='|' read -r name source want message <<<"$case"
  line=$((line + 1))
  got=$(sed -n "${line}p" bad.json | python3 -c 'import json, sys; print(json.load(sys.stdin)["status"])')
  check "$name: status $want" [ "$got" = "$want" ]
  if [ "$want" = 0 ]; then
    check "$name: signed and verifying" verifies "bad/$name"
    check "$name: its line" contains bad.out "signed $name as binary-v2: 1024 signed bytes"
  else
    check "$name: its message" contains bad.err "$message"
    if [ "$source" = none ]; then check "$name: still absent" [ ! -e "bad/$name" ]
    else check "$name: untouched" same "bad/$name" "bad.before/$name"; fi
  fi
done
check "the messages come in argument order" \
  [ "$(grep -o -e missing.dll -e readonly.dll -e text.txt -e signed.dll bad.err | tr '\n' ' ')" = \
    "missing.dll readonly.dll text.txt signed.dll " ]
check "--json: nothing on standard error" [ ! -s bad-json.err ]
check "no temporary file is left" [ -z "$(find bad -name '*.kpxsign-*')" ]

two_failures() {  # the two files, in order; prints the run's status
  make_bad_files two >/dev/null
  (cd two && "$kpxsign" sign --form binary-v2 --dev-slot 5 "$@" >/dev/null 2>&1)
  echo $?
}
check "two failures: the first's status (5, then 3)" [ "$(two_failures signed.dll readonly.dll)" = 5 ]
check "two failures: the first's status (3, then 5)" [ "$(two_failures readonly.dll signed.dll)" = 3 ]

# Files of many sizes, and the bad ones among them.
make_mixed() {  # folder
  make_bad_files "$1"
  local n
  for n in $(seq 1 16); do
    cp "$corpus/unsigned-pe" "$1/f$n.dll"
    truncate -s $((n * 97 * 1024 + n)) "$1/f$n.dll"
  done
}
mixed_names() { (cd "$1" && ls f*.dll) ; echo "${bad_names[@]}"; }
for jobs in 1 4; do
  make_mixed "jobs$jobs"
  # shellcheck disable=SC2046
  (cd "jobs$jobs" && "$kpxsign" "${sign_table[@]}" --jobs "$jobs" $(mixed_names .) >"../jobs$jobs.out" 2>"../jobs$jobs.err")
  echo $? >"jobs$jobs.status"
  # shellcheck disable=SC2046
  (cd "jobs$jobs" && "$kpxsign" verify --jobs "$jobs" $(mixed_names .) >"../verify$jobs.out" 2>&1)
  echo $? >>"jobs$jobs.status"
done
check "--jobs 1 and --jobs 4: the same files" diff -r jobs1 jobs4
check "--jobs 1 and --jobs 4: the same sign output" same jobs1.out jobs4.out
check "--jobs 1 and --jobs 4: the same messages" same jobs1.err jobs4.err
check "--jobs 1 and --jobs 4: the same verify output" same verify1.out verify4.out
check "--jobs 1 and --jobs 4: the same statuses" same jobs1.status jobs4.status

# --json holds what the human report holds, for sign and for verify.
# shellcheck disable=SC2046
(cd jobs1 && "$kpxsign" verify --json $(mixed_names .) >../verify.json 2>/dev/null)
check "--json: valid JSON that agrees with the human reports" python3 - jobs1.out verify1.out verify.json <<'EOF'
import json, re, sys
signed_lines, verify_report, verify_json = sys.argv[1:]
human_signed = dict(re.findall(r"^signed (\S+) as binary-v2: (\d+) signed bytes$", open(signed_lines).read(), re.M))
assert len(human_signed) == 18, human_signed
reports = {}
for block in re.split(r"^file: ", open(verify_report).read(), flags=re.M)[1:]:
    name = block.split("\n", 1)[0]
    reports[name] = block
objects = [json.loads(line) for line in open(verify_json)]
for o in objects:
    report = reports.get(o["path"])
    if report is None:  # missing.dll: no report, only its message
        assert o["status"] == 3 and o["reason"] == "no such file: " + o["path"], o
        continue
    assert ("result: verified" in report) == (o["result"] == "verified"), o["path"]
    if o["form"] is None:
        assert "block: none" in report
        continue
    assert f"signed length: {o['signed_length']} bytes" in report, o["path"]
    assert f"): {o['digest']}\n" in report, o["path"]
    for slot in o["slots"]:
        answer = "accepts" if slot["accepts"] else "refuses"
        assert f"slot {slot['slot']}: {answer}" in report, o["path"]
    for note in o["notes"]:
        assert note in report, note
    if o["path"] in human_signed:
        assert o["signed_length"] == int(human_signed[o["path"]]), o["path"]
EOF
# shellcheck disable=SC2046
(cd jobs4 && "$kpxsign" sign --json --form binary-v2 --dev-slot 7 $(mixed_names .) >../resign.json 2>/dev/null)
check "--json on sign: one valid object per file; only text.txt (not signed before) is signed" python3 -c '
import json
objects = [json.loads(line) for line in open("resign.json")]
assert len(objects) == 22
for o in objects:
    signed = o["path"] == "text.txt"
    assert (o["result"] == "signed") == signed and (o["status"] == 0) == signed and bool(o["reason"]) != signed, o'

# Killed at several moments: each file is the old one or signed and verifying.
make_large() {
  rm -rf large && mkdir large
  local n
  for n in $(seq 1 24); do
    cp "$corpus/unsigned-pe" "large/f$n.dll"
    truncate -s $(((n % 6 + 1) * 512 * 1024)) "large/f$n.dll"
  done
  cp -a large large.before
}
for delay in 0.01 0.05 0.1 0.2 0.4; do
  make_large
  "$kpxsign" sign --form binary-v2 --dev-slot 5 --jobs 2 large/*.dll >/dev/null 2>&1 &
  sleep "$delay"
  kill -9 $! 2>/dev/null
  wait $! 2>/dev/null
  whole=0 signed=0
  for file in large.before/*.dll; do
    name=$(basename "$file")
    size=$(stat -c %s "$file")
    if same "large/$name" "$file"; then whole=$((whole + 1))
    elif cmp -s -n "$size" "large/$name" "$file" && verifies "large/$name"; then signed=$((signed + 1)); fi
  done
  check "killed after ${delay}s: each file old ($whole) or signed and verifying ($signed)" [ $((whole + signed)) = 24 ]
done

# The progress line: on a terminal's standard error (script gives the run a
# terminal), never with --quiet, never when standard error is a file (above:
# --json left it empty, and --jobs 1 and 4 gave the same messages).
on_terminal() {  # kpxsign's arguments; prints what the terminal showed
  rm -rf tty && mkdir tty
  local n
  for n in $(seq 1 16); do cp "$corpus/unsigned-pe" "tty/f$n.dll"; done
  { script -qec "$kpxsign $*" /dev/null </dev/null || true; } | tr '\r' '\n'
}
check "a terminal shows files done, the rate and the file at work" \
  eval 'on_terminal sign --form binary-v2 --dev-slot 5 --jobs 2 "tty/*.dll" | grep -q "^[0-9]*/16 files, [0-9.]* MB/s, tty/f[0-9]*.dll"'
# shellcheck disable=SC2016  # expanded by eval when the check runs
check "verify too" \
  eval 'on_terminal verify "$corpus/pe-binary-v2" "$corpus/unsigned-pe" | grep -q "^[12]/2 files, [0-9.]* MB/s, .*/[a-z-]*"'
check "--quiet shows no progress on a terminal" \
  eval '! on_terminal sign --quiet --form binary-v2 --dev-slot 5 "tty/*.dll" | grep -q "files, "'
rm -rf tty

# A disk that fills part-way: the files not signed are untouched.
mkdir small
if mount -t tmpfs -o size=4m tmpfs small 2>/dev/null; then
  mounted="$work/small"
  for n in 1 2 3 4 5; do  # not sparse: each copy takes its room
    cp "$corpus/unsigned-pe" "small/f$n.dll"
    head -c $((600 * 1024)) /dev/urandom >>"small/f$n.dll"
  done
  cp -a small full.before
  status=0
  "$kpxsign" sign --form binary-v2 --dev-slot 5 --jobs 1 small/f*.dll >full.out 2>full.err || status=$?
  check "a full disk: status 3" [ "$status" = 3 ]
  check "a full disk: the message" contains full.err "cannot write the output file (No space left on device)"
  untouched=0 signed=0
  for n in 1 2 3 4 5; do
    if same "small/f$n.dll" "full.before/f$n.dll"; then untouched=$((untouched + 1))
    elif verifies "small/f$n.dll"; then signed=$((signed + 1)); fi
  done
  reported=$(grep -c '^signed ' full.out)
  check "a full disk: some signed ($signed, $reported reported), every other untouched ($untouched)" \
    test "$signed" -ge 1 -a $((signed + untouched)) = 5 -a "$signed" = "$reported"
  check "a full disk: no temporary file is left" [ -z "$(find small -name '*.kpxsign-*')" ]
  umount small && mounted=""
else
  echo "skip  a full disk: cannot mount a small tmpfs here (not root)"
fi

# A token key: one login for the run, a session per worker; and a module that takes one thread.
echo kx-739158 >pin && chmod 600 pin  # the stand-in token's PIN
signer='pkcs11:token=signer;object=slot5'
token_run() {  # folder, then the environment for the module; $tool and $module name the rest
  rm -rf "$1" && mkdir "$1" && : >"$1.log"
  local n
  for n in $(seq 1 12); do cp "$corpus/unsigned-pe" "$1/f$n.dll"; done
  # shellcheck disable=SC2086  # $tool may be "wine kpxsign.exe"
  env PKCS11_STAND_IN_LOG="$1.log" "${@:2}" $tool sign --form binary-v2 --key "$signer" \
    --pkcs11-module "$module" --pin-file pin --jobs 4 "$1"/f*.dll >"$1.out" 2>"$1.err" </dev/null
}
all_equal_fixture() {
  local file
  for file in "$1"/f*.dll; do same "$file" "$fixtures/out2" || return 1; done
}
token_checks() {  # the tool's name in the messages
  token_run "$1.threads"
  check "$1, token: signed" [ $? = 0 ]
  check "$1, token: one login for twelve files on four workers" [ "$(grep -c '^login' "$1.threads.log")" = 1 ]
  check "$1, token: the module took several threads" contains "$1.threads.log" "initialize threads"
  check "$1, token: each file as the development key signs it" all_equal_fixture "$1.threads"
  token_run "$1.one" PKCS11_STAND_IN_CANT_LOCK=1
  check "$1, one-thread module: signed" [ $? = 0 ]
  check "$1, one-thread module: said once" [ "$(grep -c 'cannot be called from several threads' "$1.one.err")" = 1 ]
  check "$1, one-thread module: one login" [ "$(grep -c '^login' "$1.one.log")" = 1 ]
  check "$1, one-thread module: initialised for one thread" contains "$1.one.log" "initialize one thread"
  check "$1, one-thread module: each file as the development key signs it" all_equal_fixture "$1.one"
}
tool=$kpxsign module=$stand_in token_checks native

# kpxsign.exe under Wine: the stand-in DLL, logged the same way.
if [ -n "$cross" ]; then
  source "$root/scripts/wine-env.sh" "$cross"
  ensure_wine_prefix
  start_wine_server
  tool="wine $ENLIST32_BIN_DIR/tools/kpxsign/kpxsign.exe"
  module=$(winepath -w "$cross/tests/support/pkcs11_stand_in.dll" 2>/dev/null)
  token_checks kpxsign.exe
fi

finish

# shellcheck shell=bash
# Sourced by the shell end-to-end tests (tests/e2e/*.sh): checks that count
# their failures, and Enlist32.exe's full exit status under Wine. The test
# sources scripts/wine-env.sh for its build tree and sets `build` first.

failures=0
# One failure counted, with what went wrong; the test goes on.
fail() {
  printf 'FAIL  %s\n' "$*"
  failures=$((failures + 1))
}
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then
    printf 'ok    %s\n' "$what"
  else
    fail "$what"
  fi
}
# The last line of a test: the count, and its status.
finish() {
  echo "$failures failure(s)"
  [ "$failures" = 0 ]
}

strip_cr() { tr -d '\r'; }
# A program or file named on the test's command line, as an absolute path:
# the test changes into a scratch folder before it runs anything.
absolute_path() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
contains() { grep -qF -- "$2" "$1"; }
same() { cmp -s "$1" "$2"; }

# One byte of a file changed in place: file, offset.
flip_byte() {
  local byte
  byte=$(od -A n -t u1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf '%b' "$(printf '\\0%03o' $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# A PE image's link time stamp (the COFF header's TimeDateStamp).
pe_time_stamp() {
  local header
  header=$(od -A n -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  od -A n -t u4 -j $((header + 8)) -N 4 "$1" | tr -d ' '
}

# A program's full 32-bit exit status, started through CreateProcessW
# (wine itself keeps only the low byte).
exit_status() {  # program, then its arguments
  wine "${build:?the test sets build}/tests/support/run_and_report.exe" "$@" 2>/dev/null |
    strip_cr | sed -n 's/^exit status: \([0-9]*\).*/\1/p'
}

# The test COM server's class, in the 32-bit view where its registration lands.
test_server_clsid='{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B01}'
registered() { wine reg query "HKCR\\CLSID\\$test_server_clsid\\InprocServer32" /reg:32 >/dev/null 2>&1; }

#!/usr/bin/env bash
# The man page and --help name exactly the options of kpxsign's arguments
# table (per command, in their synopses) and exactly its exit statuses, and
# the man page is mandoc-lint clean. The table and the status enum are the one
# source; this keeps the two texts from drifting off them.
# Usage: tests/e2e/kpxsign_options_check.sh KPXSIGN [SOURCE_DIR]
set -uo pipefail
kpxsign="${1:?usage: kpxsign_options_check.sh KPXSIGN [SOURCE_DIR]}"
root="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/tests/support/e2e_checks.sh"

table="$root/tools/kpxsign/kpxsign_arguments.cpp"
statuses="$root/tools/kpxsign/kpxsign_status.h"
page="$root/docs/kpxsign.1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The arguments table, one "command option..." line per row: kCommands up to
# its closing brace, a row beginning at each {L"command", {, its wide strings
# in order.
{ sed -n '/kCommands\[\] = {/,/^};/p' "$table" | tr -d '\n'; echo; } | sed 's/{L"[^"]*", *{/\n&/g' |
  sed -n '/^{L"/p' | while IFS= read -r row; do
    grep -o 'L"[^"]*"' <<<"$row" | sed 's/^L"//; s/"$//' | tr '\n' ' ' | sed 's/ $//'
    echo
  done >"$work/table"
# The enum's values, one a line.
sed -n 's/^ *k[A-Za-z]* = \([0-9][0-9]*\),.*/\1/p' "$statuses" | sort -n >"$work/statuses"

mandoc -T ascii "$page" 2>/dev/null | col -bx >"$work/page"
"$kpxsign" --help >"$work/help" 2>&1

# A text's synopsis of one command: from "kpxsign COMMAND " to the next
# "kpxsign " line or the first line that is not a continuation.
man_synopsis() {
  sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' "$work/page" |
    awk -v c="kpxsign $1 " '$0 ~ "^ *kpxsign " { on = (index($0, c) > 0) } on'
}
help_synopsis() {
  awk -v c="  kpxsign $1 " 'index($0, c) == 1 { on = 1; print; next }
                            on && /^               / { print; next } { on = 0 }' "$work/help"
}
options_in() { grep -o -- '--[a-z0-9][a-z0-9-]*' | sed 's/^--//' | sort -u; }

check "the arguments table has its commands" [ "$(wc -l <"$work/table")" -ge 7 ]
check "the status enum has its values" [ "$(wc -l <"$work/statuses")" -ge 8 ]
check "mandoc -T lint: no message" mandoc -T lint "$page"

while read -r command options; do
  tr ' ' '\n' <<<"$options" | sed '/^$/d' | sort -u >"$work/want"
  man_synopsis "$command" | options_in >"$work/man"
  help_synopsis "$command" | options_in >"$work/usage"
  check "man page synopsis of $command: the table's options" same "$work/want" "$work/man"
  check "--help synopsis of $command: the table's options" same "$work/want" "$work/usage"
  for text in man usage; do
    diff "$work/want" "$work/$text" | sed -n "s/^< /  $command: missing from $text: --/p; s/^> /  $command: not in the table, in $text: --/p"
  done
done <"$work/table"

# Anywhere in either text, an option is one of the table's or --help/--version.
{ cut -d' ' -f2- "$work/table" | tr ' ' '\n'; printf 'help\nversion\n'; } | sed '/^$/d' | sort -u >"$work/known"
for text in page help; do
  options_in <"$work/$text" | comm -23 - "$work/known" >"$work/stray"
  sed 's/^/  not in the table: --/' "$work/stray"
  check "$text names no option the table lacks" [ ! -s "$work/stray" ]
done

# Exit statuses: the man page's EXIT STATUS list, and --help's "exit status:" line.
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/page" | sed -n 's/^     \([0-9][0-9]*\)  .*/\1/p' | sort -n >"$work/man_statuses"
sed -n '/^exit status:/,$p' "$work/help" | grep -oE '(^|[ ,:])[0-9]+ [a-zA-Z]' | grep -oE '[0-9]+' |
  sort -n >"$work/help_statuses"
check "man page EXIT STATUS: the enum's statuses" same "$work/statuses" "$work/man_statuses"
check "--help exit status: the enum's statuses" same "$work/statuses" "$work/help_statuses"
diff "$work/statuses" "$work/man_statuses" | sed -n 's/^< /  missing from the man page: /p; s/^> /  not in the enum, in the man page: /p'
diff "$work/statuses" "$work/help_statuses" | sed -n 's/^< /  missing from --help: /p; s/^> /  not in the enum, in --help: /p'

finish

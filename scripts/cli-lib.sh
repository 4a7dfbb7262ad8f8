# shellcheck shell=bash
# Sourced by the scripts that end with a documented exit status
# (release.sh, dual-sign.sh, check-reproducible.sh): their usage text and
# their messages.
#
#   cli_init NAME LAST   NAME prefixes the messages; the usage text is the
#                        sourcing script's header from "# Usage:" to the
#                        line that begins "# LAST" (its exit statuses).

cli_init() {
  cli_name=$1
  cli_usage_last=$2
  cli_script=${BASH_SOURCE[1]}
}

usage() {
  sed -n "/^# Usage:/,/^# ${cli_usage_last}/p" "$cli_script" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
say() { printf '%s: %s\n' "$cli_name" "$*" >&2; }
# Ends the script with a status and its message (shell tests count a failure
# with `fail` instead: tests/support/e2e_checks.sh).
die() {
  local status=$1
  shift
  say "$*"
  exit "$status"
}

# Sourced by the shell end-to-end tests: named checks that count failures and
# let the test go on, so one run reports every failing check.
failures=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then
    printf 'ok    %s\n' "$what"
  else
    printf 'FAIL  %s\n' "$what"
    failures=$((failures + 1))
  fi
}
# The test's own status: 0 when every check passed.
checks_passed() {
  echo "$failures failure(s)"
  [ "$failures" = 0 ]
}

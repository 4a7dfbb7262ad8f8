# shellcheck shell=bash
# Sourced by the other scripts: the Wine environment private to a build tree.
# Usage: source scripts/wine-env.sh <build-dir>
ENLIST32_BIN_DIR="$(cd "$1" && pwd)"
export ENLIST32_BIN_DIR
export WINEPREFIX="$ENLIST32_BIN_DIR/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# Creates the prefix on first use. An unhandled exception must end the process
# instead of starting the debugger, in both registry views.
ensure_wine_prefix() {
  [ -f "$WINEPREFIX/.enlist32-ready" ] && return 0
  echo "[wine] creating prefix $WINEPREFIX" >&2
  wineboot -i >/dev/null 2>&1 || true
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  for view in 32 64; do
    wine reg add "$key" /v Debugger /t REG_SZ /d "" /f /reg:$view >/dev/null 2>&1
  done

  touch "$WINEPREFIX/.enlist32-ready"
}

# One persistent server for a whole run. Starting a first program here brings
# up the prefix's services with their output on /dev/null: started by a test
# instead, they would hold that test's output pipe open until the server ends.
start_wine_server() {
  wineserver -p 2>/dev/null || true  # already running is fine
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

# The whole set-up of a script that runs programs under Wine: the prefix, one
# server for the run, and the server stopped however the script ends.
start_wine_session() {
  ensure_wine_prefix
  start_wine_server
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}

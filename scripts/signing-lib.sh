# shellcheck shell=bash
# Sourced by scripts/dual-sign.sh and scripts/release.sh: running kpxsign, and
# the Authenticode signature with osslsigncode, made and checked the same
# strict way by both. The sourcing script sources scripts/cli-lib.sh (for
# `die`), and sets `work` to a temporary folder for the tools' logs before it
# signs.

signing_lib_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# An absolute path for a file that need not exist yet.
abs_path() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")"); }

# use_kpxsign EXE BUILD: kpxsign.exe runs under Wine in BUILD's prefix; the
# build host's kpxsign (build-native/tools/kpxsign/kpxsign) runs as it is, and
# then nothing here needs Wine.
use_kpxsign() {
  kpxsign=$1
  [ -f "$kpxsign" ] || die 3 "no kpxsign at $kpxsign (build it, or name it with --kpxsign)"
  kpxsign=$(abs_path "$kpxsign")
  kpxsign_under_wine=false
  if [ "$(head -c 2 "$kpxsign")" = MZ ]; then
    kpxsign_under_wine=true
    source "$signing_lib_root/scripts/wine-env.sh" "$2"
    ensure_wine_prefix
  else
    [ -x "$kpxsign" ] || die 3 "$kpxsign is not executable"
  fi
}

# Under Wine, kpxsign sees Unix paths through drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
run_kpxsign() {  # command, then its arguments
  local command=$1
  shift
  if ! $kpxsign_under_wine; then
    "$kpxsign" "$command" "$@"
    return
  fi
  local args=()
  for a in "$@"; do
    case "$a" in /*) args+=("$(windows_path "$a")") ;; *) args+=("$a") ;; esac
  done
  wine "$(windows_path "$kpxsign")" "$command" "${args[@]}"
}

# refuse_pin_value OPTION VALUE: a PIN inside a "pkcs11:" URI would sit in the
# process list and in the tools' messages. Status 2, the URI not shown.
refuse_pin_value() {
  case "${2,,}" in
    pkcs11:*pin-value*)
      die 2 "$1: a pkcs11: URI with a pin-value is refused: a PIN never goes on the command line" \
        "(use the URI's pin-source, --pin-file or --pass-file)"
      ;;
  esac
}

# The signer's inputs, set by the sourcing script from its options:
# auth_cert and auth_key, or auth_pkcs12; auth_pass_file, auth_ca_file and
# auth_timestamp if given. A script that signs only when asked tests
# authenticode_requested first.
# The key may be a "pkcs11:" URI of a key in a token instead of a file: then
# auth_pkcs11_module names the module, auth_pkcs11_engine (if given) the
# OpenSSL engine osslsigncode loads it through, and auth_pass_file holds the
# token's PIN.
auth_cert="" auth_key="" auth_pkcs12="" auth_pass_file="" auth_ca_file="" auth_timestamp=""
auth_pkcs11_module="" auth_pkcs11_engine=""
auth_key_in_token() { [[ "$auth_key" == [Pp][Kk][Cc][Ss]11:* ]]; }
authenticode_requested() { [ -n "$auth_cert$auth_key$auth_pkcs12" ]; }

# authenticode_check_options CERT-OPTION KEY-OPTION: one way of naming the
# certificate and key, in the caller's option names (status 2).
authenticode_check_options() {
  if [ -n "$auth_pkcs12" ]; then
    [ -z "$auth_cert$auth_key" ] || die 2 "give --pkcs12, or $1 and $2, not both"
  else
    { [ -n "$auth_cert" ] && [ -n "$auth_key" ]; } || die 2 "give $1 and $2, or --pkcs12"
  fi
}

# The named files exist (status 4) and the signer is installed (status 3);
# prepares the signer's arguments.
authenticode_check_files() {
  local f key_file=$auth_key
  ! auth_key_in_token || key_file=""
  for f in "$auth_cert" "$key_file" "$auth_pkcs12" "$auth_pass_file" "$auth_ca_file"; do
    [ -z "$f" ] || [ -f "$f" ] || die 4 "no such file: $f"
  done
  command -v osslsigncode >/dev/null || die 3 "osslsigncode is not installed (scripts/setup-deps.sh installs it)"
  authenticode_args=()
  if auth_key_in_token; then
    [ -n "$auth_pkcs11_module" ] || die 2 "an Authenticode key in a token needs --pkcs11-module PATH"
    local engine=${auth_pkcs11_engine:-$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')/pkcs11.so}
    [ -f "$engine" ] || die 3 "no PKCS#11 engine for osslsigncode at $engine (scripts/setup-deps.sh installs it)"
    [ -f "$auth_pkcs11_module" ] || die 4 "no PKCS#11 module at $auth_pkcs11_module"
    authenticode_args+=(-pkcs11engine "$engine" -pkcs11module "$auth_pkcs11_module" -certs "$auth_cert"
      -key "$auth_key")
  elif [ -n "$auth_pkcs12" ]; then
    authenticode_args+=(-pkcs12 "$auth_pkcs12")
  else
    authenticode_args+=(-certs "$auth_cert" -key "$auth_key")
  fi
  [ -z "$auth_pass_file" ] || authenticode_args+=(-readpass "$auth_pass_file")
  authenticode_timestamp_args=()
  [ -z "$auth_timestamp" ] || authenticode_timestamp_args=(-ts "$auth_timestamp")
}

# authenticode_sign IN OUT: a certificate or key that does not load ends the
# run with status 4, a timestamp server that does not answer with a timestamp
# (silent, unreachable, or answering garbage) with status 9,
# the signer's words on standard error.
authenticode_sign() {
  # shellcheck disable=SC2154  # work: the sourcing script's scratch folder
  osslsigncode sign "${authenticode_args[@]}" "${authenticode_timestamp_args[@]}" -in "$1" -out "$2" \
    >"$work/osslsigncode.log" 2>&1 && return
  cat "$work/osslsigncode.log" >&2
  # Signed without the timestamp, the certificate and key load: the server was the trouble.
  if [ -n "$auth_timestamp" ] &&
    osslsigncode sign "${authenticode_args[@]}" -in "$1" -out "$work/untimestamped.tmp" >/dev/null 2>&1; then
    die 9 "the timestamp server $auth_timestamp did not answer with a timestamp"
  fi
  die 4 "the Authenticode signature could not be made"
}

# authenticode_table_size FILE: the size of FILE's certificate table, which
# must end the file and hold one PKCS#7 signature and nothing else (Windows
# can be set to refuse anything more); fails with the reason in
# $work/table.log.
authenticode_table_size() { run_kpxsign cert-table-size "$1" 2>"$work/table.log" | tr -d '\r'; }

# authenticode_verify FILE WHAT: osslsigncode's verdict on FILE, against
# auth_ca_file when given; a refusal ends the run with status 1, its report
# on standard error and "WHAT" in the message.
authenticode_verify() {
  local args=()
  [ -z "$auth_ca_file" ] || args+=(-CAfile "$auth_ca_file")
  if ! osslsigncode verify "${args[@]}" -in "$1" >"$work/verify.log" 2>&1; then
    cat "$work/verify.log" >&2
    die 1 "osslsigncode does not verify $2"
  fi
}

# shellcheck shell=bash
# Sourced by the end-to-end tests that timestamp an Authenticode signature: a
# throwaway time-stamp authority (tests/support/tsa_server.py) on 127.0.0.1.
#   tsa_make DIR                  a CA (DIR/ca.crt) and its TSA certificate (extended
#                                 key usage timeStamping, critical), and openssl ts's
#                                 configuration
#   tsa_start DIR MODE REQUESTS   serves DIR's TSA (MODE good, garbage or silent) for at
#                                 most REQUESTS requests; sets tsa_url
#   tsa_stop                      stops it (it also stops by itself once this shell is gone)
#   tsa_stopped PID               whether that responder has ended (a zombie counts)
tsa_support="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tsa_pid=""

tsa_make() {
  local dir=$1
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj "/CN=Enlist32 test TSA CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null &&
      openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Enlist32 test TSA" 2>/dev/null &&
      printf 'keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext &&
      openssl x509 -req -in tsa.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile tsa.ext \
        -out tsa.crt 2>/dev/null &&
      echo 01 >serial &&
      cat >tsa.cnf <<CONF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $PWD/serial
crypto_device = builtin
signer_cert = $PWD/tsa.crt
certs = $PWD/ca.crt
signer_key = $PWD/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONF
  )
}

tsa_start() {
  local dir=$1 tries=0
  tsa_stop
  rm -f "$dir/port"
  # Its output to a file: a pipe held open would keep a command substitution waiting.
  /usr/bin/python3 "$tsa_support/tsa_server.py" "$dir" "$2" "$3" $$ >>"$dir/server.log" 2>&1 &
  tsa_pid=$!
  while [ ! -s "$dir/port" ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  # shellcheck disable=SC2034  # read by the sourcing test
  tsa_url="http://127.0.0.1:$(cat "$dir/port")/"
}

tsa_stop() {
  [ -z "$tsa_pid" ] || { kill "$tsa_pid" 2>/dev/null; wait "$tsa_pid" 2>/dev/null; }
  tsa_pid=""
}

tsa_stopped() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -c1)" = Z ]; }

# shellcheck shell=bash
# The many-file rows of scripts/bench.sh (sourced by it): a release of 500 PE
# images, 32 KiB to 4 MiB (sizes spread evenly on a log scale, about 410 MiB
# in all, random bytes behind a PE header), signed in place by the build
# host's kpxsign with a key file and with a SoftHSM2 token key, and verified;
# beside them, in the same round, the anchors: `cp -r` of the same files plus
# one `sync` (the I/O floor of replacing each file atomically) and one
# `openssl dgst -sha256` over them. Every signing run starts from a fresh,
# synced copy; only the command itself is timed.

batch_files=500

# Milliseconds of a whole command line (output discarded), run by bash -c.
batch_ms() {
  local start end
  start=$(date +%s%N)
  bash -c "$1" >/dev/null 2>&1 || echo "bench: failed: $1" >&2
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

batch_setup() {  # folder, native kpxsign, source tree
  batch_dir=$1
  batch_kpxsign=$2
  batch_root=$3
  mkdir -p "$batch_dir"
  local master="$batch_dir/master"
  if [ ! -f "$master/.complete" ]; then
    rm -rf "$master" && mkdir -p "$master"
    head -c $((4 << 20)) /dev/urandom >"$batch_dir/random.bin"
    local i size
    for i in $(seq 0 $((batch_files - 1))); do
      size=$(awk -v i="$i" -v n="$batch_files" 'BEGIN { printf "%d", 32768 * 128 ^ (i / (n - 1)) }')
      cp "$batch_root/fuzz/corpus/locate_block_fuzzer/unsigned-pe" "$master/f$i.dll"
      head -c $((size - 1024)) "$batch_dir/random.bin" >>"$master/f$i.dll"
    done
    touch "$master/.complete"
  fi
  # A SoftHSM2 token holding development key 5, as the token test makes one.
  export SOFTHSM2_CONF="$batch_dir/softhsm2.conf"
  if [ ! -f "$batch_dir/tokens.complete" ]; then
    rm -rf "$batch_dir/tokens" && mkdir -p "$batch_dir/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$batch_dir/tokens" >"$SOFTHSM2_CONF"
    echo 1234 >"$batch_dir/pin" && chmod 600 "$batch_dir/pin"
    softhsm2-util --init-token --free --label bench --so-pin 99999999 --pin 1234 >/dev/null
    /usr/bin/python3 "$batch_root/tests/support/token_keys.py" import /usr/lib/softhsm/libsofthsm2.so bench \
      "$batch_dir/pin" 5 v2 05
    touch "$batch_dir/tokens.complete"
  fi
}

# A fresh copy of the release to sign, on the disk before the clock starts.
batch_fresh() {
  rm -rf "$batch_dir/work"
  cp -r "$batch_dir/master" "$batch_dir/work"
  sync
}

# One round: "name milliseconds" lines.
batch_round() {
  local k="$batch_kpxsign" d="$batch_dir" files
  files="$d/work/*.dll"
  local key="--form binary-v2 --key $batch_root/tools/keys/dev/slot05.key"
  local token="--form binary-v2 --key 'pkcs11:token=bench;object=v2' --pin-file '$d/pin'"
  token+=" --pkcs11-module /usr/lib/softhsm/libsofthsm2.so"
  rm -rf "$d/copy"
  echo "batch.copy_sync $(batch_ms "cp -r '$d/master' '$d/copy' && sync")"
  rm -rf "$d/copy"
  echo "batch.dgst $(batch_ms "openssl dgst -sha256 $d/master/*.dll")"
  batch_fresh
  echo "batch.sign.key $(batch_ms "'$k' sign --quiet $key $files")"
  echo "batch.verify $(batch_ms "'$k' verify --quiet $files")"
  batch_fresh
  echo "batch.sign.token $(batch_ms "'$k' sign --quiet $token $files")"
  local jobs
  for jobs in 1 2 4; do
    batch_fresh
    echo "batch.sign.key.jobs$jobs $(batch_ms "'$k' sign --quiet --jobs $jobs $key $files")"
  done
  batch_fresh
  echo "batch.sign.key.per_process $(batch_ms "for f in $files; do '$k' sign $key \"\$f\" || exit 1; done")"
  rm -rf "$d/work"
}

# Each batch row's median per file.
batch_per_file() {  # the results file
  echo
  awk -v files="$batch_files" '
    $2 ~ /^batch\./ { n[$2]++; v[$2, n[$2]] = $3 }
    END {
      for (key in n) {
        m = n[key]
        for (i = 1; i <= m; i++) a[i] = v[key, i]
        for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        median = m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
        printf "%-32s %8.0f ms, %6.2f ms per file\n", key, median, median / files
      }
    }' "$1" | sort
}

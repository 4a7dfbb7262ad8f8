#!/usr/bin/env bash
# Installs the toolchain and cross-builds the third-party libraries the project
# links. Idempotent: every step checks whether its result already exists, so a
# rerun on a prepared machine costs a few stat calls.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS_DIR="${ENLIST32_DEPS_DIR:-/var/cache/enlist32-deps}"
CROSS=i686-w64-mingw32
export DEBIAN_FRONTEND=noninteractive

log() { printf '[setup] %s\n' "$*" >&2; }

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-deps: must run as root to install packages" >&2
    exit 1
  fi
}

PACKAGES=(g++-mingw-w64-i686-posix cmake ninja-build wine wine32 wine64
          libboost-dev googletest dpkg-dev openssl osslsigncode
          binutils-mingw-w64-i686
          # The example installers and their tests: wixl builds the MSI,
          # msitools reads its tables back, makensis builds the NSIS one.
          wixl msitools nsis
          # The build host's own builds (scripts/host-build.sh): kpxsign, the
          # sanitizer tests and the fuzz targets.
          g++ libcrypto++-dev libgtest-dev clang libclang-rt-14-dev)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  need_root
  log "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# apt-get source needs a deb-src entry; derive it from the machine's own
# deb822 source files rather than naming any host here.
ensure_deb_src() {
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ 2>/dev/null ||
     grep -qs '^deb-src' /etc/apt/sources.list 2>/dev/null; then
    return 0
  fi
  need_root
  local out=/etc/apt/sources.list.d/enlist32-deb-src.sources
  : > "$out.tmp"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$out" ] && continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >> "$out.tmp"
    echo >> "$out.tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/enlist32-deb-src.list || true
  fi
  mv "$out.tmp" "$out"
  apt-get update -qq
}

build_cryptopp() {
  local stamp="$DEPS_DIR/cryptopp/.built"
  [ -f "$stamp" ] && return 0
  ensure_deb_src
  log "fetching and cross-building Crypto++"
  rm -rf "$DEPS_DIR/cryptopp-src" "$DEPS_DIR/cryptopp"
  mkdir -p "$DEPS_DIR/cryptopp-src"
  (cd "$DEPS_DIR/cryptopp-src" && apt-get source -qq libcrypto++ >/dev/null 2>&1 || apt-get source libcrypto++)
  local src
  src=$(find "$DEPS_DIR/cryptopp-src" -maxdepth 1 -mindepth 1 -type d | head -n 1)
  [ -n "$src" ] && [ -f "$src/integer.cpp" ] || { echo "setup-deps: Crypto++ source not found" >&2; exit 1; }
  make -C "$src" -f GNUmakefile-cross -j"$(nproc)" static \
    CXX=$CROSS-g++-posix AR=$CROSS-ar RANLIB=$CROSS-ranlib \
    CXXFLAGS="-DNDEBUG -O2 -march=i686 -msse2 -pipe" >/dev/null
  mkdir -p "$DEPS_DIR/cryptopp/include/cryptopp" "$DEPS_DIR/cryptopp/lib"
  cp "$src"/*.h "$DEPS_DIR/cryptopp/include/cryptopp/"
  cp "$src/libcryptopp.a" "$DEPS_DIR/cryptopp/lib/"
  touch "$stamp"
}

build_googletest() {
  local stamp="$DEPS_DIR/googletest/.built"
  [ -f "$stamp" ] && return 0
  log "cross-building GoogleTest"
  local bdir="$DEPS_DIR/googletest-build"
  rm -rf "$bdir" "$DEPS_DIR/googletest"
  cmake -S /usr/src/googletest -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT_DIR/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS_DIR/googletest" \
    -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$bdir" >/dev/null
  cmake --install "$bdir" >/dev/null
  touch "$stamp"
}

# The cross compiler must see Boost's headers but none of the host's other
# system headers, so Boost gets an include folder of its own.
link_boost() {
  local dir="$DEPS_DIR/boost/include"
  [ -e "$dir/boost" ] && return 0
  mkdir -p "$dir"
  ln -sfn /usr/include/boost "$dir/boost"
}

mkdir -p "$DEPS_DIR" 2>/dev/null || { need_root; mkdir -p "$DEPS_DIR"; }
install_packages
link_boost
build_googletest
build_cryptopp
log "dependencies ready in $DEPS_DIR"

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
          libboost-dev googletest dpkg-dev openssl osslsigncode git
          binutils-mingw-w64-i686
          # The example installers and their tests: wixl builds the MSI,
          # msitools reads its tables back, makensis builds the NSIS one.
          wixl msitools nsis
          # The build host's own builds (scripts/host-build.sh): kpxsign, the
          # sanitizer tests and the fuzz targets.
          g++ libcrypto++-dev libgtest-dev clang libclang-rt-14-dev
          # Signing with keys in a PKCS#11 token: the software token the tests
          # make in a temporary folder, and the bindings that put keys in it.
          softhsm2 python3-pykcs11 libengine-pkcs11-openssl
          # The checks of the kpxsign man page and of the shell scripts.
          mandoc shellcheck)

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

# Each library is built in a temporary folder inside the cache and moved into
# place with one rename: a build tree using the cache never sees a library
# half built, and of two setups running at once one result stays. The
# folders' suffix names the way they are built (CMakeLists.txt names the same
# folders): a new way takes a new suffix, and trees still on the old one keep
# their folders. r2: the build folders recorded under fixed names, archive
# members without times.
RECIPE=r2
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT

new_scratch() {  # name: sets scratch_dir to a new temporary folder in the cache, removed on exit
  scratch_dir=$(mktemp -d "$DEPS_DIR/.$1-$RECIPE.XXXXXX")
  scratch+=("$scratch_dir")
}

publish() {  # built-folder final-folder
  touch "$1/.built"
  mv -T "$1" "$2" 2>/dev/null && return 0
  [ -f "$2/.built" ] || { echo "setup-deps: cannot put $2 in place" >&2; exit 1; }
  log "another setup finished $2 first; keeping that one"
}

build_cryptopp() {
  local final="$DEPS_DIR/cryptopp-$RECIPE"
  [ -f "$final/.built" ] && return 0
  ensure_deb_src
  log "fetching and cross-building Crypto++"
  local tmp src
  new_scratch cryptopp
  tmp=$scratch_dir
  (cd "$tmp" || exit 1; apt-get source -qq libcrypto++ >/dev/null 2>&1 || apt-get source libcrypto++)
  src=$(find "$tmp" -maxdepth 1 -mindepth 1 -type d | head -n 1)
  { [ -n "$src" ] && [ -f "$src/integer.cpp" ]; } || { echo "setup-deps: Crypto++ source not found" >&2; exit 1; }
  # No debug information; the source folder's name is mapped all the same,
  # for the texts the library keeps of its file names.
  make -C "$src" -f GNUmakefile-cross -j"$(nproc)" static \
    CXX=$CROSS-g++-posix AR=$CROSS-ar ARFLAGS=crD RANLIB="$CROSS-ranlib -D" \
    CXXFLAGS="-DNDEBUG -O2 -march=i686 -msse2 -pipe -ffile-prefix-map=$src=/enlist32/deps/cryptopp-src" >/dev/null
  mkdir -p "$tmp/out/include/cryptopp" "$tmp/out/lib"
  cp "$src"/*.h "$tmp/out/include/cryptopp/"
  cp "$src/libcryptopp.a" "$tmp/out/lib/"
  publish "$tmp/out" "$final"
}

build_googletest() {
  local final="$DEPS_DIR/googletest-$RECIPE"
  [ -f "$final/.built" ] && return 0
  log "cross-building GoogleTest"
  local tmp
  new_scratch googletest
  tmp=$scratch_dir
  # The installed CMake package finds its files relative to itself, so the
  # installed folder may move.
  cmake -S /usr/src/googletest -B "$tmp/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT_DIR/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_PROJECT_INCLUDE="$ROOT_DIR/cmake/deterministic_archives.cmake" \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=/usr/src/googletest=/enlist32/deps/googletest-src -ffile-prefix-map=$tmp/build=/enlist32/deps/googletest-build" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$tmp/out" \
    -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$tmp/build" >/dev/null
  cmake --install "$tmp/build" >/dev/null
  publish "$tmp/out" "$final"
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

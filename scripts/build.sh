#!/usr/bin/env bash
# Installs what is missing, configures (quick on an existing tree, and so
# options changed since take effect) and builds incrementally.
# Usage: scripts/build.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
source "$root/scripts/build-lib.sh"
bash "$root/scripts/setup-deps.sh"
configure_and_build windows "$build" -DCMAKE_BUILD_TYPE=Release

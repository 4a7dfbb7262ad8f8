#!/usr/bin/env bash
# Shows that a release is rebuilt bit for bit: builds it twice with
# scripts/release.sh, each from a clone of this repository (its last commit,
# with the working tree's changes to tracked files on top) in a fresh folder
# of its own, one after the other, and compares the two releases. Each file
# that differs is named with its first difference; diffoscope, where Debian's
# package is installed, adds its summary. A shipped file that holds the name
# of a build folder counts as a difference: the next folder would change it.
# The releases are unsigned, since a signature carries its signing time.
#
# With --compare, compares two release folders that are already there (a
# published release and a rebuild of it): the unsigned files and their lines
# in SHA256SUMS must match, and each signed copy must be the other folder's
# file with that copy's own signature attached.
#
# Usage: scripts/check-reproducible.sh --key-table /abs/table.inc [--quick] [--work DIR] [--keep]
#        scripts/check-reproducible.sh --compare RELEASE-DIR OTHER-RELEASE-DIR
#   --quick     Enlist32.exe alone, on the third-party libraries already in the cache (the test
#               command's form); without it each folder cross-builds Crypto++ and GoogleTest itself
#   --work DIR  where the two folders go (a new folder; default: a temporary one)
#   --keep      leave them there: the clones are <work>/first/enlist32 and
#               <work>/second-folder/of-the-rebuild/enlist32, each built in build-release/
#
# Exit status: 0 the same, 1 they differ, 2 usage, 3 no such table, 5 the table holds
# development keys, 6 a build failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cross=i686-w64-mingw32
source "$root/scripts/cli-lib.sh"
cli_init check-reproducible "development keys"

# Where in a PE image a file offset lies: a section's name, the headers, or
# the symbol table behind the sections.
pe_place() {  # file offset
  local index name size offset first="" end=0
  while read -r index name size _ _ offset _; do
    [[ "$index" =~ ^[0-9]+$ && "$offset" =~ ^[0-9a-f]+$ ]] || continue
    offset=$((16#$offset)) size=$((16#$size))
    [ "$offset" -gt 0 ] || continue
    if [ "$2" -ge "$offset" ] && [ "$2" -lt $((offset + size)) ]; then
      echo "section $name"
      return
    fi
    [ -n "$first" ] && [ "$first" -le "$offset" ] || first=$offset
    [ "$end" -ge $((offset + size)) ] || end=$((offset + size))
  done < <("$cross-objdump" -h "$1" 2>/dev/null)
  if [ -n "$first" ] && [ "$2" -lt "$first" ]; then
    echo headers
  elif [ -n "$first" ] && [ "$2" -ge "$end" ]; then
    echo "past the sections"
  fi
}

# Names the first byte where two files part, with 16 bytes of each from there.
first_difference() {  # name a b
  local report offset place
  report=$(cmp "$2" "$3" 2>&1 || true)
  case "$report" in
    *"EOF on"*)
      printf '%s: %s (the sizes are %s and %s bytes)\n' "$1" "${report##*cmp: }" "$(stat -c %s "$2")" "$(stat -c %s "$3")"
      return
      ;;
  esac
  offset=$(printf '%s\n' "$report" | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
  offset=$((offset - 1))
  place=""
  [ "$(head -c 2 "$2")" != MZ ] || place=$(pe_place "$2" "$offset")
  printf '%s: first difference at offset %d (0x%x)%s\n' "$1" "$offset" "$offset" "${place:+, $place}"
  printf '    first:  %s\n    second: %s\n' \
    "$(od -A n -t x1 -j "$offset" -N 16 "$2" | tr -s ' ')" "$(od -A n -t x1 -j "$offset" -N 16 "$3" | tr -s ' ')"
}

# compare_files A B: the files each folder holds (signed copies and the sums
# aside), byte for byte; fails on any difference.
compare_files() {
  local a=$1 b=$2 differ=0 name files_a files_b
  files_a=$(cd "$a" && find . -type f ! -path './signed/*' ! -name SHA256SUMS ! -path './.*' | LC_ALL=C sort)
  files_b=$(cd "$b" && find . -type f ! -path './signed/*' ! -name SHA256SUMS ! -path './.*' | LC_ALL=C sort)
  while read -r name; do
    [ -n "$name" ] || continue
    echo "${name#./}: only in $a"
    differ=1
  done < <(LC_ALL=C comm -23 <(printf '%s\n' "$files_a") <(printf '%s\n' "$files_b"))
  while read -r name; do
    [ -n "$name" ] || continue
    echo "${name#./}: only in $b"
    differ=1
  done < <(LC_ALL=C comm -13 <(printf '%s\n' "$files_a") <(printf '%s\n' "$files_b"))
  while read -r name; do
    [ -n "$name" ] || continue
    name=${name#./}
    cmp -s "$a/$name" "$b/$name" && continue
    first_difference "$name" "$a/$name" "$b/$name"
    differ=1
  done < <(LC_ALL=C comm -12 <(printf '%s\n' "$files_a") <(printf '%s\n' "$files_b"))
  return "$differ"
}

# compare_sums A B: each folder's sums hold for its own files, and the
# unsigned files' lines agree; fails otherwise.
compare_sums() {
  local a=$1 b=$2 differ=0 name
  for name in "$a" "$b"; do
    if [ ! -f "$name/SHA256SUMS" ]; then
      echo "SHA256SUMS: missing in $name"
      differ=1
    elif ! (cd "$name" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); then
      echo "SHA256SUMS: does not match the files in $name"
      differ=1
    fi
  done
  if [ -f "$a/SHA256SUMS" ] && [ -f "$b/SHA256SUMS" ] &&
    ! diff <(grep -v ' signed/' "$a/SHA256SUMS") <(grep -v ' signed/' "$b/SHA256SUMS") >"$scratch/sums.diff"; then
    echo "SHA256SUMS: the unsigned files' lines differ:"
    sed 's/^/    /' "$scratch/sums.diff"
    differ=1
  fi
  return "$differ"
}

# compare_signed_copies A B: a signed copy is the other folder's file with the
# copy's signature attached; fails otherwise.
compare_signed_copies() {
  local a=$1 b=$2 differ=0 name other sig base attached="$scratch/attached"
  for name in "$a" "$b"; do
    other=$([ "$name" = "$a" ] && echo "$b" || echo "$a")
    for sig in "$name"/signed/*; do
      [ -f "$sig" ] || continue
      base=${sig##*/}
      rm -f "$scratch/signature" "$attached"
      if [ ! -f "$other/$base" ]; then
        echo "signed/$base: no $base in $other to attach its signature to"
        differ=1
      elif ! osslsigncode extract-signature -in "$sig" -out "$scratch/signature" >/dev/null 2>&1; then
        echo "signed/$base: carries no signature to extract"
        differ=1
      else
        # attach-signature verifies as it goes and fails on a certificate it
        # does not trust; the bytes are what is compared here.
        osslsigncode attach-signature -sigin "$scratch/signature" -in "$other/$base" -out "$attached" \
          >/dev/null 2>&1 || true
        if [ ! -f "$attached" ]; then
          echo "signed/$base: its signature could not be attached to $other/$base"
          differ=1
        elif ! cmp -s "$attached" "$sig"; then
          first_difference "signed/$base against $other/$base with its signature" "$sig" "$attached"
          differ=1
        fi
      fi
    done
  done
  return "$differ"
}

# compare_releases A B: prints every difference; fails if there is one.
compare_releases() {
  local differ=0
  compare_files "$1" "$2" || differ=1
  compare_sums "$1" "$2" || differ=1
  compare_signed_copies "$1" "$2" || differ=1
  return "$differ"
}

# Shipped files that hold a build folder's name.
build_paths() {  # release-folder folder-name...
  local dir=$1 found=0 path file
  shift
  for path in "$@"; do
    while read -r file; do
      echo "$file: holds the build folder $path"
      found=1
    done < <(grep -rlaF -- "$path" "$dir" || true)
  done
  return "$found"
}

table="" quick=0 work="" keep=0 compare=()
while [ $# -gt 0 ]; do
  case "$1" in
    --key-table | --work)
      [ $# -ge 2 ] || usage
      case "$1" in
        --key-table) table=$2 ;;
        --work) work=$2 ;;
      esac
      shift 2
      ;;
    --compare)
      [ $# -ge 3 ] || usage
      compare=("$2" "$3")
      shift 3
      ;;
    --quick) quick=1; shift ;;
    --keep) keep=1; shift ;;
    *) usage ;;
  esac
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ ${#compare[@]} -gt 0 ]; then
  { [ -z "$table$work" ] && [ "$quick$keep" = 00 ]; } || usage
  for dir in "${compare[@]}"; do [ -d "$dir" ] || die 2 "no such folder: $dir"; done
  if compare_releases "${compare[@]}"; then
    say "the same: ${compare[0]} and ${compare[1]}"
    exit 0
  fi
  die 1 "they differ"
fi

[ -n "$table" ] || usage
bash "$root/scripts/release.sh" --key-table "$table" --check-only >/dev/null || exit
if [ -n "$work" ]; then
  [ ! -e "$work" ] || die 2 "$work is there already: name a new folder"
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d /tmp/check-reproducible.XXXXXX)
fi
[ "$keep" = 1 ] || trap 'rm -rf "$scratch" "$work"' EXIT

release_options=(--key-table "$table")
[ "$quick" = 0 ] || release_options+=(--program Enlist32.exe)
deps="${ENLIST32_DEPS_DIR:-/var/cache/enlist32-deps}"
folders=("$work/first" "$work/second-folder/of-the-rebuild")
# Both folders get the same commit and changes, whatever happens to the
# working tree meanwhile.
commit=$(git -C "$root" rev-parse HEAD)
changes="$scratch/changes.diff"
git -C "$root" diff --binary "$commit" >"$changes"
[ ! -s "$changes" ] || say "the working tree's changes to tracked files are built too"
for folder in "${folders[@]}"; do
  source_dir="$folder/enlist32"
  mkdir -p "$folder"
  # Shares the repository's objects: any commit of it can be checked out.
  git clone -q --shared "$root" "$source_dir"
  git -C "$source_dir" checkout -q --detach "$commit"
  [ ! -s "$changes" ] || git -C "$source_dir" apply --binary "$changes"
  if [ "$quick" = 0 ]; then
    deps="$folder/deps"
    say "building in $source_dir, Crypto++ and GoogleTest in $deps"
  else
    say "building Enlist32.exe in $source_dir"
  fi
  ENLIST32_DEPS_DIR="$deps" bash "$source_dir/scripts/release.sh" "${release_options[@]}" \
    >"$folder/release.log" 2>&1 || {
    tail -n 30 "$folder/release.log" >&2
    die 6 "the release build in $source_dir failed (its log: $folder/release.log)"
  }
done

first="${folders[0]}/enlist32/build-release/release"
second="${folders[1]}/enlist32/build-release/release"
differ=0
compare_releases "$first" "$second" || differ=1
for release in "$first" "$second"; do
  build_paths "$release" "$work" "$deps" || differ=1
done
if [ "$differ" = 0 ]; then
  say "the same, byte for byte: $(cd "$first" && find . -type f ! -path './.*' | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
  exit 0
fi
if command -v diffoscope >/dev/null; then
  say "diffoscope's summary:"
  diffoscope --no-progress --text - "$first" "$second" 2>&1 | head -n 120 || true
fi
die 1 "the two builds differ"

#!/usr/bin/env bash
# pjass, the outside JASS checker, accepts every corpus map shortened by the native tool that it
# accepts optimized without shortening, each with the SDK files of the map's patch (the pjass
# column of the corpus's PROVENANCE.md: the patch and +rb, the return-bug switch). Maps of the
# 1.26 SDK run with --war3ver=24, so that only that patch's names are reserved; the others with
# every patch's.
#   shortened_maps_pjass.sh QUILLFORGE TOOLS_DIR CORPUS_DIR PJASS_BUILD_DIR
# pjass is built from TOOLS_DIR's source archive into PJASS_BUILD_DIR once (flex and bison).
set -u
tool=$(realpath "$1")
tools=$(realpath "$2")
corpus=$(realpath "$3")
pjass_build=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
skipped=0

pass() { echo "PASS $1"; passes=$((passes + 1)); }
fail() { echo "FAIL $1: $2"; failures=$((failures + 1)); }

pjass="$pjass_build/pjass/pjass"
if [ ! -x "$pjass" ]; then
  for needed in flex bison make cc; do
    command -v "$needed" >/dev/null || { echo "FAIL pjass: $needed is missing (run scripts/bootstrap)"; exit 1; }
  done
  archive=$(ls "$tools"/pjass-*.tar.gz 2>/dev/null | head -n 1)
  [ -n "$archive" ] || { echo "FAIL pjass: no pjass source archive in $tools"; exit 1; }
  mkdir -p "$pjass_build" && tar xzf "$archive" -C "$pjass_build" &&
    make -C "$pjass_build/pjass" >"$pjass_build/make.log" 2>&1 ||
    { echo "FAIL pjass: it does not build (see $pjass_build/make.log)"; exit 1; }
fi

maps=$(ls "$corpus"/jass/maps/*.j 2>/dev/null)
[ -n "$maps" ] || { echo "FAIL corpus: no map scripts in $corpus/jass/maps"; exit 1; }
for map in $maps; do
  name=$(basename "$map")
  row=$(grep -F "| $name |" "$corpus/PROVENANCE.md" | awk -F'|' '{print $(NF-1)}')
  patch=$(echo "$row" | grep -o '[0-9]\.[0-9.]*[0-9]' | head -n 1)
  [ -n "$patch" ] || { fail "$name" "no patch in the pjass column of PROVENANCE.md"; continue; }
  switches=()
  case "$row" in *+rb*) switches=(+rb) ;; esac
  sdk="$corpus/jass/sdk/$patch"
  version=()
  [ "$patch" = 1.26 ] && version=(--war3ver=24)
  check() { "$pjass" "${switches[@]}" "$sdk/common.j" "$sdk/Blizzard.j" "$1" >"$work/pjass.log" 2>&1; }
  "$tool" optimize "${version[@]}" --quiet -o "$work/plain.j" "$map" ||
    { fail "$name" "optimize refuses it"; continue; }
  if ! check "$work/plain.j"; then
    echo "SKIP $name: pjass refuses it unshortened too"
    skipped=$((skipped + 1))
    continue
  fi
  "$tool" optimize "${version[@]}" --quiet --shorten-names --name-map "$work/names" \
    -o "$work/short.j" "$map" || { fail "$name" "optimize --shorten-names refuses it"; continue; }
  if check "$work/short.j"; then
    pass "$name (sdk $patch ${switches[*]})"
  else
    fail "$name" "pjass refuses the shortened script: $(grep -v '^Parse successful' "$work/pjass.log" | head -n 5)"
  fi
done

echo "$passes passed, $failures failed, $skipped skipped"
[ "$failures" -eq 0 ] && [ "$passes" -gt 0 ]

#!/usr/bin/env bash
# What pjass finds in a translation is named at the Krell line it came from: for each folder of
# tests/golden/check (script.j, the files it includes in lib/, and expected.txt) the native
# tool's `parse --check` runs in that folder, and what it prints on standard error must be
# expected.txt, with exit code 1. A script pjass accepts must give exit code 0 and the
# translation. QF_REGENERATE=1 writes expected.txt anew.
#   check_findings.sh QUILLFORGE GOLDEN_DIR TOOLS_DIR CORPUS_DIR PJASS_BUILD_DIR
# pjass is built from TOOLS_DIR's source archive into PJASS_BUILD_DIR once (flex and bison).
set -u
tool=$(realpath "$1")
golden=$(realpath "$2")
tools=$(realpath "$3")
sdk=$(realpath "$4")/jass/sdk/1.26
pjass_build=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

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
pjass=$(realpath "$pjass")

for folder in "$golden"/*/; do
  name=$(basename "$folder")
  (cd "$folder" && "$tool" parse --check --pjass "$pjass" --sdk "$sdk" -o "$work/$name.j" \
     script.j 2>"$work/$name.err")
  code=$?
  if [ -n "${QF_REGENERATE:-}" ]; then
    cp "$work/$name.err" "$folder/expected.txt"
    continue
  fi
  if [ $code -ne 1 ]; then
    fail "$name" "exit code $code, not 1: $(head -c 400 "$work/$name.err")"
  elif ! diff -u "$folder/expected.txt" "$work/$name.err" >"$work/$name.diff"; then
    fail "$name" "the findings differ: $(head -c 1500 "$work/$name.diff")"
  else
    pass "$name"
  fi
done

# A script pjass accepts: exit code 0 and the translation as without --check.
printf 'nothing Fine() {\r\n    integer i = 0\r\n    i++\r\n}\r\n' >"$work/fine.in"
if ! "$tool" parse --check --pjass "$pjass" --sdk "$sdk" -o "$work/fine.j" "$work/fine.in" \
    2>"$work/fine.err"; then
  fail fine "exit code $?: $(head -c 400 "$work/fine.err")"
elif ! "$tool" parse -o "$work/plain.j" "$work/fine.in" || ! cmp -s "$work/fine.j" "$work/plain.j"; then
  fail fine "the translation differs from the one without --check"
else
  pass fine
fi

# The checker missing, or the game's files: a clear error and exit code 1, no translation.
"$tool" parse --check --pjass "$work/no-such-pjass" --sdk "$sdk" -o "$work/none.j" \
  "$work/fine.in" 2>"$work/none.err"
code=$?
if [ $code -eq 1 ] && grep -q "pjass not found" "$work/none.err" && [ ! -e "$work/none.j" ]; then
  pass missing_pjass
else
  fail missing_pjass "exit code $code: $(cat "$work/none.err")"
fi
"$tool" parse --check --pjass "$pjass" --sdk "$work" -o "$work/none.j" "$work/fine.in" \
  2>"$work/none.err"
code=$?
if [ $code -eq 1 ] && grep -q "common.j and Blizzard.j not found" "$work/none.err"; then
  pass missing_sdk
else
  fail missing_sdk "exit code $code: $(cat "$work/none.err")"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# The Krell library the package ships (package/lib) translates to valid JASS: the native tool's
# parse pass over a script that includes one library file at a time (each file stands on its
# own: it includes what it uses, and its guard keeps a second include harmless), and over one
# script that includes all of them and uses every function, define and text macro the library
# offers. Each result goes to pjass, the outside JASS checker, with the game's common.j and
# Blizzard.j.
#   library_to_jass.sh QUILLFORGE LIBRARY_DIR TOOLS_DIR CORPUS_DIR PJASS_BUILD_DIR
# pjass is built from TOOLS_DIR's source archive into PJASS_BUILD_DIR once (flex and bison).
set -u
tool=$(realpath "$1")
library=$(realpath "$2")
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

# translate NAME SCRIPT: the parse pass with the library folder, then pjass on the result.
translate() {
  local name=$1 script=$2 output
  output=$("$tool" parse --lib "$library" -o "$work/$name.j" "$script" 2>&1) ||
    { fail "$name" "the parse pass refuses it: $output"; return 1; }
  output=$("$pjass" "$sdk/common.j" "$sdk/Blizzard.j" "$work/$name.j" 2>&1) ||
    { fail "$name" "pjass refuses the JASS it became: $(echo "$output" | grep -v '^Parse successful' | head -n 5)"; return 1; }
  return 0
}

# Every file alone, included twice: the second include must leave nothing.
files=$(cd "$library" && find . -name '*.j' | sed 's|^\./||' | sort)
[ -n "$files" ] || { echo "FAIL library: no .j file in $library"; exit 1; }
for file in $files; do
  name="alone_$(echo "$file" | tr '/.' '__')"
  printf 'include "%s"\r\ninclude "%s"\r\n' "$file" "$file" >"$work/$name.in"
  translate "$name" "$work/$name.in" && pass "$name"
done

# All of it, in use. Uses of every function the library declares, of its defines and of the
# functions its text macro makes; a new library function without a use here fails the case.
{
  echo 'include "krell.j"'
  for file in $files; do echo "include \"$file\""; done
  cat <<'EOF'

nothing KrellLibraryInUse(player who, real x, real y) {
    integer counter = KrCounterCreate(10)
    integer waves = KrClampI(KrCounterAdd(counter, 3), 0, KR_PLAYER_SLOTS)
    string line = KrGold(KrPlural(waves, "wave", "waves")) + KrPadLeft(I2S(waves), 5, " ")
    line += KrRed(I2S(KrMinI(waves, 2))) + KrGreen(I2S(KrMaxI(waves, 2)))
    line += KrGrey(R2S(KrDistance(0, 0, x, y) + KrLerp(0, 1, 0.5)))
    DisplayTextToPlayer(who, KrClampR(x, 0, 1), 0, line + KR_GOLD + I2S(KR_TICKS(2.0)))
    DisplayTextToPlayer(who, 0, 0, I2S(KR_SQUARE(KrCounterValue(counter))) + KR_COLOR_END)
    KrCounterDestroy(counter)
}
EOF
} >"$work/all.in"
if translate all_in_use "$work/all.in"; then
  unused=""
  for function in $(sed -n 's/^function \([A-Za-z0-9_]*\) takes.*/\1/p' "$work/all_in_use.j"); do
    [ "$function" = KrellLibraryInUse ] && continue
    grep -q "\b$function(" "$work/all.in" || unused="$unused $function"
  done
  if [ -n "$unused" ]; then
    fail all_in_use "library functions without a use in this test:$unused"
  elif [ "$(grep -c '^globals' "$work/all_in_use.j")" -gt 1 ]; then
    fail all_in_use "more than one globals block"
  else
    pass all_in_use
  fi
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]

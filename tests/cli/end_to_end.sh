#!/usr/bin/env bash
# The native tool end to end on map archives made with smpq from real scripts.
#   end_to_end.sh QUILLFORGE CORPUS_DIR
set -u
tool=$(realpath "$1")
corpus=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; failures=$((failures + 1)); }

# Whether the archive's hash table holds NAME (smpq hides "(attributes)" from its listing).
holds() {
  python3 -c "import sys; sys.path.insert(0, sys.argv[3]); import mpq_names
sys.exit(0 if mpq_names.holds(sys.argv[1], sys.argv[2]) else 1)" "$1" "$2" "$here/../wine"
}

# make_map MAP SCRIPT: an archive with war3map.j (from SCRIPT) and one other file.
make_map() {
  local stage
  stage=$(mktemp -d "$work/stage.XXXX")
  cp "$2" "$stage/war3map.j"
  printf 'map info' > "$stage/war3map.w3i"
  (cd "$stage" && smpq -c -q -M 1 "$1" war3map.j war3map.w3i) || return 1
  rm -rf "$stage"
}

extract() {  # extract MAP NAME DIR
  mkdir -p "$3" && (cd "$3" && smpq -x -q "$1" "$2")
}

# optimize_map CASE SCRIPT [translator line form]
optimize_map() {
  local name=$1 script=$2 form=${3:-}
  local dir="$work/$name" map
  mkdir -p "$dir/editor" && map="$dir/my maps/$name.w3x" && mkdir -p "$dir/my maps"
  make_map "$map" "$script" || { fail "$name" "smpq could not make the map"; return; }
  holds "$map" "(attributes)" || { fail "$name" "smpq made no (attributes) to remove"; return; }
  local output status
  if [ -n "$form" ]; then
    output=$(cd "$dir/editor" && "$tool" /v24 "/mapoptim\"$map\"" 2>&1); status=$?
  else
    output=$(cd "$dir/editor" && "$tool" optimize "$map" 2>&1); status=$?
  fi
  local result="$dir/editor/Quillforge/optimized_war3map.j"
  [ $status -eq 0 ] || { fail "$name" "exit code $status: $output"; return; }
  [ -z "$output" ] || { fail "$name" "output though standard error is no terminal: $output"; return; }
  [ -f "$result" ] || { fail "$name" "no result file in the working folder"; return; }
  extract "$map" war3map.j "$dir/out" && extract "$map" war3map.w3i "$dir/out" ||
    { fail "$name" "smpq cannot read the map afterwards"; return; }
  cmp -s "$dir/out/war3map.j" "$result" || { fail "$name" "war3map.j differs from the result"; return; }
  [ "$(cat "$dir/out/war3map.w3i")" = "map info" ] || { fail "$name" "the other file changed"; return; }
  holds "$map" "(attributes)" && { fail "$name" "(attributes) is still there"; return; }
  "$tool" optimize -o "$dir/script_result.j" "$script" 2>/dev/null &&
    cmp -s "$dir/script_result.j" "$result" || { fail "$name" "differs from the script file run"; return; }
  [ "$(stat -c %s "$result")" -le "$(stat -c %s "$script")" ] || { fail "$name" "result larger"; return; }
  pass "$name"
}

optimize_map optimize_lf "$corpus/jass/maps/Serenity09_Platformer.j"
optimize_map optimize_crlf "$corpus/jass/maps/Primaggio_Heloram.j"
optimize_map optimize_mixed_cr "$corpus/jass/maps/Jaccouille_FvG.j"
optimize_map editor_line_form "$corpus/jass/maps/travisby_tribute.j" translator-line

# parse_map CASE SCRIPT [translator line form]: the parse pass on a map made from a Krell script.
parse_map() {
  local name=$1 script=$2 form=${3:-}
  local dir="$work/$name" map
  mkdir -p "$dir/editor" "$dir/my maps" && map="$dir/my maps/$name.w3x"
  make_map "$map" "$script" || { fail "$name" "smpq could not make the map"; return; }
  holds "$map" "(attributes)" || { fail "$name" "smpq made no (attributes) to remove"; return; }
  local output status
  if [ -n "$form" ]; then
    output=$(cd "$dir/editor" && "$tool" /v24 "/mapparse\"$map\"" 2>&1); status=$?
  else
    output=$(cd "$dir/editor" && "$tool" parse "$map" 2>&1); status=$?
  fi
  local result="$dir/editor/Quillforge/parsed_war3map.j"
  [ $status -eq 0 ] || { fail "$name" "exit code $status: $output"; return; }
  [ -z "$output" ] || { fail "$name" "output though standard error is no terminal: $output"; return; }
  [ -f "$result" ] || { fail "$name" "no parsed_war3map.j in the working folder"; return; }
  [ -e "$dir/editor/Quillforge/optimized_war3map.j" ] && { fail "$name" "an optimizer result was written"; return; }
  extract "$map" war3map.j "$dir/out" && extract "$map" war3map.w3i "$dir/out" ||
    { fail "$name" "smpq cannot read the map afterwards"; return; }
  cmp -s "$dir/out/war3map.j" "$result" || { fail "$name" "war3map.j differs from the result"; return; }
  [ "$(cat "$dir/out/war3map.w3i")" = "map info" ] || { fail "$name" "the other file changed"; return; }
  holds "$map" "(attributes)" && { fail "$name" "(attributes) is still there"; return; }
  # The translated script is JASS: no braces outside strings, no marker bytes, and every
  # function the Krell script defines has its JASS header.
  LC_ALL=C grep -q '[^[:print:][:space:]]' "$result" && { fail "$name" "control bytes in the result"; return; }
  sed 's/"[^"]*"//g' "$result" | grep -q '[{}]' && { fail "$name" "a brace is left"; return; }
  local function
  for function in $(sed -n 's/^[a-z]* \([A-Za-z_][A-Za-z0-9_]*\)(.*{\r\{0,1\}$/\1/p' "$script"); do
    grep -q "^function $function takes .* returns " "$result" ||
      { fail "$name" "no JASS header for $function"; return; }
  done
  [ "$(grep -c '^endfunction' "$result")" -eq "$(grep -c '^function ' "$result")" ] ||
    { fail "$name" "functions and endfunction lines do not pair up"; return; }
  local war3ver=()
  [ -n "$form" ] && war3ver=(--war3ver=24)
  "$tool" parse "${war3ver[@]}" -o "$dir/script_result.j" "$script" 2>/dev/null &&
    cmp -s "$dir/script_result.j" "$result" || { fail "$name" "differs from the script file run"; return; }
  pass "$name"
}

parse_map parse_demo_krell "$here/../../examples/demo-krell/war3map.j"
parse_map parse_editor_line_form "$here/../../examples/demo-krell/war3map.j" translator-line

# expect_refusal CASE MESSAGE MAP [args...]: exit code 1, the message, the map unchanged, within a
# minute (a run that waits on a pipe or reads a device without end shows as exit code 124).
expect_refusal() {
  local name=$1 message=$2 map=$3
  shift 3
  local before="$work/$name.before" output status
  [ -e "$map" ] && cp -p "$map" "$before"
  mkdir -p "$work/$name.run"
  output=$(cd "$work/$name.run" && timeout 60 "$tool" "$@" 2>&1); status=$?
  [ $status -eq 1 ] || { fail "$name" "exit code $status: $output"; return; }
  grep -qF "$message" <<<"$output" || { fail "$name" "no '$message' in: $output"; return; }
  if [ -e "$before" ]; then cmp -s "$map" "$before" || { fail "$name" "the map changed"; return; }; fi
  [ -e "$work/$name.run/Quillforge/optimized_war3map.j" ] || [ -e "$work/$name.run/Quillforge/parsed_war3map.j" ] &&
    { fail "$name" "a result file was written"; return; }
  pass "$name"
}

mkdir -p "$work/stage_nojass" && printf 'x' > "$work/stage_nojass/war3map.w3i"
(cd "$work/stage_nojass" && smpq -c -q -M 1 "$work/no_script.w3x" war3map.w3i)
expect_refusal missing_script "Error: cannot find war3map.j" "$work/no_script.w3x" optimize "$work/no_script.w3x"

printf 'globals\r\nendglobals\r\n' > "$work/not_an_archive.w3x"
expect_refusal not_an_archive "Error: cannot open archive" "$work/not_an_archive.w3x" optimize "$work/not_an_archive.w3x"
expect_refusal not_an_archive_editor_line "Error: cannot open archive" "$work/not_an_archive.w3x" "/mapoptim\"$work/not_an_archive.w3x\""
expect_refusal no_such_map "Error: cannot open archive" "$work/nothing.w3x" optimize "$work/nothing.w3x"

make_map "$work/read_only.w3x" "$corpus/jass/maps/Serenity09_Platformer.j" && chmod a-w "$work/read_only.w3x"
expect_refusal read_only_map "Error: cannot open archive" "$work/read_only.w3x" optimize "$work/read_only.w3x"

make_map "$work/full.w3x" "$corpus/jass/maps/Primaggio_Heloram.j"
head -c 2000 "$work/full.w3x" > "$work/truncated.w3x"
expect_refusal truncated_map "Error:" "$work/truncated.w3x" optimize "$work/truncated.w3x"

printf 'globals\r\nendglobals\r\n\0function x' > "$work/stage_nojass/war3map.j"
(cd "$work/stage_nojass" && smpq -c -q -M 1 "$work/nul.w3x" war3map.j)
expect_refusal nul_inside_script "Error: war3map.j holds a NUL byte" "$work/nul.w3x" optimize "$work/nul.w3x"

# A Krell script with a brace no construct takes: error [15] from the syntax translation.
printf 'nothing Tick(boolean running) {\r\n    while (running) {\r\n        running = false\r\n    }\r\n}\r\n' > "$work/while_block.j"
make_map "$work/while_block.w3x" "$work/while_block.j"
# The report names the place in the user's script: FILE:LINE:COL, the map's script as MAP:war3map.j.
expect_refusal unknown_block_map "$work/while_block.w3x:war3map.j:2:5: error: [15] Critical error: unknown block" "$work/while_block.w3x" parse "$work/while_block.w3x"
expect_refusal unknown_block_editor_line "[15] Critical error: unknown block" "$work/while_block.w3x" "/mapparse\"$work/while_block.w3x\""
expect_refusal unknown_block_script "$work/while_block.j:2:5: error: [15] Critical error: unknown block" "" parse "$work/while_block.j"
expect_refusal quiet_shows_critical_errors "[15] Critical error: unknown block" "$work/while_block.w3x" parse --quiet "$work/while_block.w3x"
expect_refusal quiet_shows_run_errors "Error: cannot open archive" "$work/not_an_archive.w3x" optimize "$work/not_an_archive.w3x" --quiet

# Progress only where someone watches. Standard error captured to a file is no terminal: a run
# that succeeds leaves it empty unless --progress asks; on a terminal (made with script) the bar
# and the closing line show unless --quiet. Errors show in every case.
# watched CASE EXPECT TERMINAL ARGS...: EXPECT is "empty" or a list of texts separated by '|'
# that standard error must hold; TERMINAL is "tty" or "file".
watched() {
  local name=$1 expect=$2 where=$3 dir="$work/watched_$1" status
  shift 3
  mkdir -p "$dir/editor" || return
  make_map "$dir/map.w3x" "$corpus/jass/maps/Serenity09_Platformer.j" || { fail "$name" "smpq"; return; }
  local args=("$@") i
  for i in "${!args[@]}"; do args[$i]=${args[$i]//MAP/$dir/map.w3x}; done
  if [ "$where" = tty ]; then
    local line
    printf -v line '%q ' "$tool" "${args[@]}"
    (cd "$dir/editor" && script -qec "$line" /dev/null > "$dir/stderr" 2>&1 < /dev/null); status=$?
  else
    (cd "$dir/editor" && "$tool" "${args[@]}" > "$dir/stdout" 2> "$dir/stderr"); status=$?
    [ -s "$dir/stdout" ] && { fail "$name" "standard output: $(cat "$dir/stdout")"; return; }
  fi
  [ $status -eq 0 ] || { fail "$name" "exit code $status: $(cat "$dir/stderr")"; return; }
  if [ "$expect" = empty ]; then
    [ -s "$dir/stderr" ] && { fail "$name" "standard error not empty: $(cat -A "$dir/stderr")"; return; }
  else
    local text
    IFS='|' read -ra texts <<<"$expect"
    for text in "${texts[@]}"; do
      grep -qF -- "$text" "$dir/stderr" || { fail "$name" "no '$text' in: $(cat -A "$dir/stderr")"; return; }
    done
  fi
  pass "$name"
}
watched unwatched_optimize empty file optimize MAP
watched unwatched_parse_editor_line empty file "/mapoptim\"MAP\""
watched unwatched_quiet empty file optimize --quiet MAP
watched forced_progress " 16% Optimization: preparing...|100% Optimization: success!|war3map.j replaced; result kept in" file optimize MAP --progress
watched terminal_bar "] 100% Optimization: success!|war3map.j replaced; result kept in" tty optimize MAP
watched terminal_forced_bar "] 100% Optimization: success!|war3map.j replaced" tty optimize --progress MAP
watched terminal_quiet empty tty optimize --quiet MAP

# Inputs that are no file: a pipe nobody writes to, a device without end, a folder. As INPUT or as
# an included file each is refused at once, and a map that includes one is left as it was.
mkfifo "$work/pipe.j" "$work/pipe.w3x" && mkdir "$work/folder.j" "$work/folder.w3x"
not_a_file="Error: the input is a folder, device or pipe, not a file"
expect_refusal input_pipe "$not_a_file" "" parse "$work/pipe.j"
expect_refusal input_pipe_named_as_map "$not_a_file" "" optimize "$work/pipe.w3x"
expect_refusal input_device "$not_a_file" "" optimize /dev/zero
expect_refusal input_folder "$not_a_file" "" parse "$work/folder.j"
expect_refusal input_folder_editor_line "$not_a_file" "" "/mapoptim\"$work/folder.w3x\""
included_not_a_file="[50] Critical error: included name is a folder, device or pipe, not a file"
for included in pipe:"$work/pipe.j" device:/dev/zero folder:"$work/folder.j"; do
  kind=${included%%:*}
  printf 'include "%s"\r\nnothing f() {\r\n}\r\n' "${included#*:}" > "$work/includes_$kind.j"
  make_map "$work/includes_$kind.w3x" "$work/includes_$kind.j"
  expect_refusal "include_${kind}_script" "$included_not_a_file" "" parse "$work/includes_$kind.j"
  expect_refusal "include_${kind}_map" "$included_not_a_file" "$work/includes_$kind.w3x" parse "$work/includes_$kind.w3x"
done

# Out of memory in a script file's run ends it like the map's run: the message and exit code 1,
# not an abort. An included sparse file larger than the address space allowed brings it about;
# AddressSanitizer ends a program itself when memory runs out, so a build with it cannot show this.
if grep -qa __asan_init "$tool"; then
  echo "SKIP out_of_memory_script: the tool is built with AddressSanitizer"
else
  truncate -s 3G "$work/huge.j" && printf 'include "%s"\r\n' "$work/huge.j" > "$work/includes_huge.j"
  output=$(ulimit -v 2000000 && timeout 60 "$tool" parse "$work/includes_huge.j" 2>&1); status=$?
  [ $status -eq 1 ] && grep -qF "Error: not enough memory for the script" <<<"$output" &&
    pass out_of_memory_script || fail out_of_memory_script "exit code $status: $output"
fi

# Usage errors: exit code 2 and nothing run.
usage_case() {
  local name=$1 status
  shift
  "$tool" "$@" >/dev/null 2>&1; status=$?
  [ $status -eq 2 ] && pass "$name" || fail "$name" "exit code $status"
}
usage_case unknown_command frobnicate x.j
usage_case unknown_option optimize --fast x.j
usage_case no_input optimize
usage_case stop_after_on_map parse --stop-after=preprocess "$work/full.w3x"

# The about text for the editor line without a run option; --help.
# The version's one source is project(VERSION) in the top CMakeLists.txt.
version=$(sed -n 's/^project(Quillforge VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
[ -n "$version" ] || fail about_text "no version in CMakeLists.txt"
"$tool" /about | grep -qF "Quillforge v $version" && pass about_text || fail about_text "no about text"
"$tool" --help | grep -q "quillforge optimize" && pass help || fail help "no usage text"

# A plain script on standard output, unchanged line ends or not.
printf 'globals\r\n  integer a = 1\r\nendglobals\r\nfunction main takes nothing returns nothing\r\nendfunction\r\n' > "$work/small.j"
[ "$("$tool" optimize "$work/small.j" 2>/dev/null)" = $'globals\nendglobals\nfunction main takes nothing returns nothing\nendfunction' ] &&
  pass script_to_stdout || fail script_to_stdout "unexpected output"

# A Krell script file on standard output: text 3, CR LF line ends and no final line end.
printf 'nothing f(integer a) {\r\n    if (a > 0) {\r\n        a++\r\n    }\r\n}\r\n' > "$work/small.krell.j"
printf 'function f takes integer a returns nothing\r\nif            (a>0) then\r\nset a=a+1\r\nendif\r\nendfunction' > "$work/small.krell.expect"
"$tool" parse "$work/small.krell.j" > "$work/small.krell.out" 2> "$work/small.krell.err" &&
  cmp -s "$work/small.krell.out" "$work/small.krell.expect" && [ ! -s "$work/small.krell.err" ] &&
  pass parse_script_to_stdout || fail parse_script_to_stdout "unexpected output: $(cat -A "$work/small.krell.out")"

echo "$failures failed"
[ $failures -eq 0 ]

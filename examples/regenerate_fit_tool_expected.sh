#!/usr/bin/env bash
# Writes the expected files of the data tool's end-to-end cases (examples/fit_tool_*) again from what
# the program gives, as fit_tool_test runs each case: in a scratch folder holding the case's input
# files, with its arguments (one a line) and its stdin, if any, as standard input. Writes
# stdout.expected and stderr.expected (removed when the stream is empty), status (removed when 0) and
# NAME.expected for each file the run leaves, and removes the expected file of one it no longer writes.
#
# What this writes proves nothing by itself: it is what the program does now, not what it should do.
# Check every changed line before committing it (git diff examples/), by hand and against the reference
# analyses that the case's reference file names (src/fittool/testdata/reference); fit_tool_test
# checks those estimates too, to the agreement the reference's README gives.
#
# Usage: examples/regenerate_fit_tool_expected.sh [PROGRAM [CASE...]]
#   PROGRAM  the data tool to run (default: build/quillmere-fit)
#   CASE     folder names under examples/ (default: every fit_tool_* folder)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "${1:-$here/../build/quillmere-fit}")
[[ -x $program ]] || { echo "no program at $program (cmake --preset default && cmake --build build)" >&2; exit 1; }
shift $(($# > 0 ? 1 : 0))
cases=("$@")
if [[ ${#cases[@]} -eq 0 ]]; then
  for folder in "$here"/fit_tool_*/; do cases+=("$(basename "$folder")"); done
fi

describes_the_case() {
  case $1 in arguments | stdin | status | reference | *.expected) return 0 ;; *) return 1 ;; esac
}

for name in "${cases[@]}"; do
  case_dir=$here/$name
  [[ -f $case_dir/arguments ]] || { echo "$name: no arguments file" >&2; exit 1; }
  work=$(mktemp -d)
  inputs=()
  for entry in "$case_dir"/*; do
    base=$(basename "$entry")
    describes_the_case "$base" && continue
    cp -r "$entry" "$work/"
    inputs+=("$base")
  done
  mapfile -t arguments < "$case_dir/arguments"
  input=/dev/null
  [[ -f $case_dir/stdin ]] && input=$case_dir/stdin
  status=0
  (cd "$work" && "$program" "${arguments[@]}" < "$input" > "$work/.stdout" 2> "$work/.stderr") || status=$?

  for stream in stdout stderr; do
    if [[ -s $work/.$stream ]]; then cp "$work/.$stream" "$case_dir/$stream.expected"; else rm -f "$case_dir/$stream.expected"; fi
  done
  if ((status != 0)); then echo "$status" > "$case_dir/status"; else rm -f "$case_dir/status"; fi
  written=()
  for entry in "$work"/*; do
    [[ -e $entry ]] || continue
    base=$(basename "$entry")
    printf '%s\n' "${inputs[@]}" | grep -qxF "$base" && continue
    [[ -f $entry ]] || { echo "$name: the run wrote the folder $base, which a case cannot expect" >&2; exit 1; }
    cp "$entry" "$case_dir/$base.expected"
    written+=("$base")
  done
  for expected in "$case_dir"/*.expected; do
    base=$(basename "$expected" .expected)
    [[ $base == stdout || $base == stderr ]] && continue
    printf '%s\n' "${written[@]}" | grep -qxF "$base" || rm -f "$expected"
  done
  rm -rf "$work"
  echo "$name: status $status, ${#written[@]} files written"
done
echo "now check every change by hand: git diff $here"

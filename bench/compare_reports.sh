#!/usr/bin/env bash
# Runs two builds of the program over the same input files and compares their reports and console
# transcripts byte for byte: an optimisation must leave both unchanged.
#
# Usage: bench/compare_reports.sh REFERENCE_PROGRAM PROGRAM [INPUT...]
#   Without inputs: the generated large file (bench/generate_input.py), every data file of the
#   examples and every .dat file of ../shared/data beside the repository, when it is there.
# Not run by CI.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ $# -ge 2 ]] || { sed -n '2,8p' "$0" >&2; exit 2; }
reference=$(realpath "$1")
candidate=$(realpath "$2")
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=("$@")
if [[ ${#inputs[@]} -eq 0 ]]; then
  python3 "$here/generate_input.py" "$work/large.dat" 2> /dev/null
  inputs=("$work/large.dat" "$here"/../examples/*/*.dat)
  shopt -s nullglob
  inputs+=("$here"/../../shared/data/*.dat)
fi

differ=0
for input in "${inputs[@]}"; do
  input=$(realpath "$input")
  for side in reference candidate; do
    mkdir -p "$work/$side"
    rm -f "$work/$side/report.txt"
    program=$reference
    [[ $side == candidate ]] && program=$candidate
    status=0
    (cd "$work/$side" && printf '\n\n' | "$program" "$input" report.txt > console.txt 2> stderr.txt) || status=$?
    echo "$status" > "$work/$side/status"
  done
  for file in report.txt console.txt stderr.txt status; do
    if ! cmp -s "$work/reference/$file" "$work/candidate/$file"; then
      echo "DIFFERS: $input ($file)"
      differ=1
    fi
  done
done
if ((differ)); then exit 1; fi
echo "identical reports, consoles, messages and exit statuses for ${#inputs[@]} input files"

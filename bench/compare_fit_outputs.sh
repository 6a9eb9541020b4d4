#!/usr/bin/env bash
# Runs two builds of the data tool, quillmere-fit, over the same input files with several sets of
# options and compares every output byte for byte: the results table, the frequency tables, the JSON
# document, the classic file, the comparisons, the results page, every SVG file, standard output,
# standard error and the exit status. A change of structure or an optimisation must leave them all as
# they were. The twin of compare_reports.sh, which does the same for the classic program.
#
# Usage: bench/compare_fit_outputs.sh REFERENCE_PROGRAM PROGRAM [INPUT...]
#   Without inputs: the generated large file (bench/generate_input.py), every input of the examples
#   (.dat, .csv and the data tool's cases' standard input), the reference data sets of
#   src/fittool/testdata/reference, both fuzz corpora and the .dat files of ../shared/data beside the
#   repository, when it is there. Each input is run alone with every option set, and all the
#   examples' inputs together with each set and once more with PNG and PDF figures.
# Environment: BOOTSTRAP (replicates of the bootstrap sets, default 49).
# Not run by CI.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ $# -ge 2 ]] || { sed -n '2,15p' "$0" >&2; exit 2; }
reference=$(realpath "$1")
candidate=$(realpath "$2")
shift 2
bootstrap=${BOOTSTRAP:-49}
# the results page and the PDF figures carry the run's date: one date for both programs
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1766534400}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=("$@")
shopt -s nullglob
if [[ ${#inputs[@]} -eq 0 ]]; then
  python3 "$here/generate_input.py" "$work/large.dat" --data-sets 300 > /dev/null 2>&1
  inputs=("$work/large.dat" "$here"/../examples/*/*.dat "$here"/../examples/*/*.csv "$here"/../examples/fit_tool_*/stdin
          "$here"/../src/fittool/testdata/reference/*.csv "$here"/../fuzz/corpus/* "$here"/../fuzz/corpus_delimited/*
          "$here"/../../shared/data/*.dat)
fi

# The option sets; each writes its files into the run's own folder.
option_sets=(
  ""
  "--output results.csv --tables tables.csv --json results.json"
  "--json results.json --html page.html --svg figures"
  "--compare --compare-output comparisons.csv --json results.json"
  "--bootstrap $bootstrap --seed 7 --compare --output results.csv --json results.json --compare-output comparisons.csv"
  "--to-fixed classic.dat"
  "--to-fixed - --output results.csv"
  "--no-intervals --level 0.9 --min-expected 3 --tables - --threads 1"
  "--format delimited --json -"
  "--no-intervals --level 0.8 --svg figures --threads 3"
)

differ=0
runs=0
# run_both NAME OPTIONS INPUT...: runs both programs in folders of their own and compares everything.
run_both() {
  local name=$1 options=$2
  shift 2
  for side in reference candidate; do
    rm -rf "$work/$side"
    mkdir -p "$work/$side"
    local program=$reference
    [[ $side == candidate ]] && program=$candidate
    local status=0
    # shellcheck disable=SC2086
    (cd "$work/$side" && "$program" $options "$@" < /dev/null > stdout 2> stderr) || status=$?
    echo "$status" > "$work/$side/status"
  done
  runs=$((runs + 1))
  if ! diff -r -q "$work/reference" "$work/candidate" > "$work/diff" 2>&1; then
    echo "DIFFERS: $name [$options]"
    sed 's/^/  /' "$work/diff"
    differ=1
  fi
}

for input in "${inputs[@]}"; do
  input=$(realpath "$input")
  for options in "${option_sets[@]}"; do run_both "$input" "$options" "$input"; done
done
together=()
for input in "$here"/../examples/fit_tool_*/*.dat "$here"/../examples/fit_tool_*/*.csv "$here"/../examples/*/*.dat; do
  together+=("$(realpath "$input")")
done
for options in "${option_sets[@]}"; do run_both "the examples together" "$options" "${together[@]}"; done
# figures rendered as PNG and PDF: once, for the examples together
run_both "the examples together" "--png pngs --pdf pdfs --html page.html" "${together[@]}"
if ((differ)); then exit 1; fi
echo "identical outputs, messages and exit statuses in $runs runs (${#inputs[@]} input files, ${#option_sets[@]} option sets)"

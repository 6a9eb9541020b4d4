#!/usr/bin/env bash
# Times whole runs of the program on a large generated input file.
#
# Usage: bench/whole_run.sh [PROGRAM]
#   PROGRAM    the executable to time (default: build-bench/quillmere, from the bench preset)
# Environment: RUNS (timed runs, default 5; the fastest is reported), DATA_SETS (default 2200),
#   SEED (default 20261222).
#
# The input comes from bench/generate_input.py with a fixed seed. Each run writes its console to
# /dev/null and its report to a temporary file; /usr/bin/time -v gives the peak memory. A last,
# untimed run writes the console to a file to count its bytes. Megabytes are 10^6 bytes.
# Not run by CI: it needs /usr/bin/time and python3 (for the generator).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "${1:-$here/../build-bench/quillmere}")
runs=${RUNS:-5}
data_sets=${DATA_SETS:-2200}
seed=${SEED:-20261222}

[[ -x $program ]] || { echo "no program at $program (cmake --workflow --preset build, or the bench preset)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/generate_input.py" large.dat --data-sets "$data_sets" --seed "$seed"
# blank replies: both file names come from the command line
printf '\n\n' > replies

best_ns=
peak_kib=0
for ((i = 1; i <= runs; i++)); do
  rm -f report.txt
  start=$(date +%s%N)
  /usr/bin/time -v -o time.txt "$program" large.dat report.txt < replies > /dev/null
  end=$(date +%s%N)
  elapsed=$((end - start))
  if [[ -z $best_ns || $elapsed -lt $best_ns ]]; then best_ns=$elapsed; fi
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
  if ((kib > peak_kib)); then peak_kib=$kib; fi
done

rm -f report.txt
"$program" large.dat report.txt < replies > console.txt

input_bytes=$(stat -c %s large.dat)
report_bytes=$(stat -c %s report.txt)
console_bytes=$(stat -c %s console.txt)
analysed=$(grep -c '^\*\{72\}' report.txt || true)

awk -v ns="$best_ns" -v sets="$analysed" -v in_b="$input_bytes" -v rep_b="$report_bytes" \
    -v con_b="$console_bytes" -v kib="$peak_kib" -v runs="$runs" 'BEGIN {
  s = ns / 1e9
  printf "data sets          %d\n", sets
  printf "input              %.2f MB\n", in_b / 1e6
  printf "output             %.2f MB report + %.2f MB console\n", rep_b / 1e6, con_b / 1e6
  printf "fastest of %d runs  %.3f s\n", runs, s
  printf "data sets/s        %.0f\n", sets / s
  printf "input MB/s         %.2f\n", in_b / 1e6 / s
  printf "output MB/s        %.2f (report and console together)\n", (rep_b + con_b) / 1e6 / s
  printf "peak memory        %d KiB (%.2f MiB), largest of the runs\n", kib, kib / 1024
}'

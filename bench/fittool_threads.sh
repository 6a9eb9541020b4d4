#!/usr/bin/env bash
# The data tool's speed-up with threads on many data sets: the limits file of 10,000 data sets of 50
# units (bench/generate_limits.py sets, 5.3 MB, rows "set,x,n") analysed with both intervals and the
# results table written to a file, at 1, 2, 4 and 8 threads.
#
# Usage: bench/fittool_threads.sh PROGRAM [BEFORE]
#   PROGRAM   the executable to time (a RelWithDebInfo or Release build of quillmere-fit)
#   BEFORE    another build to time beside it, run for run in turn (the build before a change)
# Environment: RUNS (runs per program and thread count, default 9; the median is reported), INPUT (a
#   file of data sets to use instead of the generated one).
#
# For each program and thread count: the median wall time, the speed-up over one thread (the target:
# at least 0.6 T at T = 2, 4 and 8, so 8 threads take at most 1/4.8 of one thread's time), the median
# user + system time, and the cores kept busy (user + system over wall). The machine's load average
# is printed before and after: a figure taken under load says less than one taken idle. Every
# program's results table is checked to be the same at every thread count.
# Not run by CI: it needs /usr/bin/time and python3, and an idle machine to mean much.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ $# -ge 1 ]] || { sed -n '2,9p' "$0" >&2; exit 2; }
programs=("$(realpath "$1")")
[[ $# -ge 2 ]] && programs+=("$(realpath "$2")")
runs=${RUNS:-9}
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=${INPUT:-}
if [[ -z $input ]]; then
  input=$work/sets.csv
  python3 "$here/generate_limits.py" sets "$input" > /dev/null
fi
input=$(realpath "$input")
echo "input: $input ($(wc -c < "$input") bytes); $runs runs each, run for run in turn"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

threads=(1 2 4 8)
# one run: wall, user and system seconds appended to the program's and thread count's file
# (wall from bash's own clock in microseconds: /usr/bin/time gives hundredths only)
run_once() {
  local index=$1 t=$2 start end
  start=${EPOCHREALTIME/[.,]/}
  /usr/bin/time -f '%U %S' -o "$work/time" "${programs[$index]}" --threads "$t" -o "$work/out-$index-$t.csv" "$input"
  end=${EPOCHREALTIME/[.,]/}
  echo "$(awk -v us=$((end - start)) 'BEGIN { printf "%.6f", us / 1e6 }') $(cat "$work/time")" >> "$work/times-$index-$t"
}
for ((r = 1; r <= runs; r++)); do
  for t in "${threads[@]}"; do
    for index in "${!programs[@]}"; do run_once "$index" "$t"; done
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for index in "${!programs[@]}"; do
  echo
  echo "${programs[$index]}"
  printf '%8s %10s %9s %8s %12s %6s\n' threads "wall s" speed-up "target" "user+sys s" cores
  one=$(awk '{ print $1 }' "$work/times-$index-1" | median)
  for t in "${threads[@]}"; do
    cmp -s "$work/out-$index-1.csv" "$work/out-$index-$t.csv" || echo "  the results at $t threads differ from one thread's" >&2
    wall=$(awk '{ print $1 }' "$work/times-$index-$t" | median)
    cpu=$(awk '{ print $2 + $3 }' "$work/times-$index-$t" | median)
    awk -v t="$t" -v w="$wall" -v one="$one" -v c="$cpu" 'BEGIN {
      s = one / w; target = 0.6 * t
      printf "%8d %10.3f %9.2f %8s %12.3f %6.2f\n", t, w, s, t == 1 ? "" : sprintf("%.1f %s", target, s >= target ? "met" : "not"), c, c / w }'
  done
done

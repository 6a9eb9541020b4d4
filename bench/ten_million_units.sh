#!/usr/bin/env bash
# Holds the data tool's target for one large data set: 10^7 units of size 50 in one CSV of "x,n" rows
# (bench/generate_limits.py units), analysed on one thread in at most 1 s and 100 MiB at its peak.
#
# Usage: bench/ten_million_units.sh [PROGRAM [FILE]]
#   PROGRAM    the executable (default: build-program/quillmere-fit, from the program preset)
#   FILE       the units file (default: made afresh in a temporary folder, about 53 MB)
# Environment: RUNS (timed runs, default 5; the median wall time and the largest peak are judged).
# Prints each run's wall seconds and peak memory, then the verdict; exits 1 when a target is missed.
# Not run by CI: it needs /usr/bin/time and python3, and the time depends on the machine's load.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "${1:-$here/../build-program/quillmere-fit}")
runs=${RUNS:-5}
most_seconds=1.0
most_kib=$((100 * 1024))

[[ -x $program ]] || { echo "no program at $program (cmake --preset program && cmake --build --preset program)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=${2:-}
if [[ -z $file ]]; then
  file=$work/units.csv
  python3 "$here/generate_limits.py" units "$file" > /dev/null
fi
file=$(realpath "$file")

echo "program: $program"
echo "input: $file ($(wc -c < "$file") bytes), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 1; i <= runs; i++)); do
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$program" --threads 1 -o "$work/out.csv" "$file"
  read -r seconds kib < "$work/time.txt"
  echo "run $i: $seconds s, $kib KiB"
  echo "$seconds $kib" >> "$work/runs.txt"
done
grep -q ',converged,' "$work/out.csv" || { echo "the data set did not converge" >&2; exit 1; }

sort -n "$work/runs.txt" | awk -v most_s="$most_seconds" -v most_k="$most_kib" '
  { s[NR] = $1; if ($2 > k) k = $2 }
  END {
    median = s[int((NR + 1) / 2)]
    printf "median %.2f s (target %.1f s), peak %.1f MiB (target %.0f MiB)\n", median, most_s, k / 1024, most_k / 1024
    if (median > most_s || k > most_k) { print "target missed"; exit 1 }
    print "targets held"
  }'

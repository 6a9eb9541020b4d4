#!/usr/bin/env bash
# Times whole runs of the data tool, quillmere-fit, as a user starts it: process start, reading,
# analysis with both profile-likelihood intervals, and the results table written to a file.
#
# Usage: bench/fittool_whole_run.sh [PROGRAM]
#   PROGRAM    the executable to time (default: build-bench/quillmere-fit, from the bench
#              preset)
# Environment: RUNS (timed runs of the large file, default 5; the fastest is reported), SINGLE_RUNS
#   (runs of the single data set, default 200), DATA_SETS (default 2200), SEED (default 20261222).
#
# Figures:
#   1. the classic whole-run file of bench/generate_input.py (DATA_SETS data sets), with intervals and
#      without, and with intervals and --html or --svg: seconds and data sets per second, fastest of
#      RUNS, on one thread (--threads 1) and on the default threads (every core);
#   2. one data set of 999 units of size 199 (beta-binomial data, p 0.3, theta 0.2) with both
#      intervals: milliseconds per whole process, median and fastest of SINGLE_RUNS;
#   3. peak memory (/usr/bin/time -v) on one thread and on every core: the large file, the same file
#      four times over, the single data set alone, the large file with --html; memory is set by the
#      threads and the largest data sets, so it does not grow with the file's length;
#   4. one data set of 1,000,000 units of sizes 1 to 10,000 (a CSV of 13 MB), with both intervals:
#      seconds and peak memory of one run.
# Not run by CI: it needs /usr/bin/time and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "${1:-$here/../build-bench/quillmere-fit}")
runs=${RUNS:-5}
single_runs=${SINGLE_RUNS:-200}
data_sets=${DATA_SETS:-2200}
seed=${SEED:-20261222}

[[ -x $program ]] || { echo "no program at $program (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/generate_input.py" large.dat --data-sets "$data_sets" --seed "$seed" > /dev/null 2>&1
cat large.dat large.dat large.dat large.dat > large4.dat
python3 - "$seed" <<'PY'
import random, sys
rng = random.Random(int(sys.argv[1]))
p, theta = 0.3, 0.2
a, b = p / theta, (1 - p) / theta
lines = ["One survey of 999 units of 199", "999199  0  0  0  0"]
for _ in range(999):
    q = rng.betavariate(a, b)
    lines.append("%3d" % sum(1 for _ in range(199) if rng.random() < q))
open("single.dat", "w").write("\n".join(lines) + "\n")
PY
python3 - "$seed" <<'PY'
import math, random, sys
# beta-binomial units; x from the normal approximation of the binomial, enough for timing
rng = random.Random(int(sys.argv[1]) + 1)
with open("million.csv", "w") as out:
    out.write("unit,n,x\n")
    for unit in range(1, 1000001):
        n = rng.randint(1, 10000)
        q = rng.betavariate(2.0, 8.0)
        x = round(n * q + math.sqrt(n * q * (1 - q)) * rng.gauss(0.0, 1.0))
        out.write("%d,%d,%d\n" % (unit, n, min(max(x, 0), n)))
PY

# Times are read from bash's own clock in microseconds: a date process, or a subshell, per reading
# would cost more than the run of a small data set.

# fastest of $runs runs of the program with the given arguments, in microseconds
fastest() {
  local best= start end
  for ((i = 1; i <= runs; i++)); do
    start=${EPOCHREALTIME/[.,]/}
    "$program" "$@" > /dev/null
    end=${EPOCHREALTIME/[.,]/}
    if [[ -z $best || $((end - start)) -lt $best ]]; then best=$((end - start)); fi
  done
  echo "$best"
}

peak_kib() {
  /usr/bin/time -v -o time.txt "$program" "$@" > /dev/null
  awk -F': ' '/Maximum resident set size/ {print $2}' time.txt
}

echo "program: $program"
echo "input: $data_sets data sets ($(wc -c < large.dat) bytes), seed $seed"

# one core (the target: 1,000 data sets/s or more), then every core (the default)
for threads in 1 default; do
  t=(--threads 1)
  [[ $threads == default ]] && t=()
  with=$(fastest "${t[@]}" -o results.csv large.dat)
  rows=$(($(wc -l < results.csv) - 1))
  without=$(fastest "${t[@]}" --no-intervals -o results.csv large.dat)
  html=$(fastest "${t[@]}" -o results.csv --html page.html large.dat)
  rm -rf figures
  svg=$(fastest "${t[@]}" -o results.csv --svg figures large.dat)
  declare -A label=([with]="with intervals:" [without]="without intervals:"
                     [html]="with intervals and --html:" [svg]="with intervals and --svg:")
  for kind in with without html svg; do
    awk -v us="${!kind}" -v n="$rows" -v what="${label[$kind]}" -v threads="$threads" 'BEGIN {
      printf "large file, threads %s, %-28s %.3f s, %.0f data sets/s\n", threads, what, us / 1e6, n / (us / 1e6) }'
  done
done

times=()
for ((i = 1; i <= single_runs; i++)); do
  start=${EPOCHREALTIME/[.,]/}
  "$program" -o single.csv single.dat
  end=${EPOCHREALTIME/[.,]/}
  times+=($((end - start)))
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
  printf "999 units of 199, both intervals, whole process: median %.2f ms, fastest %.2f ms (%d runs)\n",
    t[int((NR + 1) / 2)] / 1e3, t[1] / 1e3, NR }'
grep -q ',converged,' single.csv || { echo "the single data set did not converge" >&2; exit 1; }

for t in "--threads=1" "--threads=$(nproc)"; do
  echo "peak memory, $t: large file $(peak_kib "$t" -o results.csv large.dat) KiB," \
       "four times as long $(peak_kib "$t" -o results.csv large4.dat) KiB," \
       "the single data set $(peak_kib "$t" -o single.csv single.dat) KiB," \
       "large file with --html $(peak_kib "$t" -o results.csv --html page.html large.dat) KiB"
done

/usr/bin/time -v -o time.txt "$program" -o million_results.csv million.csv
awk -F': ' '/Elapsed \(wall clock\)/ { t = $2 } /Maximum resident set size/ { m = $2 }
  END { printf "1,000,000 units of 1 to 10,000, both intervals: %s (m:ss), %d KiB\n", t, m }' time.txt
grep -q ',converged,' million_results.csv || { echo "the million units did not converge" >&2; exit 1; }

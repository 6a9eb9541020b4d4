#!/usr/bin/env bash
# Times the comparisons of many data sets, quillmere-fit --compare, as a user starts it: 1,000 data
# sets of 50 units of 50 (bench/generate_limits.py compare), on one thread, the results table and the
# comparisons table (499,503 rows) written to files, then with the JSON document and with the results
# page added. Target: at most 5 s and under 50 MB of peak memory for the comparisons table alone.
#
# Usage: bench/compare_run.sh [PROGRAM [BEFORE]]
#   PROGRAM    the executable to time (default: build-bench/quillmere-fit, from the bench preset)
#   BEFORE     another build, timed beside it run for run (the build before a change)
# Environment: RUNS (timed runs of each kind, default 3; the fastest time and the largest peak memory
#   are reported), SETS (data sets, default 1000), SEED (of the generated file, default the
#   generator's).
# Prints a line per program and kind: seconds, peak resident memory in MB (10^6 bytes), and the
# outputs' sizes; exits 1 when PROGRAM misses the target with the comparisons table alone at the
# default size.
# Not run by CI: it needs /usr/bin/time and python3, and takes a minute or more.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "${1:-$here/../build-bench/quillmere-fit}")
before=${2:+$(realpath "$2")}
runs=${RUNS:-3}
sets=${SETS:-1000}
[[ -x $program ]] || { echo "no program at $program (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
[[ -z $before || -x $before ]] || { echo "no program at $before" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/generate_limits.py" compare compare.csv --sets "$sets" ${SEED:+--seed "$SEED"} > /dev/null
echo "input: $sets data sets of 50 units of 50 ($(wc -c < compare.csv) bytes); load $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A options=(
  [csv]="--threads 1 -o out.csv --compare --compare-output cmp.csv"
  [json]="--threads 1 -o out.csv --compare --compare-output cmp.csv --json out.json"
  [html]="--threads 1 -o out.csv --compare --compare-output cmp.csv --html page.html"
)
declare -A seconds=() megabytes=()
# one run: the fastest time and the largest peak memory so far of NAME KIND are kept
measure() {
  local name=$1 binary=$2 kind=$3
  # shellcheck disable=SC2086
  /usr/bin/time -f "%e %M" -o time.txt "$binary" ${options[$kind]} compare.csv > /dev/null
  read -r s kib < time.txt
  local key="$name $kind"
  if [[ -z ${seconds[$key]:-} ]] || awk -v a="$s" -v b="${seconds[$key]}" 'BEGIN { exit !(a < b) }'; then
    seconds[$key]=$s
  fi
  local mb=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
  if [[ -z ${megabytes[$key]:-} ]] || awk -v a="$mb" -v b="${megabytes[$key]}" 'BEGIN { exit !(a > b) }'; then
    megabytes[$key]=$mb
  fi
  sizes[$key]="cmp.csv $(wc -c < cmp.csv) bytes"
  [[ $kind == json ]] && sizes[$key]+=", out.json $(wc -c < out.json) bytes"
  [[ $kind == html ]] && sizes[$key]+=", page.html $(wc -c < page.html) bytes"
  return 0
}
declare -A sizes=()
for ((i = 1; i <= runs; i++)); do
  for kind in csv json html; do
    measure now "$program" "$kind"
    [[ -n $before ]] && measure before "$before" "$kind"
  done
done

for kind in csv json html; do
  for name in before now; do
    [[ $name == before && -z $before ]] && continue
    printf '%-6s --compare-output%-14s %7.2f s %8.1f MB   (%s)\n' "$name" \
      "$([[ $kind == csv ]] || echo " --$kind")" "${seconds[$name $kind]}" "${megabytes[$name $kind]}" "${sizes[$name $kind]}"
  done
done
if [[ $sets == 1000 ]]; then
  if awk -v s="${seconds[now csv]}" -v m="${megabytes[now csv]}" 'BEGIN { exit !(s <= 5.0 && m < 50.0) }'; then
    echo "target met: at most 5 s and under 50 MB"
  else
    echo "target missed: at most 5 s and under 50 MB" >&2
    exit 1
  fi
fi

#!/usr/bin/env bash
# Measures the whole run against its performance targets, on the large generated input file and on
# a file holding only its first data set:
#   - instruction profile (valgrind --tool=callgrind), split by bench/profile_share.py into
#     reading, parsing, formatting, writing and the rest;
#   - write system calls per destination (strace -f), against one per 4 KiB of output;
#   - heap allocations (valgrind's malloc count) and peak memory (/usr/bin/time -v) of both runs.
#
# Usage: bench/check_targets.sh [PROGRAM]
#   PROGRAM    the executable (default: build-perf/quillmere, a RelWithDebInfo build with symbols:
#              cmake -S . -B build-perf -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build-perf --target quillmere)
# Environment: KEEP=DIR keeps the generated files and the callgrind output in DIR.
# Not run by CI: it needs valgrind, strace, /usr/bin/time and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "${1:-$here/../build-perf/quillmere}")
for tool in valgrind strace callgrind_annotate; do
  command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 1; }
done
[[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }

if [[ -n ${KEEP:-} ]]; then
  mkdir -p "$KEEP"
  work=$(realpath "$KEEP")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
python3 "$here/generate_input.py" large.dat
# the first data set alone: everything before the second title
awk '/^Data set 00002/ { exit } { print }' large.dat > one.dat
printf '\n\n' > replies

echo "== instruction profile of the large run (callgrind)"
rm -f report.txt
valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$program" large.dat report.txt < replies \
  > /dev/null 2> callgrind.log
python3 "$here/profile_share.py" callgrind.out

echo
echo "== write system calls (strace -f)"
rm -f report.txt
strace -f -e trace=openat,write -o strace.txt "$program" large.dat report.txt < replies > /dev/null
report_fd=$(awk -F'= ' '/openat\(.*"report.txt"/ { print $NF; exit }' strace.txt)
for destination in "console 1" "report $report_fd"; do
  set -- $destination
  awk -v name="$1" -v fd="$2" '
    $2 ~ "^write\\(" fd "," { calls++; bytes += $NF }
    END {
      allowed = int((bytes + 4095) / 4096)
      printf "  %-8s %6d writes, %10d bytes, %8.0f bytes a write; one per 4 KiB allows %d (+ flushes)\n",
             name, calls, bytes, calls ? bytes / calls : 0, allowed
    }' strace.txt
done
rm -f report.txt
strace -c -f -o strace_summary.txt "$program" large.dat report.txt < replies > /dev/null
sed -n '1,2p;/ write$/p;/ read$/p;/ total$/p' strace_summary.txt | sed 's/^/  /'

echo
echo "== heap allocations and peak memory"
for input in one.dat large.dat; do
  rm -f report.txt
  allocs=$(valgrind "$program" "$input" report.txt < replies 2>&1 > /dev/null | awk '/total heap usage/ { print $5, "allocations,", $9, "bytes" }')
  rm -f report.txt
  /usr/bin/time -v -o time.txt "$program" "$input" report.txt < replies > /dev/null
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
  sets=$(grep -c '^\*\{72\}' report.txt || true)
  printf "  %-9s %5d data sets: %s; peak resident %d KiB\n" "$input" "$sets" "$allocs" "$kib"
done

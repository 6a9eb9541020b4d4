#!/usr/bin/env bash
# A call of the R package and of the Python module on 999 units of size 199, beside the analysis alone
# in process (bindings_bench) and beside VGAM's and scipy's fits of the same units, in one run:
#   bench/bindings_speed.sh BENCH_BUILD R_LIBRARY PYTHON_PATH [REPETITIONS]
# BENCH_BUILD is the bench preset's folder (build-bench, with bindings_bench built), R_LIBRARY a library
# holding the installed R package, PYTHON_PATH the folder holding the Python package (build/python).
# Every figure is the time of one call: the least of 9 timings of REPETITIONS calls each (on a shared
# machine the least is the one the other work disturbed least), taken in the same way in C++, R and
# Python.
set -euo pipefail
bench_build=$1
r_library=$2
python_path=$3
repetitions=${4:-200}
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The units: a beta-binomial sample (p = 0.3, theta = 0.25) of 999 units of 199, fixed by its seed.
"$python" - "$work/units.csv" <<'PY'
import sys
import numpy as np
rng = np.random.default_rng(20261224)
q = rng.beta(1.2, 2.8, size=999)
x = rng.binomial(199, q)
with open(sys.argv[1], "w") as f:
    f.write("x,n\n")
    for value in x:
        f.write(f"{value},199\n")
PY

echo "== in process (bindings_bench)"
QUILLMERE_BENCH_UNITS=$work/units.csv "$bench_build/bench/bindings_bench" --benchmark_repetitions=9 \
  --benchmark_min_time=0.2 --benchmark_format=json 2>/dev/null > "$work/bench.json"
"$python" - "$work/bench.json" <<'PY'
import json, sys
runs = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("run_type") == "iteration":
        runs.setdefault(run["run_name"], []).append(run["real_time"])
for name, times in runs.items():
    print(f"{name:<34}{min(times):8.1f} us")
PY

echo "== R (system.time over $repetitions calls, least of 9)"
R_LIBS="$r_library" Rscript - "$work/units.csv" "$repetitions" <<'R'
arguments <- commandArgs(trailingOnly = TRUE)
units <- read.csv(arguments[1])
repetitions <- as.integer(arguments[2])
per_call <- function(expression, times = repetitions) {
  expression <- substitute(expression)
  frame <- parent.frame()
  min(replicate(9, system.time(for (i in seq_len(times)) eval(expression, frame))[["elapsed"]])) / times
}
suppressPackageStartupMessages(library(quillmere))
cat(sprintf("qm_fit, intervals                 %8.1f us\n", 1e6 * per_call(qm_fit(units, threads = 1))))
cat(sprintf("qm_fit, no intervals              %8.1f us\n",
            1e6 * per_call(qm_fit(units, intervals = FALSE, threads = 1))))
if (requireNamespace("VGAM", quietly = TRUE)) {
  cat(sprintf("VGAM::vglm(betabinomial)          %8.1f us\n", 1e6 * per_call(
    VGAM::vglm(cbind(x, n - x) ~ 1, VGAM::betabinomial, data = units), max(5L, repetitions %/% 20L))))
}
R

echo "== Python (timeit over $repetitions calls, least of 9)"
PYTHONPATH="$python_path" "$python" - "$work/units.csv" "$repetitions" <<'PY'
import sys, timeit
import numpy as np
import quillmere
units = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1, dtype=np.int64)
x, n = units[:, 0].copy(), units[:, 1].copy()
repetitions = int(sys.argv[2])

def per_call(call, times=repetitions):
    return min(timeit.repeat(call, number=times, repeat=9)) / times

print(f"fit, intervals                    {1e6 * per_call(lambda: quillmere.fit(x, n, threads=1)):8.1f} us")
print(f"fit, no intervals                 {1e6 * per_call(lambda: quillmere.fit(x, n, intervals=False, threads=1)):8.1f} us")
try:
    from scipy import optimize, stats
except ImportError:
    sys.exit(0)

def scipy_fit():
    # the ML fit a scipy user writes: the summed betabinom log-pmf over log a and log b
    def minus_loglik(v):
        return -stats.betabinom.logpmf(x, n, np.exp(v[0]), np.exp(v[1])).sum()
    return optimize.minimize(minus_loglik, [0.0, 0.0], method="Nelder-Mead", options={"xatol": 1e-8, "fatol": 1e-10})

print(f"scipy betabinom, Nelder-Mead      {1e6 * per_call(scipy_fit, max(5, repetitions // 20)):8.1f} us")
PY

#!/usr/bin/env bash
# The regression of the 58 litters of VGAM's lirat (p on hb + factor(grp), theta constant) timed in one
# run two ways: R's glmmTMB fit alone, and the data tool's fit with the profile interval of every
# coefficient and the term tests (bench/regression_bench, fit_and_intervals_lirat/intervals:1, in ms).
# Usage: bench/regression_vs_glmmtmb.sh [BENCH]   (default build-bench/bench/regression_bench)
# Needs Rscript with glmmTMB (Debian r-cran-glmmtmb).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$here/build-bench/bench/regression_bench}
data=$here/src/fittool/testdata/regression/lirat.csv

glmmtmb_ms=$(Rscript -e '
suppressMessages(library(glmmTMB))
d <- read.csv(commandArgs(TRUE)[1]); d$dead <- d$R; d$alive <- d$N - d$R
fit <- function() glmmTMB(cbind(dead, alive) ~ hb + factor(grp), family = betabinomial, data = d)
invisible(fit())
times <- replicate(30, system.time(fit())[["elapsed"]])
cat(1000 * median(times))' "$data")
tool_ms=$("$bench" --benchmark_filter='fit_and_intervals_lirat/intervals:1' --benchmark_repetitions=5 \
            --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
          awk -F, '/_median"?,/ { print $3 }')
awk -v r="$glmmtmb_ms" -v t="$tool_ms" 'BEGIN {
  printf "glmmTMB fit alone (median of 30):                 %8.2f ms\n", r
  printf "quillmere-fit fit + all profile intervals (median): %6.3f ms\n", t
  printf "ratio:                                             %6.0f times\n", r / t }'

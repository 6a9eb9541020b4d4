#!/usr/bin/env python3
"""Writes the CSV files of the data tool's speed and memory targets.

  units     10^7 units of size 50 in one data set, rows "x,n" (about 58 MB)
  sets      10,000 data sets of 50 units of size 50, rows "set,x,n" (about 5.7 MB)
  compare   1,000 data sets of 50 units of size 50, rows "set,x,n" (for --compare)

Each data set has its own p, drawn uniformly from 0.1 to 0.5, and theta 0.2; each unit's x is a
beta-binomial draw by inversion of the distribution function. The files are the same for the same
seed on every machine (Python's random.Random). --units and --sets change the counts.

Usage: generate_limits.py KIND OUTPUT [--seed S] [--units N] [--sets N]
"""

import argparse
import bisect
import math
import random


def beta_binomial_cdf(n, p, theta):
    """P(X <= x) for x = 0..n under the beta-binomial of mean p and theta = 1 / (a + b)."""
    a, b = p / theta, (1.0 - p) / theta
    log_beta = lambda u, v: math.lgamma(u) + math.lgamma(v) - math.lgamma(u + v)
    pmf = [math.exp(math.lgamma(n + 1) - math.lgamma(x + 1) - math.lgamma(n - x + 1)
                    + log_beta(x + a, n - x + b) - log_beta(a, b)) for x in range(n + 1)]
    total, cdf = 0.0, []
    for f in pmf:
        total += f
        cdf.append(total)
    return [c / total for c in cdf]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["units", "sets", "compare"])
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=20261224)
    parser.add_argument("--units", type=int)
    parser.add_argument("--sets", type=int)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    size = 50
    if args.kind == "units":
        sets, units = args.sets or 1, args.units or 10_000_000
    else:
        sets, units = args.sets or (10_000 if args.kind == "sets" else 1_000), args.units or 50
    with open(args.output, "w", newline="\n") as out:
        out.write("x,n\n" if sets == 1 else "set,x,n\n")
        for s in range(1, sets + 1):
            cdf = beta_binomial_cdf(size, rng.uniform(0.1, 0.5), 0.2)
            prefix = "" if sets == 1 else f"{s},"
            rows = []
            for _ in range(units):
                rows.append(f"{prefix}{min(bisect.bisect_left(cdf, rng.random()), size)},{size}\n")
                if len(rows) >= 100_000:
                    out.write("".join(rows))
                    rows.clear()
            out.write("".join(rows))


if __name__ == "__main__":
    main()

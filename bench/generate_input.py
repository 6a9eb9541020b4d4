#!/usr/bin/env python3
"""Writes a large Quillmere input file for the whole-run benchmark.

The file is the same for the same seed and count on every machine: the data come from Python's
own Mersenne Twister (random.Random), which is fixed across versions for random() and the
functions used here.

Mix of data sets (by share of the count):
  52%  large: equal sizes, 500..999 units of size 100..199 (beta-binomial data)
  16%  small equal sizes: 10..120 units of size 2..40, a few with settings in the header
  12%  varying sizes: 10..300 units of sizes 1..60
  10%  pair layout: size 4..60, up to 999 units in at most n + 1 pair records
  10%  generation mode: p and theta given, size 5..199

Usage: generate_input.py OUTPUT [--data-sets N] [--seed S]
"""

import argparse
import math
import random
import sys


def binomial(rng, n, p):
    """A binomial(n, p) draw by inversion from the side of the smaller proportion."""
    if p > 0.5:
        return n - binomial(rng, n, 1.0 - p)
    if p <= 0.0:
        return 0
    q = 1.0 - p
    ratio = p / q
    f = q ** n
    u = rng.random()
    x = 0
    while u > f and x < n:
        u -= f
        f *= ratio * (n - x) / (x + 1)
        x += 1
    return x


def beta_binomial(rng, n, p, theta):
    """One unit: x affected out of n, with the unit's own proportion drawn from Beta(p/theta, (1-p)/theta)."""
    return binomial(rng, n, rng.betavariate(p / theta, (1.0 - p) / theta))


def title(index, kind):
    return f"Data set {index:05d}: {kind}"[:72]


def header(unit_count, unit_size, pair=0, table_off=0, iterations=0, exponent=0, p=None, theta=None, min_expected=None):
    fields = f"{unit_count:3d}{unit_size:3d}{pair:3d}{table_off:3d}{iterations:3d}{exponent:3d}"
    if p is None and theta is None and min_expected is None:
        return fields
    reals = "".join("      " if v is None else f"{v:6.3f}" for v in (p, theta, min_expected))
    return fields + reals


def large(rng, index, out):
    n = rng.randint(100, 199)
    units = rng.randint(500, 999)
    p = rng.uniform(0.05, 0.5)
    theta = rng.uniform(0.01, 0.5)
    out.append(title(index, f"large, {units} units of {n}"))
    out.append(header(units, n))
    out.extend(f"{beta_binomial(rng, n, p, theta):3d}" for _ in range(units))


def small_equal(rng, index, out):
    n = rng.randint(2, 40)
    units = rng.randint(10, 120)
    p = rng.uniform(0.05, 0.6)
    theta = rng.uniform(0.01, 1.0)
    settings = rng.random() < 0.25
    out.append(title(index, f"small, {units} units of {n}"))
    if settings:
        out.append(header(units, n, table_off=rng.choice((0, 0, 1)), iterations=rng.choice((0, 4, 20, 50)),
                          exponent=rng.choice((0, -2, -3, -4)), min_expected=rng.choice((None, 2.0, 3.0))))
    else:
        out.append(header(units, n))
    out.extend(f"{beta_binomial(rng, n, p, theta):3d}" for _ in range(units))


def varying(rng, index, out):
    units = rng.randint(10, 300)
    low = rng.randint(1, 20)
    high = rng.randint(low + 1, 60)
    p = rng.uniform(0.05, 0.6)
    theta = rng.uniform(0.01, 1.0)
    out.append(title(index, f"varying sizes, {units} units of {low} to {high}"))
    out.append(header(units, 0))
    for _ in range(units):
        n = rng.randint(low, high)
        out.append(f"{beta_binomial(rng, n, p, theta):3d}{n:3d}")


def pairs(rng, index, out):
    n = rng.randint(4, 60)
    units = rng.randint(50, 999)
    p = rng.uniform(0.05, 0.6)
    theta = rng.uniform(0.01, 1.0)
    counts = [0] * (n + 1)
    for _ in range(units):
        counts[beta_binomial(rng, n, p, theta)] += 1
    records = [(x, f) for x, f in enumerate(counts) if f > 0]
    out.append(title(index, f"pair layout, {units} units of {n}"))
    out.append(header(len(records), n, pair=1))
    out.extend(f"{x:3d}{f:3d}" for x, f in records)


def generation(rng, index, out):
    n = rng.randint(5, 199)
    units = rng.randint(10, 999)
    p = rng.uniform(0.01, 0.9)
    theta = rng.uniform(0.005, 2.0)
    out.append(title(index, f"generation mode, {units} units of {n}"))
    out.append(header(units, n, p=p, theta=theta))


KINDS = ((0.52, large), (0.16, small_equal), (0.12, varying), (0.10, pairs), (0.10, generation))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("--data-sets", type=int, default=2200)
    parser.add_argument("--seed", type=int, default=20261222)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    # The kinds in fixed proportions, shuffled so that large and small data sets alternate irregularly.
    plan = []
    for share, kind in KINDS:
        plan.extend([kind] * math.ceil(share * args.data_sets))
    plan = plan[: args.data_sets]
    while len(plan) < args.data_sets:
        plan.append(large)
    rng.shuffle(plan)

    lines = []
    for index, kind in enumerate(plan, start=1):
        kind(rng, index, lines)
    with open(args.output, "w", newline="\n") as out:
        out.write("\n".join(lines))
        out.write("\n")
    large_count = sum(1 for kind in plan if kind is large)
    print(f"{args.output}: {len(plan)} data sets ({large_count} large), {len(lines)} lines", file=sys.stderr)


if __name__ == "__main__":
    main()

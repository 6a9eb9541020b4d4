#!/usr/bin/env python3
"""High-precision values for likelihood_test.cpp, by mpmath at 60 digits, independent of the tool.

The beta-binomial log-likelihood of rows (x, n, count) with mean p and dispersion theta is
  sum count * [ln C(n, x) + sum_{j<x} ln(p + j theta) + sum_{j<n-x} ln(1 - p + j theta)
               - sum_{j<n} ln(1 + j theta)],
and for theta > 0 the inner sums are ln Gamma(c / theta + m) - ln Gamma(c / theta) + m ln theta, which
this script uses (mpmath's loggamma, exact to the working precision for any m). Derivatives come from
mpmath's numerical differentiation of that function at the same precision. The maximum is found by
Newton's method on the gradient, from a start the caller gives.

Usage: python3 likelihood_reference.py   (prints the C++ initialisers the test holds)
"""

import mpmath as mp

mp.mp.dps = 60


def inner(c, theta, m):
    """sum_{j<m} ln(c + j theta)."""
    if m == 0:
        return mp.mpf(0)
    if theta == 0:
        return m * mp.log(c)
    a = c / theta
    return mp.loggamma(a + m) - mp.loggamma(a) + m * mp.log(theta)


def log_likelihood(rows, p, theta, constant=True):
    p = mp.mpf(p)
    theta = mp.mpf(theta)
    total = mp.mpf(0)
    for x, n, count in rows:
        term = inner(p, theta, x) + inner(1 - p, theta, n - x) - inner(mp.mpf(1), theta, n)
        if constant:
            term += mp.loggamma(n + 1) - mp.loggamma(x + 1) - mp.loggamma(n - x + 1)
        total += count * term
    return total


def derivatives(rows, p, theta):
    f = lambda pp, tt: log_likelihood(rows, pp, tt, constant=False)
    p = mp.mpf(p)
    theta = mp.mpf(theta)
    g = [mp.diff(f, (p, theta), (1, 0)), mp.diff(f, (p, theta), (0, 1))]
    h = [mp.diff(f, (p, theta), (2, 0)), mp.diff(f, (p, theta), (1, 1)), mp.diff(f, (p, theta), (0, 2))]
    return g, h


def maximum(rows, p, theta):
    p = mp.mpf(p)
    theta = mp.mpf(theta)
    for _ in range(60):
        g, h = derivatives(rows, p, theta)
        det = h[0] * h[2] - h[1] * h[1]
        dp = (g[1] * h[1] - g[0] * h[2]) / det
        dt = (g[0] * h[1] - g[1] * h[0]) / det
        p += dp
        theta += dt
        if abs(dp) < mp.mpf(10) ** -45 and abs(dt) < mp.mpf(10) ** -45:
            break
    return p, theta, log_likelihood(rows, p, theta)


def frequencies(n, counts):
    return [(x, n, c) for x, c in enumerate(counts) if c > 0]


# Dogwood anthracnose 1990: 168 plots of 10 trees (examples/fit_tool_dogwood_csv).
DOGWOOD = frequencies(10, [92, 15, 16, 13, 6, 9, 9, 5, 2, 1])
# Units far larger than the tail counts reach: 20 units of sizes near 10^9 with shares spread about
# 0.33, and 1,000 units of 10^5 in ten distinct values.
SHARES = [0.12, 0.45, 0.31, 0.52, 0.08, 0.37, 0.29, 0.61, 0.22, 0.41,
          0.17, 0.35, 0.48, 0.26, 0.05, 0.39, 0.33, 0.57, 0.14, 0.44]
HUGE = [(int((950000000 + 2500000 * k) * s), 950000000 + 2500000 * k, 1) for k, s in enumerate(SHARES)]
LARGE = [(30000 + 1000 * k, 100000, 100) for k in range(10)]


def show(name, value):
    print(f"  // {name}")
    print(f"  {mp.nstr(value, 20, min_fixed=-30, max_fixed=30)}")


def main():
    for name, rows, start in (("dogwood", DOGWOOD, (0.15, 0.5)), ("large", LARGE, (0.345, 0.004)),
                              ("huge", HUGE, (0.33, 0.01))):
        print(f"// {name}: rows {rows if len(rows) < 25 else len(rows)}")
        p, theta, value = maximum(rows, *start)
        for label, v in (("p", p), ("theta", theta), ("loglik", value)):
            show(label, v)
        # the kernel (no constant) and its derivatives at points off the maximum, theta -> 0 included
        for pp, tt in ((p * mp.mpf("1.01"), theta * mp.mpf("0.9")), (p, mp.mpf("1e-9")), (p, mp.mpf(0))):
            if tt == 0:
                continue
            g, h = derivatives(rows, pp, tt)
            print(f"  // at p = {mp.nstr(pp, 20)}, theta = {mp.nstr(tt, 20)}: value, gradient, hessian")
            print("  {" + ", ".join(mp.nstr(v, 20) for v in [log_likelihood(rows, pp, tt, False)] + g + h) + "}")


if __name__ == "__main__":
    main()

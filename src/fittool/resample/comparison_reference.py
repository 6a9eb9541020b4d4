#!/usr/bin/env python3
"""High-precision common-p tests for comparison_test.cpp, by mpmath at 50 digits, independent of the tool.

A data set's log-likelihood with mean p and dispersion theta is
  sum count * [ln C(n, x) + sum_{j<x} ln(p + j theta) + sum_{j<n-x} ln(1 - p + j theta)
               - sum_{j<n} ln(1 + j theta)],
each inner sum as ln Gamma(c / theta + m) - ln Gamma(c / theta) + m ln theta, its gradient and Hessian
from the digamma and trigamma functions. The separate maxima, and the maximum over one p shared by the
data sets with a theta of each one's own, are found by Newton's method on all the parameters at once
to 1e-45; the LR statistic is twice the difference of the two maxima.

Usage: python3 comparison_reference.py   (prints the values the test holds)
"""

import mpmath as mp

mp.mp.dps = 50


def parts(c, t, m):
    """sum_{j<m} ln(c + j t) and its derivatives: (value, d/dc, d/dt, d2/dc2, d2/dc dt, d2/dt2)."""
    if m == 0:
        return (mp.mpf(0),) * 6
    a = c / t
    d0 = mp.digamma(a + m) - mp.digamma(a)
    d1 = mp.psi(1, a + m) - mp.psi(1, a)
    return (mp.loggamma(a + m) - mp.loggamma(a) + m * mp.log(t), d0 / t, -c / t**2 * d0 + m / t, d1 / t**2,
            -d0 / t**2 - c / t**3 * d1, 2 * c / t**3 * d0 + c**2 / t**4 * d1 - m / t**2)


def evaluate(rows, p, t):
    """ln L with its constant, the gradient [d/dp, d/dt] and the Hessian [pp, pt, tt]."""
    v = mp.mpf(0)
    g = [mp.mpf(0)] * 2
    h = [mp.mpf(0)] * 3
    for x, n, count in rows:
        a, b, s = parts(p, t, x), parts(1 - p, t, n - x), parts(mp.mpf(1), t, n)
        v += count * (a[0] + b[0] - s[0] + mp.loggamma(n + 1) - mp.loggamma(x + 1) - mp.loggamma(n - x + 1))
        g[0] += count * (a[1] - b[1])
        g[1] += count * (a[2] + b[2] - s[2])
        h[0] += count * (a[3] + b[3])
        h[1] += count * (a[4] - b[4])
        h[2] += count * (a[5] + b[5] - s[5])
    return v, g, h


def common_p(sets, p, thetas):
    """The maximum over one p and a theta per data set (one data set: its own maximum), by Newton's
    method with the Hessian's arrow (p against each theta) solved through its Schur complement."""
    p = mp.mpf(p)
    thetas = [mp.mpf(t) for t in thetas]
    for _ in range(200):
        schur, reduced, slopes = mp.mpf(0), mp.mpf(0), []
        for rows, t in zip(sets, thetas):
            _, g, h = evaluate(rows, p, t)
            slopes.append((g, h))
            schur += h[0] - h[1] ** 2 / h[2]
            reduced += g[0] - h[1] * g[1] / h[2]
        dp = -reduced / schur
        largest = abs(dp)
        for i, (g, h) in enumerate(slopes):
            dt = -(g[1] + h[1] * dp) / h[2]
            thetas[i] += dt
            largest = max(largest, abs(dt))
        p += dp
        if largest < mp.mpf(10) ** -45:
            break
    return p, thetas, sum(evaluate(rows, p, t)[0] for rows, t in zip(sets, thetas))


def frequencies(n, counts):
    return [(x, n, c) for x, c in enumerate(counts) if c > 0]


def tallied(n, pairs):
    return [(x, n, c) for x, c in pairs]


# Dogwood anthracnose, plots of 10 trees, 1990 and 1991 (examples/fit_tool_compare_dogwood_years).
DOGWOOD_1990 = frequencies(10, [92, 15, 16, 13, 6, 9, 9, 5, 2, 1])
DOGWOOD_1991 = frequencies(10, [63, 20, 8, 9, 4, 12, 6, 13, 7, 12, 7])
# Three data sets of 50 units of 50 (bench/generate_limits.py compare, sets 1 to 3).
FIELD_1 = tallied(50, [(0, 8), (1, 6), (2, 2), (3, 3), (4, 2), (5, 5), (6, 2), (7, 1), (8, 3), (9, 3), (10, 2),
                       (11, 2), (13, 1), (14, 2), (16, 1), (19, 1), (23, 1), (26, 2), (27, 1), (30, 1), (35, 1)])
FIELD_2 = tallied(50, [(0, 9), (1, 6), (2, 3), (3, 2), (4, 3), (5, 2), (6, 2), (7, 5), (8, 4), (9, 1), (10, 2),
                       (11, 2), (13, 2), (17, 1), (18, 1), (19, 1), (20, 1), (22, 1), (27, 1), (39, 1)])
FIELD_3 = tallied(50, [(0, 3), (1, 2), (2, 3), (3, 7), (4, 2), (6, 4), (7, 2), (8, 3), (9, 2), (10, 1), (11, 1),
                       (12, 4), (13, 3), (15, 3), (17, 1), (19, 2), (23, 2), (28, 2), (35, 1), (39, 1), (40, 1)])


def main():
    cases = (("the dogwood years", [DOGWOOD_1990, DOGWOOD_1991]), ("fields 1 and 2", [FIELD_1, FIELD_2]),
             ("fields 1 and 3", [FIELD_1, FIELD_3]), ("fields 2 and 3", [FIELD_2, FIELD_3]),
             ("fields 1, 2 and 3", [FIELD_1, FIELD_2, FIELD_3]))
    for name, sets in cases:
        separate = [common_p([rows], mp.mpf("0.2"), [mp.mpf("0.3")]) for rows in sets]
        # from the mean of the separate p's, each theta its own data set's
        start = sum(p for p, _, _ in separate) / len(sets)
        p, _, value = common_p(sets, start, [thetas[0] for _, thetas, _ in separate])
        lr = 2 * (sum(v for _, _, v in separate) - value)
        print(f"// {name}: p_common, lr_statistic")
        print(f"{{{mp.nstr(p, 20)}, {mp.nstr(lr, 20)}}},")


if __name__ == "__main__":
    main()

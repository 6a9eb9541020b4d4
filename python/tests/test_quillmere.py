"""The Python module against the data tool itself, run on the same data, and against scipy's own
distributions. CTest gives the repository in QUILLMERE_SOURCE_DIR and the tool in
QUILLMERE_FIT_PROGRAM."""

import csv
import math
import os
import subprocess

import numpy as np
import pytest

import quillmere

SOURCE_DIR = os.environ.get("QUILLMERE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def units(path):
    rows = read_csv(path)
    return np.array([int(r["x"]) for r in rows]), np.array([int(r["n"]) for r in rows])


DOGWOOD_1990 = os.path.join(EXAMPLES, "fit_tool_dogwood_csv", "dogwood_anthracnose_1990.csv")


def tool_value(text, like):
    """A field of the tool's CSV as the module gives it: None or nan for NA, else the same type."""
    if text == "NA":
        return math.nan if isinstance(like, float) else None
    if isinstance(like, float):
        return float(text)
    if isinstance(like, int):
        return int(text)
    return text


def same(a, b):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


def expect_rows_equal(ours, tool_rows, skip=()):
    """Every column of the tool's rows, in its order, equal to ours: Python's float reads the tool's
    shortest round-trip decimals back to the same doubles, so reals are compared exactly."""
    assert list(ours[0].keys()) == list(tool_rows[0].keys())
    assert len(ours) == len(tool_rows)
    for row, tool in zip(ours, tool_rows):
        for name, text in tool.items():
            if name in skip:
                continue
            expected = tool_value(text, row[name])
            assert same(row[name], expected), (name, row[name], expected)


def frame_rows(frame):
    """A frame's rows as dicts of plain Python values, None for pandas' NA."""
    import pandas as pd

    def plain(value):
        if isinstance(value, (float, np.floating)):
            return float(value)
        if value is None or value is pd.NA:
            return None
        if isinstance(value, np.integer):
            return int(value)
        return value

    return [{name: plain(value) for name, value in row.items()} for row in frame.to_dict("records")]


def test_fit_is_the_tools_results_row():
    x, n = units(DOGWOOD_1990)
    tool = read_csv(os.path.join(EXAMPLES, "fit_tool_dogwood_csv", "stdout.expected"))
    result = quillmere.fit(x, n, title="dogwood_anthracnose_1990", file="dogwood_anthracnose_1990.csv")
    expect_rows_equal([result], tool)


def test_fit_takes_int32_int64_float_and_lists_alike():
    x, n = units(DOGWOOD_1990)
    reference = quillmere.fit(x, n)
    for converted in (lambda a: a.astype(np.int32), lambda a: a.astype(np.float64), lambda a: a.tolist(),
                      lambda a: a.astype(np.uint16), lambda a: a[::-1].copy()[::-1]):
        assert quillmere.fit(converted(x), converted(n)) == reference


def test_frames_are_the_tools_tables_of_a_csv_with_a_set_column(tmp_path):
    """The two dogwood years in one CSV with a set column: results, bootstrap p-values, frequency
    tables and comparisons, every column equal to the tool's on the same file."""
    pd = pytest.importorskip("pandas")
    program = os.environ.get("QUILLMERE_FIT_PROGRAM")
    if not program:
        pytest.skip("QUILLMERE_FIT_PROGRAM is not set")
    x_1990, n_1990 = units(DOGWOOD_1990)
    rng = np.random.default_rng(20261224)
    n_other = rng.integers(5, 30, size=120)
    x_other = rng.binomial(n_other, rng.beta(2.0, 6.0, size=120))
    frame = pd.DataFrame({"set": ["north"] * len(x_1990) + ["south"] * len(x_other),
                          "x": np.concatenate([x_1990, x_other]), "n": np.concatenate([n_1990, n_other])})
    frame.to_csv(tmp_path / "sites.csv", index=False)
    subprocess.run([program, "--bootstrap", "199", "--seed", "5", "--compare", "--compare-output", "compare.csv",
                    "--tables", "tables.csv", "-o", "results.csv", "sites.csv"], cwd=tmp_path, check=True)
    options = dict(bootstrap=199, seed=5, threads=2, file="sites.csv")
    results = quillmere.fit_frame(frame, set="set", **options)
    expect_rows_equal(frame_rows(results), read_csv(tmp_path / "results.csv"))
    tables = quillmere.tables_frame(frame.rename(columns={"set": "site"}), set="site", file="sites.csv")
    expect_rows_equal(frame_rows(tables), read_csv(tmp_path / "tables.csv"))
    comparisons = quillmere.compare_frame(frame, set="set", **options)
    expect_rows_equal(frame_rows(comparisons), read_csv(tmp_path / "compare.csv"))
    # the dict of arrays holds the same values as the frame
    arrays = quillmere.compare(frame.x.to_numpy(), frame.n.to_numpy(), frame["set"].to_numpy(), **options)
    assert list(arrays) == list(comparisons.columns)
    assert arrays["set_a"].tolist() == [None, None, None, 1]
    np.testing.assert_array_equal(arrays["p_value_bootstrap"], comparisons["p_value_bootstrap"].to_numpy())


def test_log_likelihoods_are_scipys():
    stats = pytest.importorskip("scipy.stats")
    x, n = units(DOGWOOD_1990)
    result = quillmere.fit(x, n)
    p, theta = result["p_ml"], result["theta_ml"]
    # scipy's betabinom with a = p / theta, b = (1 - p) / theta; sums of 168 terms of size 1 to 10
    # agree to a relative 1e-13
    loglik_bb = stats.betabinom.logpmf(x, n, p / theta, (1.0 - p) / theta).sum()
    assert result["loglik_bb"] == pytest.approx(loglik_bb, rel=1e-13)
    loglik_binomial = stats.binom.logpmf(x, n, result["p_binomial"]).sum()
    assert result["loglik_binomial"] == pytest.approx(loglik_binomial, rel=1e-13)
    # the maximum: a step of 1e-4 either way in p or theta lowers scipy's log-likelihood
    for dp, dt in ((1e-4, 0), (-1e-4, 0), (0, 1e-4), (0, -1e-4)):
        a, b = (p + dp) / (theta + dt), (1.0 - p - dp) / (theta + dt)
        assert stats.betabinom.logpmf(x, n, a, b).sum() < loglik_bb


def test_no_value_depends_on_the_number_of_threads():
    x, n = units(DOGWOOD_1990)
    one = quillmere.fit(x, n, bootstrap=199, seed=3, threads=1)
    four = quillmere.fit(x, n, bootstrap=199, seed=3, threads=4)
    assert one == four
    assert one["bootstrap_replicates"] == 199 and 0 < one["lr_p_value_bootstrap"] <= 0.01


def test_counts_stand_for_equal_units():
    x, n = units(DOGWOOD_1990)
    pairs, counts = np.unique(np.stack([x, n]), axis=1, return_counts=True)
    by_counts = quillmere.fit(pairs[0], pairs[1], counts=counts)
    by_units = quillmere.fit(x, n)
    assert by_counts["layout"] == "counts"
    for name in ("units", "observations", "p_ml", "theta_ml", "loglik_bb", "gof_bb_chisq", "homogeneity_chisq"):
        assert by_counts[name] == pytest.approx(by_units[name], rel=1e-13), name


def test_missing_values_are_none_and_nan():
    result = quillmere.fit([1], [5])
    assert result["status"] == "rejected" and "fewer than 2 units" in result["message"]
    assert math.isnan(result["p_ml"]) and result["iterations"] is None
    assert quillmere.fit([0, 0], [5, 5])["status"] == "p_at_boundary"


@pytest.mark.parametrize("call, message", [
    (lambda: quillmere.fit([1, 12], [10, 10]), r"^x, row 1: 12 is above n \(10\)$"),
    (lambda: quillmere.fit([1, 2.5], [10, 10]), r"^x, row 1: 2.5 is not a whole number$"),
    (lambda: quillmere.fit([-1, 2], [10, 10]), r"^x, row 0: -1 is negative$"),
    (lambda: quillmere.fit([1, None], [10, 10]), r"^x, row 1: missing \(NA\)$"),
    (lambda: quillmere.fit([1, 2], [10, np.nan]), r"^n, row 1: missing \(NA\)$"),
    (lambda: quillmere.fit([0, 0], [10, 0]), r"^n, row 1: 0 is below 1"),
    (lambda: quillmere.fit([1, 2], [10]), r"^x has 2 rows and n 1$"),
    (lambda: quillmere.fit(["a", "b"], [1, 1]), r"^x: numbers expected$"),
    (lambda: quillmere.fit([[1, 2]], [[3, 4]]), r"^x: a one-dimensional array expected \(2 dimensions\)$"),
    (lambda: quillmere.fit([1, 2], [3, 4], counts=[1, 0]), r"^counts, row 1: 0 is below 1"),
    (lambda: quillmere.fit([1, 2], [3, 4], level=1.0), r"^level is 1 \(a number between 0 and 1\)$"),
    (lambda: quillmere.fit([1, 2], [3, 4], bootstrap=-5), r"^bootstrap is -5"),
    (lambda: quillmere.fit([1, 2], [3, 4], threads=1.5), r"^threads is 1.5"),
    (lambda: quillmere.compare([1, 2], [3, 4], set=["a", None]), r"^set, row 1: missing \(NA\)$"),
])
def test_faults_are_value_errors_naming_the_argument_and_row(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_frame_faults_name_the_column():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"diseased": [1, 2], "n": [5, 5]})
    with pytest.raises(ValueError, match=r"^x: the frame has no column 'x'$"):
        quillmere.fit_frame(frame)
    result = quillmere.fit_frame(frame, x="diseased")
    assert result.loc[0, "units"] == 2 and result["units"].dtype == "Int64"


OROBANCHE = os.path.join(EXAMPLES, "fit_tool_regression_orobanche")


def test_regression_is_the_tools_on_the_same_file():
    pd = pytest.importorskip("pandas")
    frame = pd.read_csv(os.path.join(OROBANCHE, "orobanche.csv"))
    tables = quillmere.regression_frame(frame, p="seed * extract", x="germinated", n="seeds", title="orobanche",
                                        file="orobanche.csv")
    for name, expected in (("coefficients", "coefficients.csv.expected"), ("term_tests", "term_tests.csv.expected")):
        expect_rows_equal(frame_rows(tables[name]), read_csv(os.path.join(OROBANCHE, expected)))
    # the tool's line is the file's, after its header; here the row's number from 1
    tool_fitted = read_csv(os.path.join(OROBANCHE, "fitted.csv.expected"))
    fitted = frame_rows(tables["fitted"])
    assert [row["line"] for row in fitted] == [int(row["line"]) - 1 for row in tool_fitted]
    expect_rows_equal(fitted, tool_fitted, skip=("line",))
    tool_results = read_csv(os.path.join(OROBANCHE, "results.csv.expected"))[0]
    for name, value in frame_rows(tables["model"])[0].items():
        assert same(value, tool_value(tool_results[name], value)), name
    covariance = tables["covariance"]
    np.testing.assert_allclose(np.sqrt(np.diag(covariance.to_numpy())), tables["coefficients"]["se"], rtol=1e-15)
    # the dict form on plain arrays holds the same numbers
    arrays = quillmere.regression(frame.germinated, frame.seeds, {"seed": frame.seed, "extract": frame.extract},
                                  p="seed*extract")
    np.testing.assert_array_equal(arrays["coefficients"]["estimate"], tables["coefficients"]["estimate"])


@pytest.mark.parametrize("p, message", [
    ("seed * colour", r"colour"),
    ("seed +", r"^the p model: "),
    ("log(seed)", r"seed is not numeric"),
])
def test_regression_faults_are_value_errors(p, message):
    x, n = [1, 2, 3, 4], [5, 5, 5, 5]
    with pytest.raises(ValueError, match=message):
        quillmere.regression(x, n, {"seed": ["a", "a", "b", "b"]}, p=p)
    with pytest.raises(ValueError, match=r"^seed, row 2: missing \(NA\)$"):
        quillmere.regression(x, n, {"seed": ["a", "a", None, "b"]}, p="seed")


def test_power_law_is_the_tools_on_the_same_file():
    pd = pytest.importorskip("pandas")
    case = os.path.join(EXAMPLES, "fit_tool_power_law_tomato")
    frame = pd.read_csv(os.path.join(case, "tomato_tswv_1928_quadrats.csv"))
    law = quillmere.power_law_frame(frame, set="set", threads=2)
    expect_rows_equal(frame_rows(law), read_csv(os.path.join(case, "stdout.expected")))
    assert law.attrs["left_out"] == []
    # the least-squares line of ln V_obs on ln V_bin of fit_frame's own coordinates
    points = quillmere.fit_frame(frame, set="set", intervals=False)
    b, ln_a = np.polyfit(np.log(points["var_binomial"]), np.log(points["var_observed"]), 1)
    assert (law.loc[0, "ln_a"], law.loc[0, "b"]) == pytest.approx((ln_a, b), rel=1e-12)

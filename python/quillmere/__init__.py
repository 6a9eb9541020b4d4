"""The beta-binomial analysis of incidence data of quillmere-fit, as Python functions.

Each unit has x affected observations out of n. The functions run the data tool's own analysis (the
same compiled code) and return its tables with the same column names and values as its CSV:

- fit(x, n) and fit_frame(df): the results table, one data set or one row per data set;
- tables(x, n) and tables_frame(df): the frequency tables, one row per data set and x;
- compare(x, n, set) and compare_frame(df, set=...): the likelihood-ratio comparisons of data sets;
- regression(x, n, covariates, p=..., theta=...) and regression_frame(df, p=..., theta=...): the
  beta-binomial regression of p and theta on covariates, with the tool's formulas ("seed * extract");
- power_law(x, n, set) and power_law_frame(df, set=...): the binary power law across data sets.

Arrays are NumPy arrays (or anything NumPy converts), whole numbers as integers or floats; nan is a
missing value, which is refused. Faults of the arguments raise ValueError naming the argument and the
row (rows counted from 0). Missing results are None in dicts and NaN or <NA> in frames.
"""

import numpy as _np

from . import _quillmere

__version__ = _quillmere.version

__all__ = ["fit", "fit_frame", "tables", "tables_frame", "compare", "compare_frame", "regression",
           "regression_frame", "power_law", "power_law_frame"]


def _options(level, intervals, min_expected, bootstrap, seed, threads):
    for name, value in (("bootstrap", bootstrap), ("seed", seed), ("threads", threads)):
        if isinstance(value, bool) or not isinstance(value, (int, _np.integer)) or value < 0:
            raise ValueError(f"{name} is {value!r} (a whole number, 0 or more)")
    return dict(level=float(level), intervals=bool(intervals), min_expected=float(min_expected),
                bootstrap=int(bootstrap), seed=int(seed), threads=int(threads))


def _run(x, n, counts, set_of_row, titles, file, options, wanted):
    return _quillmere.run(x, n, counts, set_of_row, titles, file, wanted=wanted, **options)


def _sets(labels):
    """The data set of each row (from 0, in order of first appearance) and the sets' titles."""
    labels = _np.asarray(labels)
    if labels.ndim != 1:
        raise ValueError(f"set: a one-dimensional array expected ({labels.ndim} dimensions)")
    if labels.dtype.kind == "f":
        missing = _np.isnan(labels)
    elif labels.dtype.kind == "O":
        missing = _np.array([label is None or label != label for label in labels], dtype=bool)
    else:
        missing = _np.zeros(len(labels), dtype=bool)
    if missing.any():
        raise ValueError(f"set, row {int(_np.argmax(missing))}: missing (NA)")
    try:
        values, first, inverse = _np.unique(labels, return_index=True, return_inverse=True)
    except TypeError:
        raise ValueError("set: labels of one kind expected (numbers or strings)") from None
    order = _np.argsort(first)
    rank = _np.empty(len(order), dtype=_np.int32)
    rank[order] = _np.arange(len(order), dtype=_np.int32)
    return rank[inverse], [_title(values[k]) for k in order]


def _title(label):
    """A set's title as its label reads: 1990, not 1990.0 or numpy's repr."""
    label = label.item() if hasattr(label, "item") else label
    if isinstance(label, float) and label.is_integer():
        label = int(label)
    return str(label)


def _arrays(columns):
    out = {}
    for name, kind, values, missing in columns:
        if kind == "integer" and missing.any():
            values = _np.where(missing, None, values).astype(object)
        elif kind == "text":
            values = _np.array(values, dtype=object)
        out[name] = values
    return out


def _frame(columns):
    import pandas as pd

    data = {}
    for name, kind, values, missing in columns:
        if kind == "integer":
            values = pd.array(values, dtype="Int64")
            values[missing] = pd.NA
        elif kind == "text":
            values = pd.array(values, dtype=object)
        data[name] = values
    return pd.DataFrame(data)


def _columns_of(df, x, n, counts, set):
    for argument, column in (("x", x), ("n", n), ("counts", counts), ("set", set)):
        if column is not None and column not in df.columns:
            raise ValueError(f"{argument}: the frame has no column {column!r}")

    def numbers(column):
        values = df[column]
        if values.dtype == object or str(values.dtype) in ("Int64", "Int32", "Float64", "boolean"):
            return values.to_numpy(dtype=float, na_value=_np.nan)
        return values.to_numpy()

    return (numbers(x), numbers(n), None if counts is None else numbers(counts),
            None if set is None else df[set].to_numpy())


def fit(x, n, counts=None, level=0.95, intervals=True, bootstrap=0, seed=1, threads=0, min_expected=5.0,
        title="", file=""):
    """The results of one data set: a dict of the results table's column names to values.

    Unit i has x[i] affected out of n[i] (counts[i] such units when counts is given). level is the
    confidence level of the profile-likelihood intervals (intervals=False leaves them out, about
    three times faster); bootstrap replicates with seed give the bootstrap p-values; threads is the
    number of threads (0: every core), which changes no value; min_expected is the smallest expected
    frequency of a goodness-of-fit class. title and file are written in the title and file columns;
    with seed and the data set's number, file keys the bootstrap's random streams, as the name of the
    file does in quillmere-fit, so the tool's file name gives the tool's bootstrap p-values.
    """
    options = _options(level, intervals, min_expected, bootstrap, seed, threads)
    return _run(x, n, counts, None, [str(title)], str(file), options, ["record"])["record"]


def fit_frame(df, x="x", n="n", set=None, counts=None, level=0.95, intervals=True, bootstrap=0, seed=1,
              threads=0, min_expected=5.0, title="", file=""):
    """The results table of a pandas DataFrame's units: a DataFrame, one row per data set.

    x, n and counts name the frame's columns; set names the column whose values group the rows into
    data sets (in order of first appearance, titled by the value); without it the frame is one data
    set titled title.
    """
    options = _options(level, intervals, min_expected, bootstrap, seed, threads)
    xs, ns, cs, labels = _columns_of(df, x, n, counts, set)
    index, titles = (None, [str(title)]) if labels is None else _sets(labels)
    return _frame(_run(xs, ns, cs, index, titles, str(file), options, ["results"])["results"])


def tables(x, n, counts=None, level=0.95, intervals=True, threads=0, min_expected=5.0, title="", file=""):
    """The frequency table of one data set: a dict of column names to arrays, one entry per x."""
    options = _options(level, intervals, min_expected, 0, 1, threads)
    return _arrays(_run(x, n, counts, None, [str(title)], str(file), options, ["tables"])["tables"])


def tables_frame(df, x="x", n="n", set=None, counts=None, level=0.95, intervals=True, threads=0,
                 min_expected=5.0, title="", file=""):
    """The frequency tables of a DataFrame's data sets: a DataFrame, one row per data set and x."""
    options = _options(level, intervals, min_expected, 0, 1, threads)
    xs, ns, cs, labels = _columns_of(df, x, n, counts, set)
    index, titles = (None, [str(title)]) if labels is None else _sets(labels)
    return _frame(_run(xs, ns, cs, index, titles, str(file), options, ["tables"])["tables"])


def compare(x, n, set, counts=None, level=0.95, bootstrap=0, seed=1, threads=0, min_expected=5.0, file=""):
    """The comparisons of the data sets that set groups the units into: a dict of column names to arrays,
    one entry per test (a common p, a common theta, one model for all, then each pair's common p)."""
    options = _options(level, True, min_expected, bootstrap, seed, threads)
    index, titles = _sets(set)
    return _arrays(_run(x, n, counts, index, titles, str(file), options, ["comparisons"])["comparisons"])


def compare_frame(df, set, x="x", n="n", counts=None, level=0.95, bootstrap=0, seed=1, threads=0,
                  min_expected=5.0, file=""):
    """The comparisons of a DataFrame's data sets, grouped by its column set: a DataFrame, one row per test."""
    options = _options(level, True, min_expected, bootstrap, seed, threads)
    xs, ns, cs, labels = _columns_of(df, x, n, counts, set)
    index, titles = _sets(labels)
    return _frame(_run(xs, ns, cs, index, titles, str(file), options, ["comparisons"])["comparisons"])


def _covariates(covariates, rows):
    """Each covariate's distinct values as texts (numbers in their shortest form, which the design
    reads back as numbers) and the code of each row's value."""
    names, texts, codes = [], [], []
    for name, values in covariates.items():
        values = _np.asarray(values)
        if values.ndim != 1 or len(values) != rows:
            raise ValueError(f"{name}: a value per row expected ({len(values)} values for {rows} rows)")
        if values.dtype.kind == "f":
            absent = _np.isnan(values)
        elif values.dtype.kind == "O":
            absent = _np.array([v is None or v != v for v in values], dtype=bool)
        else:
            absent = _np.zeros(len(values), dtype=bool)
        if absent.any():
            raise ValueError(f"{name}, row {int(_np.argmax(absent))}: missing (NA)")
        try:
            distinct, code = _np.unique(values, return_inverse=True)
        except TypeError:
            raise ValueError(f"{name}: values of one kind expected (numbers or strings)") from None
        names.append(str(name))
        texts.append([_title(v) if values.dtype.kind != "f" else repr(float(v)) for v in distinct])
        codes.append(code.astype(_np.int32))
    return names, texts, codes


def regression(x, n, covariates, p="1", theta="1", counts=None, level=0.95, intervals=True, title="", file=""):
    """The beta-binomial regression logit(p) ~ p, log(theta) ~ theta of one data set, on the columns of
    covariates (a dict or a DataFrame of equal-length arrays, a value per row): the tool's tables as
    dicts of column names to arrays, "model" (the model's columns of the results table),
    "coefficients", "term_tests" and "fitted", and "covariance", the coefficients' covariance matrix.

    The formulas are R's, as quillmere-fit's --p-model and --theta-model read them: terms joined by
    +, a:b an interaction, a*b both and their interaction, factor(a), log(a), 1 the intercept alone;
    a column of text is a factor, with R's treatment contrasts and names. The fitted table's line is
    the row's number counted from 1, as the tool's is the line of the row in its file.
    """
    options = _options(level, intervals, 5.0, 0, 1, 0)
    names, texts, codes = _covariates(covariates, len(_np.asarray(x)))
    out = _quillmere.run_regression(x, n, counts, names, texts, codes, str(p), str(theta), str(title), str(file),
                                    options["level"], options["intervals"])
    tables = {name: _arrays(out[name]) for name in ("model", "coefficients", "term_tests", "fitted")}
    tables["covariance"] = out["covariance"]
    return tables


def regression_frame(df, p="1", theta="1", x="x", n="n", counts=None, level=0.95, intervals=True, title="",
                     file=""):
    """regression() on a DataFrame's columns: the tables as DataFrames, and "covariance" as a DataFrame
    named by the coefficients ("p:(Intercept)", ..., "theta:(Intercept)")."""
    import pandas as pd

    options = _options(level, intervals, 5.0, 0, 1, 0)
    xs, ns, cs, _ = _columns_of(df, x, n, counts, None)
    covariates = {column: df[column].to_numpy() for column in df.columns if column not in (x, n, counts)}
    names, texts, codes = _covariates(covariates, len(xs))
    out = _quillmere.run_regression(xs, ns, cs, names, texts, codes, str(p), str(theta), str(title), str(file),
                                    options["level"], options["intervals"])
    tables = {name: _frame(out[name]) for name in ("model", "coefficients", "term_tests", "fitted")}
    labels = [f"{a}:{b}" for a, b in zip(tables["coefficients"]["parameter"], tables["coefficients"]["name"])]
    tables["covariance"] = pd.DataFrame(out["covariance"], index=labels, columns=labels)
    return tables


def power_law(x, n, set, counts=None, level=0.95, threads=0, min_expected=5.0, file=""):
    """The binary power law ln(V_obs) = ln(A) + b ln(V_bin) across the data sets that set groups the
    units into (the tool's --power-law): a dict of its table's column names to values, with
    "left_out", the sentences of the data sets left out of the fit. Each data set's V_obs and V_bin
    are the var_observed and var_binomial of fit_frame's table."""
    # the law takes each data set's p and variances alone, which need no intervals
    options = _options(level, False, min_expected, 0, 1, threads)
    index, titles = _sets(set)
    out = _run(x, n, counts, index, titles, str(file), options, ["power_law"])
    law = dict(out["power_law"])
    law["left_out"] = list(out["power_law_left_out"])
    return law


def power_law_frame(df, set, x="x", n="n", counts=None, level=0.95, threads=0, min_expected=5.0, file=""):
    """power_law() on a DataFrame's columns: a DataFrame of one row (the data sets left out in its
    attrs["left_out"])."""
    import pandas as pd

    xs, ns, cs, labels = _columns_of(df, x, n, counts, set)
    law = power_law(xs, ns, labels, counts=cs, level=level, threads=threads, min_expected=min_expected, file=file)
    left_out = law.pop("left_out")
    frame = pd.DataFrame([law]).astype({"data_sets": "Int64", "excluded": "Int64", "residual_df": "Int64"})
    frame.attrs["left_out"] = left_out
    return frame

// The compiled part of the Python module quillmere: NumPy arrays in, the data tool's tables out as
// columns, through the tool's own library. The Python code beside it shapes them into dicts and
// pandas frames.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fittool/api/api.h"

namespace py = pybind11;

namespace quillmere::fittool {
namespace {

// An argument as a column the library reads in place: arrays of int32, int64 or float64 as they are,
// anything else numeric converted to float64 once. The arrays are kept alive in held.
InputColumn input_column(const py::object& value, const char* name, std::vector<py::array>& held) {
  InputColumn column;
  column.name = name;
  if (value.is_none()) return column;
  py::array array;
  bool in_place = false;
  if (py::isinstance<py::array>(value)) {
    array = py::reinterpret_borrow<py::array>(value);
    const py::dtype type = array.dtype();
    in_place = (type.is(py::dtype::of<std::int32_t>()) || type.is(py::dtype::of<std::int64_t>()) ||
                type.is(py::dtype::of<double>())) &&
               (array.flags() & py::array::c_style) != 0;
  }
  if (!in_place) {
    // None in a list or an object array becomes nan, a missing value
    auto converted = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
    if (!converted) throw py::value_error(std::string(name) + ": numbers expected");
    array = std::move(converted);
  }
  if (array.ndim() != 1) {
    throw py::value_error(std::string(name) + ": a one-dimensional array expected (" + std::to_string(array.ndim()) +
                          " dimensions)");
  }
  const auto size = static_cast<std::size_t>(array.shape(0));
  const py::dtype type = array.dtype();
  if (type.is(py::dtype::of<std::int32_t>())) {
    column.int32 = {static_cast<const std::int32_t*>(array.data()), size};
  } else if (type.is(py::dtype::of<std::int64_t>())) {
    column.int64 = {static_cast<const std::int64_t*>(array.data()), size};
  } else {
    column.real = {static_cast<const double*>(array.data()), size};
  }
  if (size == 0) throw py::value_error(std::string(name) + ": no rows");
  held.push_back(std::move(array));
  return column;
}

// A table as a list of (name, kind, values, missing): reals as a float64 array (nan for NA), integers
// as an int64 array with a bool array of the NAs, texts as a list of str with None for NA.
py::list columns_of(const Table& table) {
  py::list columns;
  for (const TableColumn& column : table.columns) {
    const auto rows = static_cast<py::ssize_t>(table.rows);
    py::object values;
    py::object missing = py::none();
    switch (column.kind) {
      case TableColumn::Kind::real: {
        py::array_t<double> reals(rows);
        std::copy(column.reals.begin(), column.reals.end(), reals.mutable_data());
        values = reals;
        break;
      }
      case TableColumn::Kind::integer: {
        py::array_t<std::int64_t> integers(rows);
        std::copy(column.integers.begin(), column.integers.end(), integers.mutable_data());
        py::array_t<bool> absent(rows);
        std::copy(column.missing.begin(), column.missing.end(), absent.mutable_data());
        values = integers;
        missing = absent;
        break;
      }
      case TableColumn::Kind::text: {
        py::list texts(rows);
        for (py::ssize_t i = 0; i < rows; ++i) {
          const auto at = static_cast<std::size_t>(i);
          if (column.missing[at]) {
            texts[i] = py::none();
          } else {
            // bytes of a title that are not UTF-8 become U+FFFD, as in the tool's JSON
            texts[i] = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(column.texts[at].data(),
                                                                          static_cast<py::ssize_t>(column.texts[at].size()),
                                                                          "replace"));
          }
        }
        values = texts;
        break;
      }
    }
    const char* kind = column.kind == TableColumn::Kind::real ? "real"
                       : column.kind == TableColumn::Kind::integer ? "integer"
                                                                 : "text";
    columns.append(py::make_tuple(std::string(column.name), kind, values, missing));
  }
  return columns;
}

// The first row of a table as a dict of its column names to Python values: float (nan for NA), int
// or None, str or None.
py::dict record_of(const Table& table) {
  py::dict record;
  for (const TableColumn& column : table.columns) {
    const py::str name(column.name.data(), column.name.size());
    if (table.rows == 0) {
      record[name] = py::none();
      continue;
    }
    switch (column.kind) {
      case TableColumn::Kind::real: record[name] = py::float_(column.reals[0]); break;
      case TableColumn::Kind::integer:
        record[name] = column.missing[0] ? py::object(py::none()) : py::object(py::int_(column.integers[0]));
        break;
      case TableColumn::Kind::text:
        record[name] = column.missing[0]
                           ? py::object(py::none())
                           : py::object(py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
                                 column.texts[0].data(), static_cast<py::ssize_t>(column.texts[0].size()), "replace")));
        break;
    }
  }
  return record;
}

// The data tool's analysis of the rows' data sets; which tables come back is asked for by name
// ("results", "tables", "comparisons"; "record", the results' first row as a dict; "power_law", its
// one row as a dict, and the sentences of the data sets it leaves out).
py::dict run(const py::object& x, const py::object& n, const py::object& counts,
             const py::object& set_of_row, std::vector<std::string> titles, std::string file, double level,
             bool intervals, double min_expected, std::int64_t bootstrap, std::uint64_t seed, unsigned threads,
             const std::vector<std::string>& wanted) {
  FitOptions options;
  options.level = level;
  options.intervals = intervals;
  options.min_expected = min_expected;
  options.bootstrap = bootstrap;
  options.seed = seed;
  options.threads = threads;
  if (const std::string fault = check_options(options); !fault.empty()) throw py::value_error(fault);

  std::vector<py::array> held;
  UnitRows rows;
  rows.x = input_column(x, "x", held);
  rows.n = input_column(n, "n", held);
  rows.counts = input_column(counts, "counts", held);
  if (!rows.x.given()) throw py::value_error("x: no rows");
  py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> sets;
  if (!set_of_row.is_none()) {
    sets = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(set_of_row);
    rows.set_of_row = {sets.data(), static_cast<std::size_t>(sets.size())};
  }
  rows.titles = std::move(titles);
  rows.file = std::move(file);
  bool compare = false;
  for (const std::string& name : wanted) compare = compare || name == "comparisons";

  DataSetsOrError read;
  FitRun fitted;
  {
    const py::gil_scoped_release unlocked;
    read = data_sets_from_rows(rows, options.min_expected, 0);
    if (read.error.empty()) fitted = fit_data_sets(read.sets, options, compare);
  }
  if (!read.error.empty()) throw py::value_error(read.error);
  const bool with_bootstrap = options.bootstrap > 0;
  py::dict out;
  for (const std::string& name : wanted) {
    if (name == "results") out["results"] = columns_of(results_table(fitted.results, with_bootstrap));
    if (name == "record") out["record"] = record_of(results_table(fitted.results, with_bootstrap));
    if (name == "tables") out["tables"] = columns_of(frequency_table(fitted.results));
    if (name == "comparisons") {
      out["comparisons"] = columns_of(comparison_table(fitted.comparison, with_bootstrap));
      out["left_out"] = fitted.comparison.left_out;
    }
    if (name == "power_law") {
      const PowerLawFit law = power_law_across(fitted.results, options.level);
      out["power_law"] = record_of(power_law_table(law));
      out["power_law_left_out"] = law.left_out;
    }
  }
  return out;
}

// The regression of the rows on the covariates, with the tool's formulas and designs: each covariate
// as its distinct texts and the text of each row.
py::dict run_regression(const py::object& x, const py::object& n, const py::object& counts,
                        const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& texts,
                        const std::vector<py::object>& codes, const std::string& p_model,
                        const std::string& theta_model, std::string title, std::string file, double level,
                        bool intervals) {
  FitOptions options;
  options.level = level;
  if (const std::string fault = check_options(options); !fault.empty()) throw py::value_error(fault);
  std::vector<py::array> held;
  UnitRows rows;
  rows.x = input_column(x, "x", held);
  rows.n = input_column(n, "n", held);
  rows.counts = input_column(counts, "counts", held);
  rows.titles = {std::move(title)};
  rows.file = std::move(file);
  DataSetsOrError read = data_sets_from_rows(rows, options.min_expected, 0);
  if (!read.error.empty()) throw py::value_error(read.error);
  DataSet& set = read.sets.at(0);
  set.lines.resize(set.rows.size());
  // the fitted values' line is the row's number from 1, as a line of a file is
  for (std::size_t r = 0; r < set.lines.size(); ++r) set.lines[r] = static_cast<std::int64_t>(r) + 1;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto row_codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(codes.at(k));
    if (!row_codes || static_cast<std::size_t>(row_codes.size()) != set.rows.size()) {
      throw py::value_error(names[k] + ": a value per row expected");
    }
    CovariateColumn column;
    column.name = names[k];
    column.values = texts.at(k);
    column.row_values.assign(row_codes.data(), row_codes.data() + row_codes.size());
    for (std::size_t r = 0; r < column.row_values.size(); ++r) {
      if (column.row_values[r] < 0 || static_cast<std::size_t>(column.row_values[r]) >= column.values.size()) {
        throw py::value_error(names[k] + ", row " + std::to_string(r) + ": missing (NA)");
      }
    }
    set.covariates.push_back(std::move(column));
  }
  std::string error;
  DataSetResult result;
  {
    const py::gil_scoped_release unlocked;
    result = fit_regression_formulas(set, p_model, theta_model, {level, intervals}, error);
  }
  if (!error.empty()) throw py::value_error(error);
  const std::span<const DataSetResult> results(&result, 1);
  const std::vector<double>& covariance = result.regression->covariance;
  const std::size_t size = result.regression->coefficients.size();
  py::array_t<double> matrix({static_cast<py::ssize_t>(size), static_cast<py::ssize_t>(size)});
  for (std::size_t i = 0; i < size * size; ++i) matrix.mutable_data()[i] = i < covariance.size() ? covariance[i] : not_available;
  py::dict out;
  out["model"] = columns_of(model_table(results));
  out["coefficients"] = columns_of(coefficient_table(results));
  out["term_tests"] = columns_of(term_test_table(results));
  out["fitted"] = columns_of(fitted_table(results));
  out["covariance"] = matrix;
  return out;
}

}  // namespace
}  // namespace quillmere::fittool

PYBIND11_MODULE(_quillmere, module) {
  module.doc() = "The compiled part of quillmere: the data tool's analysis on NumPy arrays.";
  module.attr("version") = QUILLMERE_VERSION;
  module.def("run", &quillmere::fittool::run, py::arg("x"), py::arg("n"), py::arg("counts"), py::arg("set_of_row"),
             py::arg("titles"), py::arg("file"), py::arg("level"), py::arg("intervals"), py::arg("min_expected"),
             py::arg("bootstrap"), py::arg("seed"), py::arg("threads"), py::arg("wanted"));
  module.def("run_regression", &quillmere::fittool::run_regression, py::arg("x"), py::arg("n"), py::arg("counts"),
             py::arg("names"), py::arg("texts"), py::arg("codes"), py::arg("p_model"), py::arg("theta_model"),
             py::arg("title"), py::arg("file"), py::arg("level"), py::arg("intervals"));
}

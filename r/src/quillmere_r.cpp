// The R package's entry into the data tool's library: R vectors in, the tool's tables out as data
// frames with its column names and values. The R functions check the arguments' shapes; the rows'
// values are checked here, once, as they are read.

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fittool/api/api.h"

namespace quillmere::fittool {
namespace {

// An R vector as a column the library reads in place (integer or double; NULL is no column).
InputColumn input_column(SEXP values, const std::string& name) {
  InputColumn column;
  column.name = name;
  const auto size = static_cast<std::size_t>(Rf_xlength(values));
  if (TYPEOF(values) == INTSXP) column.int32 = {INTEGER(values), size};
  else if (TYPEOF(values) == REALSXP) column.real = {REAL(values), size};
  else if (values != R_NilValue) Rcpp::stop(name + ": numbers expected");
  return column;
}

// A table as a data frame: reals as doubles (NA where missing), integers as integers (as doubles when
// one is beyond R's integers), texts as UTF-8 strings.
Rcpp::List data_frame_of(const Table& table) {
  const auto rows = static_cast<R_xlen_t>(table.rows);
  Rcpp::List frame(table.columns.size());
  Rcpp::CharacterVector names(table.columns.size());
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const TableColumn& column = table.columns[c];
    names[static_cast<R_xlen_t>(c)] = std::string(column.name);
    switch (column.kind) {
      case TableColumn::Kind::real: {
        Rcpp::NumericVector values(rows);
        for (R_xlen_t i = 0; i < rows; ++i) {
          const double value = column.reals[static_cast<std::size_t>(i)];
          values[i] = std::isnan(value) ? NA_REAL : value;
        }
        frame[static_cast<R_xlen_t>(c)] = values;
        break;
      }
      case TableColumn::Kind::integer: {
        bool fits = true;
        for (const std::int64_t value : column.integers)
          fits = fits && value > std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
        if (fits) {
          Rcpp::IntegerVector values(rows);
          for (R_xlen_t i = 0; i < rows; ++i) {
            const auto at = static_cast<std::size_t>(i);
            values[i] = column.missing[at] ? NA_INTEGER : static_cast<int>(column.integers[at]);
          }
          frame[static_cast<R_xlen_t>(c)] = values;
        } else {
          Rcpp::NumericVector values(rows);
          for (R_xlen_t i = 0; i < rows; ++i) {
            const auto at = static_cast<std::size_t>(i);
            values[i] = column.missing[at] ? NA_REAL : static_cast<double>(column.integers[at]);
          }
          frame[static_cast<R_xlen_t>(c)] = values;
        }
        break;
      }
      case TableColumn::Kind::text: {
        Rcpp::CharacterVector values(rows);
        for (R_xlen_t i = 0; i < rows; ++i) {
          const auto at = static_cast<std::size_t>(i);
          const std::string& text = column.texts[at];
          values[i] = column.missing[at] ? NA_STRING
                                         : Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
        }
        frame[static_cast<R_xlen_t>(c)] = values;
        break;
      }
    }
  }
  frame.attr("names") = names;
  frame.attr("row.names") = Rcpp::IntegerVector::create(NA_INTEGER, -static_cast<int>(rows));
  frame.attr("class") = "data.frame";
  return frame;
}

}  // namespace
}  // namespace quillmere::fittool

// The analysis of the data sets of rows of x, n and counts (NULL: a row per unit), grouped by
// set_of_row (NULL: one data set; else numbers from 0 into titles); the tables named in wanted
// ("results", "tables", "comparisons", "power_law" with the results) as data frames, and the
// sentences of the data sets the comparisons and the power law leave out; or
// list(error = why) when an option or a row's value is wrong, for the R function to raise.
// [[Rcpp::export(name = ".qm_run", rng = false)]]
Rcpp::List qm_run(SEXP x, SEXP n, SEXP counts, SEXP set_of_row, std::vector<std::string> titles, std::string file,
                  std::vector<std::string> names, double level, bool intervals, double min_expected, double bootstrap,
                  double seed, int threads, std::vector<std::string> wanted) {
  using namespace quillmere::fittool;
  FitOptions options;
  options.level = level;
  options.intervals = intervals;
  options.min_expected = min_expected;
  options.bootstrap = static_cast<std::int64_t>(bootstrap);
  options.seed = static_cast<std::uint64_t>(seed);
  options.threads = static_cast<unsigned>(threads);
  const auto failed = [](const std::string& fault) { return Rcpp::List::create(Rcpp::Named("error") = fault); };
  if (const std::string fault = check_options(options); !fault.empty()) return failed(fault);

  UnitRows rows;
  rows.x = input_column(x, names.at(0));
  rows.n = input_column(n, names.at(1));
  rows.counts = input_column(counts, names.at(2));
  if (set_of_row != R_NilValue) {
    if (TYPEOF(set_of_row) != INTSXP) Rcpp::stop("the sets' numbers are not integers");
    rows.set_of_row = {INTEGER(set_of_row), static_cast<std::size_t>(Rf_xlength(set_of_row))};
  }
  rows.titles = std::move(titles);
  rows.file = std::move(file);
  bool compare = false;
  for (const std::string& name : wanted) compare = compare || name == "comparisons";

  // no R object is touched while the library runs, on this thread or the pool's
  const DataSetsOrError read = data_sets_from_rows(rows, options.min_expected, 1);
  if (!read.error.empty()) return failed(read.error);
  const FitRun fitted = fit_data_sets(read.sets, options, compare);

  const bool with_bootstrap = options.bootstrap > 0;
  Rcpp::List out;
  for (const std::string& name : wanted) {
    if (name == "results") out["results"] = data_frame_of(results_table(fitted.results, with_bootstrap));
    if (name == "tables") out["tables"] = data_frame_of(frequency_table(fitted.results));
    if (name == "comparisons") {
      out["comparisons"] = data_frame_of(comparison_table(fitted.comparison, with_bootstrap));
      out["left_out"] = fitted.comparison.left_out;
    }
    if (name == "power_law") {
      const PowerLawFit law = power_law_across(fitted.results, options.level);
      out["power_law"] = data_frame_of(power_law_table(law));
      out["power_law_left_out"] = law.left_out;
      out["power_law_message"] = law.message;
      out["results"] = data_frame_of(results_table(fitted.results, with_bootstrap));
    }
  }
  return out;
}

namespace quillmere::fittool {
namespace {

// One side's design from R: the model matrix, R's assign, each column's levels, the terms' labels and
// whether another term of the side contains each.
DesignMatrix design_matrix(const Rcpp::NumericMatrix& matrix, const Rcpp::IntegerVector& assign,
                                               const std::vector<std::string>& levels,
                                               const std::vector<std::string>& labels,
                                               const std::vector<bool>& contained) {
  DesignMatrix side;
  side.values = {REAL(matrix), static_cast<std::size_t>(Rf_xlength(matrix))};
  const Rcpp::List dimnames = matrix.attr("dimnames");
  side.names = Rcpp::as<std::vector<std::string>>(dimnames[1]);
  side.assign.assign(assign.begin(), assign.end());
  side.levels = levels;
  for (std::size_t t = 0; t < labels.size(); ++t) side.terms.push_back({labels[t], t < contained.size() && contained[t]});
  return side;
}

}  // namespace
}  // namespace quillmere::fittool

// The regression of the units of x, n and counts on the designs of p and theta (made by R's
// model.matrix); its tables as data frames and the covariance of the coefficients, or list(error =
// why).
// [[Rcpp::export(name = ".qm_regression", rng = false)]]
Rcpp::List qm_regression(SEXP x, SEXP n, SEXP counts, std::vector<std::string> names, Rcpp::NumericMatrix p_matrix,
                         Rcpp::IntegerVector p_assign, std::vector<std::string> p_levels,
                         std::vector<std::string> p_labels, std::vector<bool> p_contained,
                         Rcpp::NumericMatrix theta_matrix, Rcpp::IntegerVector theta_assign,
                         std::vector<std::string> theta_levels, std::vector<std::string> theta_labels,
                         std::vector<bool> theta_contained, std::string p_model, std::string theta_model,
                         std::string title, std::string file, double level, bool intervals) {
  using namespace quillmere::fittool;
  const auto failed = [](const std::string& fault) { return Rcpp::List::create(Rcpp::Named("error") = fault); };
  FitOptions options;
  options.level = level;
  if (const std::string fault = check_options(options); !fault.empty()) return failed(fault);
  UnitRows rows;
  rows.x = input_column(x, names.at(0));
  rows.n = input_column(n, names.at(1));
  rows.counts = input_column(counts, names.at(2));
  rows.titles = {std::move(title)};
  rows.file = std::move(file);
  DataSetsOrError read = data_sets_from_rows(rows, options.min_expected, 1);
  if (!read.error.empty()) return failed(read.error);
  DataSet& set = read.sets.at(0);
  // the fitted values' line is the row of the data frame
  set.lines.resize(set.rows.size());
  for (std::size_t r = 0; r < set.lines.size(); ++r) set.lines[r] = static_cast<std::int64_t>(r) + 1;

  RegressionCall call;
  call.p = design_matrix(p_matrix, p_assign, p_levels, p_labels, p_contained);
  call.theta = design_matrix(theta_matrix, theta_assign, theta_levels, theta_labels, theta_contained);
  call.p_model = std::move(p_model);
  call.theta_model = std::move(theta_model);
  call.options = {level, intervals};
  std::string error;
  const DataSetResult result = fit_regression_on(set, call, error);
  if (!error.empty()) return failed(error);
  const std::span<const DataSetResult> results(&result, 1);
  const std::vector<double>& covariance = result.regression->covariance;
  Rcpp::NumericVector covariance_values(covariance.size());
  for (std::size_t i = 0; i < covariance.size(); ++i)
    covariance_values[static_cast<R_xlen_t>(i)] = std::isnan(covariance[i]) ? NA_REAL : covariance[i];
  return Rcpp::List::create(Rcpp::Named("model") = data_frame_of(model_table(results)),
                            Rcpp::Named("coefficients") = data_frame_of(coefficient_table(results)),
                            Rcpp::Named("term_tests") = data_frame_of(term_test_table(results)),
                            Rcpp::Named("fitted") = data_frame_of(fitted_table(results)),
                            Rcpp::Named("covariance") = covariance_values);
}

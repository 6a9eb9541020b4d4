#pragma once
// The data tool as a library: units in, the tool's tables out (the results, the frequency tables and
// the comparisons), with the names and values of its CSV and JSON columns. The program analyses its
// data sets through it, and the R package and the Python module call it; nothing here reads a file,
// writes one, or knows the command line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/analysis/power_law.h"
#include "fittool/model/data_set.h"
#include "fittool/model/formula.h"
#include "fittool/model/result.h"
#include "fittool/regression/regression.h"
#include "fittool/resample/bootstrap.h"
#include "fittool/resample/comparison.h"
#include "fittool/resample/worker_pool.h"
#include "fittool/write/columns.h"
#include "fittool/write/regression_tables.h"

namespace quillmere::fittool {

// What a call asks of the analysis: the tool's options of the same names.
struct FitOptions {
  double level = 0.95;        // of the profile-likelihood intervals, 0 < level < 1
  bool intervals = true;
  double min_expected = 5.0;  // of the goodness-of-fit pooling, > 0
  std::int64_t bootstrap = 0;  // replicates per data set (and per overall comparison); 0 runs none
  std::uint64_t seed = 1;
  unsigned threads = 0;  // 0: one per core the process may run on
};

// The first fault of options, as "level is 1.5 (a number between 0 and 1)", or empty.
std::string check_options(const FitOptions& options);

// One input column as the calling language holds it: whole numbers as 32-bit or 64-bit integers or
// as doubles (exactly one of the three spans set), or no column at all. A 32-bit value of INT32_MIN
// (R's NA_integer_) and a NaN double (R's NA_real_, NumPy's nan) are missing values.
struct InputColumn {
  std::string_view name;  // as the caller's messages name it ("x", "counts")
  std::span<const std::int32_t> int32;
  std::span<const std::int64_t> int64;
  std::span<const double> real;

  bool given() const { return !int32.empty() || !int64.empty() || !real.empty(); }
  std::size_t size() const { return int32.size() + int64.size() + real.size(); }
};

// Units as rows of columns: row i has x[i] affected out of n[i], and stands for counts[i] >= 1 units
// when counts is given. set_of_row[i] numbers row i's data set from 0
// (empty: every row is data set 0); data set k is titled titles[k] and numbered k + 1, and all are
// named file.
struct UnitRows {
  InputColumn x;
  InputColumn n;
  InputColumn counts;
  std::span<const std::int32_t> set_of_row;
  std::vector<std::string> titles;
  std::string file;
};

// The data sets of rows, in the order of their numbers, or the first fault of the rows as
// "x, row 3: 12 is above n (10)" with rows numbered from first_row (1 in R, 0 in Python). Each value
// is read once, and the rows are kept as rows (never expanded by their counts), as the tool's reader
// keeps a file's; a data set of no rows is kept, for the analysis to reject.
struct DataSetsOrError {
  std::vector<DataSet> sets;
  std::string error;  // empty when the rows are sound
};
DataSetsOrError data_sets_from_rows(const UnitRows& rows, double min_expected, std::int64_t first_row);

// The regression of p and theta on covariates, fitted with each data set's analysis.
struct RegressionModel {
  Formula p_model;
  Formula theta_model;
  RegressionOptions options;
};

// The analysis of every data set as the tool runs it: each on its own over the pool, with the
// regression of model when it is given (result.regression), then each one's bootstrap over the pool
// in turn. A data set whose analysis needs more memory than there is gets a rejected result. results
// must have one element per data set; each is replaced. No result depends on the size of the pool.
// done, when given, is called with each data set's index once its result is complete, on the worker
// that completed it (on any thread, while the pool runs), so that what follows a data set's analysis
// runs on the pool with it.
void analyse_data_sets(std::span<const DataSet> sets, std::span<DataSetResult> results,
                       const AnalysisOptions& analysis, const RegressionModel* model,
                       const BootstrapOptions& bootstrap, WorkerPool& pool,
                       const std::function<void(std::size_t)>& done = {});

// One column of a table, its values in row order. Texts and integers may be missing (NA); reals are
// not_available when missing and may be infinite.
struct TableColumn {
  enum class Kind : std::uint8_t { text, integer, real };
  std::string_view name;  // the tool's column name
  Kind kind = Kind::real;
  std::vector<std::string> texts;
  std::vector<std::int64_t> integers;
  std::vector<double> reals;
  std::vector<bool> missing;  // text and integer columns: whether the row's value is NA
};

// A table as columns, in the tool's order, with the columns the tool writes for the same run.
struct Table {
  std::vector<TableColumn> columns;
  std::size_t rows = 0;
};

// The results table: one row per data set; the bootstrap's columns with bootstrap.
Table results_table(std::span<const DataSetResult> results, bool bootstrap);
// The frequency tables: one row per data set and x = 0..largest n.
Table frequency_table(std::span<const DataSetResult> results);
// The comparisons table: one row per test; the bootstrap's columns with bootstrap.
Table comparison_table(const Comparison& comparison, bool bootstrap);

// One side of a regression's design as R's model.matrix makes it: a row per row of the data set and a
// column per coefficient, stored column by column; each column's name, its term (R's "assign": terms
// numbered from 1, 0 the intercept, which comes first) and the level or levels it stands for (empty
// for numeric terms); and the side's terms.
struct DesignMatrix {
  std::span<const double> values;  // rows * names.size()
  std::vector<std::string> names;
  std::vector<std::int32_t> assign;
  std::vector<std::string> levels;
  std::vector<DesignTerm> terms;
};

// The regression of p and theta of the one data set of set on the designs p and theta (texts naming
// them in the tables), as the tool fits its models; result.regression holds it. The error is the
// first fault of the designs ("the p design's column x has a value that is not finite (row 3)"), and
// then the result has no regression.
struct RegressionCall {
  DesignMatrix p;
  DesignMatrix theta;
  std::string p_model;
  std::string theta_model;
  RegressionOptions options;
};
DataSetResult fit_regression_on(const DataSet& set, const RegressionCall& call, std::string& error);

// The same with the tool's own formulas and designs, as --p-model and --theta-model make them from
// set's covariates ("seed * extract", "log(dose) + factor(block)"; an empty text is "1"). The error
// is a formula's fault or the design's.
DataSetResult fit_regression_formulas(const DataSet& set, std::string_view p_model, std::string_view theta_model,
                                      const RegressionOptions& options, std::string& error);

// The regression's tables for the results with a regression: the results table's model columns, one
// row per data set; the coefficients; the term tests; the fitted values, one row per row of data.
Table model_table(std::span<const DataSetResult> results);
Table coefficient_table(std::span<const DataSetResult> results);
Table term_test_table(std::span<const DataSetResult> results);
Table fitted_table(std::span<const DataSetResult> results);

// A data set's point of the binary power law, from its results.
PowerLawPoint power_law_point(const DataSetResult& result);
// The binary power law across the data sets of results (the tool's --power-law), with t-intervals at
// level; fit.left_out names the data sets left out and why.
PowerLawFit power_law_across(std::span<const DataSetResult> results, double level);
// Its table: one row.
Table power_law_table(const PowerLawFit& fit);

// A whole call: the data sets analysed with options, and with compare the comparisons across them,
// as one run of the tool on the same data gives them.
struct FitRun {
  std::vector<DataSetResult> results;
  Comparison comparison;  // no rows unless compare
};
FitRun fit_data_sets(std::span<const DataSet> sets, const FitOptions& options, bool compare);

}  // namespace quillmere::fittool

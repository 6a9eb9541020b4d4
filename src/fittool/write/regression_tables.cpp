/*
 * Defines the columns of four regression tables and writes three of them as CSV: coefficients,
 * term tests and fitted values. The columns that a model adds to the results table are only handed
 * out as a span. Each column reads its value from a small row struct of references, built for one
 * call, so nothing is copied out of the result. A data set may lack its regression: the model
 * columns then give absent values, while the row writers return before a row is built, since the
 * fitted columns dereference the regression without a check.
 */
#include "fittool/write/regression_tables.h"

#include <array>
#include <cmath>

#include "fittool/write/csv_writer.h"

namespace quillmere::fittool {

namespace {

using namespace column_values;
using R = const DataSetResult&;
// Names the third member of Column where it is set, so that the list does not show a bare true.
constexpr bool bootstrap_only = true;

// Null when the data set has no regression; the model columns test this before they read anything.
const RegressionResult* model(R r) { return r.regression.get(); }

// Takes a pointer to member so that the real-valued columns share one null check: without a
// regression each of them gives not_available.
double model_real(R r, double RegressionResult::*member) {
  return model(r) != nullptr ? model(r)->*member : not_available;
}

// Without a model p_model, theta_model and model_status go through text_or_absent, but
// model_message is plain empty text, because a fitted model can have an empty message too.
constexpr std::array model_results{
    Column<DataSetResult>{"p_model", [](R r) { return model(r) ? text(model(r)->p_model) : text_or_absent(""); }},
    Column<DataSetResult>{"theta_model",
                          [](R r) { return model(r) ? text(model(r)->theta_model) : text_or_absent(""); }},
    Column<DataSetResult>{"model_parameters",
                          [](R r) {
                            // The cast to optional gives both branches of the conditional one
                            // type; a plain integer and nullopt have none in common.
                            return integer(model(r) ? std::optional<std::int64_t>(
                                                          static_cast<std::int64_t>(model(r)->coefficients.size()))
                                                    : std::nullopt);
                          }},
    Column<DataSetResult>{"loglik_model", [](R r) { return real(model_real(r, &RegressionResult::log_likelihood)); }},
    Column<DataSetResult>{"aic_model", [](R r) { return real(model_real(r, &RegressionResult::aic)); }},
    Column<DataSetResult>{"lr_model_statistic",
                          [](R r) { return real(model_real(r, &RegressionResult::lr_model_statistic)); }},
    Column<DataSetResult>{"lr_model_df",
                          [](R r) { return integer(model(r) ? model(r)->lr_model_df : std::nullopt); }},
    Column<DataSetResult>{"lr_model_p_value",
                          [](R r) { return real(model_real(r, &RegressionResult::lr_model_p_value)); }},
    Column<DataSetResult>{"model_iterations",
                          [](R r) { return integer(model(r) ? model(r)->iterations : std::nullopt); }},
    Column<DataSetResult>{"model_status",
                          [](R r) { return model(r) ? text(status_word(model(r)->status)) : text_or_absent(""); }},
    Column<DataSetResult>{"model_message", [](R r) { return text(model(r) ? std::string_view(model(r)->message) : ""); }},
};

using C = const CoefficientRow&;
// The first three columns repeat the data set's identity on each line, so that rows of several
// data sets can stand in one table. ci_level comes from the regression by way of the row, not from
// the coefficient.
constexpr std::array coefficients{
    Column<CoefficientRow>{"file", [](C c) { return text(c.result.file); }},
    Column<CoefficientRow>{"set", [](C c) { return integer(c.result.set_number); }},
    Column<CoefficientRow>{"title", [](C c) { return text(c.result.title); }},
    Column<CoefficientRow>{"parameter", [](C c) { return text(c.coefficient.parameter); }},
    Column<CoefficientRow>{"name", [](C c) { return text(c.coefficient.name); }},
    Column<CoefficientRow>{"term", [](C c) { return text(c.coefficient.term); }},
    Column<CoefficientRow>{"level", [](C c) { return text(c.coefficient.level); }},
    Column<CoefficientRow>{"estimate", [](C c) { return real(c.coefficient.estimate); }},
    Column<CoefficientRow>{"se", [](C c) { return real(c.coefficient.se); }},
    Column<CoefficientRow>{"z", [](C c) { return real(c.coefficient.z); }},
    Column<CoefficientRow>{"p_value", [](C c) { return real(c.coefficient.p_value); }},
    Column<CoefficientRow>{"ci_level", [](C c) { return real(c.ci_level); }},
    Column<CoefficientRow>{"ci_low", [](C c) { return real(c.coefficient.ci_low); }},
    Column<CoefficientRow>{"ci_high", [](C c) { return real(c.coefficient.ci_high); }},
};

using T = const TermTestRow&;
// Only p_value_bootstrap carries the bootstrap mark, which is why the term test writers take a
// bootstrap argument and the other two tables pass false.
constexpr std::array term_tests{
    Column<TermTestRow>{"file", [](T t) { return text(t.result.file); }},
    Column<TermTestRow>{"set", [](T t) { return integer(t.result.set_number); }},
    Column<TermTestRow>{"title", [](T t) { return text(t.result.title); }},
    Column<TermTestRow>{"parameter", [](T t) { return text(t.test.parameter); }},
    Column<TermTestRow>{"term", [](T t) { return text(t.test.term); }},
    Column<TermTestRow>{"df", [](T t) { return integer(t.test.df); }},
    Column<TermTestRow>{"lr_statistic", [](T t) { return real(t.test.lr_statistic); }},
    Column<TermTestRow>{"p_value", [](T t) { return real(t.test.p_value); }},
    Column<TermTestRow>{"p_value_bootstrap", [](T t) { return real(t.test.p_value_bootstrap); }, bootstrap_only},
};

// A row's fitted p and theta, its expected x = n p and variance n p (1 - p) (1 + (n - 1) rho) with
// rho = theta / (1 + theta), and the Pearson residual (x - n p) / sqrt(variance).
struct Fitted {
  double p;
  double theta;
  double expected;
  double variance;
  double residual;
};
// Needs a regression with a filled row_cell; append_fitted_rows checks both. For example x = 4, n
// = 10, p = 0.2 and theta = 0.25 give rho = 0.2, an expected x of 2, a variance of 1.6 * 2.8 =
// 4.48 and a residual of 2 / 2.117, about 0.945.
Fitted fitted(const FittedRow& f) {
  const RegressionResult& m = *f.result.regression;
  const UnitRow& row = m.rows[f.row];
  // Fitted values are stored per cell and not per row: row_cell gives the row's index into cell_p
  // and cell_theta, and rows with the same index share p and theta.
  const auto cell = static_cast<std::size_t>(m.row_cell[f.row]);
  Fitted out{m.cell_p[cell], m.cell_theta[cell], 0.0, 0.0, 0.0};
  const double n = row.n;
  // theta = Inf is rho = 1; a unit of one observation has the binomial's variance whatever theta is
  const double rho = std::isinf(out.theta) ? 1.0 : out.theta / (1.0 + out.theta);
  out.expected = n * out.p;
  // The separate case for n = 1 also keeps the variance defined when rho is NaN, as 0 * NaN is NaN
  // and not 0.
  out.variance = n * out.p * (1.0 - out.p) * (row.n == 1 ? 1.0 : 1.0 + (n - 1.0) * rho);
  // With p at 0 or 1 the variance is 0: an x equal to its expectation then gives 0 / 0, a NaN, and
  // another x gives an infinity.
  out.residual = (row.x - out.expected) / std::sqrt(out.variance);
  return out;
}

using F = const FittedRow&;
// The last five columns each call fitted again, which costs little and keeps every column a
// function of the row alone.
constexpr std::array fitted_rows{
    Column<FittedRow>{"file", [](F f) { return text(f.result.file); }},
    Column<FittedRow>{"set", [](F f) { return integer(f.result.set_number); }},
    Column<FittedRow>{"line",
                      [](F f) {
                        const std::int64_t line = f.result.regression->lines[f.row];
                        // Line numbers count from 1, so 0 or less means that the row has none and
                        // the field is left without a value.
                        return integer(line > 0 ? std::optional<std::int64_t>(line) : std::nullopt);
                      }},
    Column<FittedRow>{"x", [](F f) { return integer(f.result.regression->rows[f.row].x); }},
    Column<FittedRow>{"n", [](F f) { return integer(f.result.regression->rows[f.row].n); }},
    Column<FittedRow>{"count", [](F f) { return integer(f.result.regression->rows[f.row].count); }},
    Column<FittedRow>{"p_fitted", [](F f) { return real(fitted(f).p); }},
    Column<FittedRow>{"theta_fitted", [](F f) { return real(fitted(f).theta); }},
    Column<FittedRow>{"expected_x", [](F f) { return real(fitted(f).expected); }},
    Column<FittedRow>{"variance_x", [](F f) { return real(fitted(f).variance); }},
    Column<FittedRow>{"pearson_residual", [](F f) { return real(fitted(f).residual); }},
};

}  // namespace

// The spans view constexpr arrays with static storage, so they stay valid for the whole run.
std::span<const Column<DataSetResult>> model_result_columns() { return model_results; }
std::span<const Column<CoefficientRow>> coefficient_columns() { return coefficients; }
std::span<const Column<TermTestRow>> term_test_columns() { return term_tests; }
std::span<const Column<FittedRow>> fitted_columns() { return fitted_rows; }

void append_coefficients_header(std::string& out) { append_csv_header(out, coefficient_columns(), false); }
void append_coefficients_rows(std::string& out, const DataSetResult& result) {
  if (result.regression == nullptr) return;
  for (const Coefficient& c : result.regression->coefficients)
    append_csv_row(out, coefficient_columns(), CoefficientRow{result, c, result.regression->ci_level}, false);
}
// Give append_term_tests_rows the same bootstrap value, so that the header and the rows are made
// from the same choice of columns.
void append_term_tests_header(std::string& out, bool bootstrap) {
  append_csv_header(out, term_test_columns(), bootstrap);
}
void append_term_tests_rows(std::string& out, const DataSetResult& result, bool bootstrap) {
  if (result.regression == nullptr) return;
  for (const TermTest& t : result.regression->term_tests)
    append_csv_row(out, term_test_columns(), TermTestRow{result, t}, bootstrap);
}
void append_fitted_header(std::string& out) { append_csv_header(out, fitted_columns(), false); }
void append_fitted_rows(std::string& out, const DataSetResult& result) {
  // An empty row_cell means there are no fitted values to look up; without this test fitted would
  // index past its end.
  if (result.regression == nullptr || result.regression->row_cell.empty()) return;
  // A row with a count above 1 is written once, with the count in its own column.
  for (std::size_t row = 0; row < result.regression->rows.size(); ++row)
    append_csv_row(out, fitted_columns(), FittedRow{result, row}, false);
}

}  // namespace quillmere::fittool

#pragma once
// The beta-binomial regression of one data set: logit(p_i) = X_i b and log(theta_i) = Z_i g, with
// the design matrices as R's model.matrix makes them (treatment contrasts), fitted by Newton's method
// on the analytic gradient and Hessian, with profile-likelihood intervals and likelihood-ratio tests
// of the terms. Units that share their covariates form one cell, whose tail counts carry its units:
// a design of factors costs what its cells cost.

#include <cstdint>
#include <string>
#include <vector>

#include "fittool/model/data_set.h"
#include "fittool/model/formula.h"
#include "fittool/model/regression_result.h"

namespace quillmere::fittool {

struct RegressionOptions {
  double level = 0.95;   // of the profile-likelihood intervals
  bool intervals = true;
  // Whether the result keeps each row's x, n, count, line and cell for the fitted values (28 bytes a
  // row); without them the result's size is set by the cells and the coefficients.
  bool fitted_rows = true;
  // Parametric bootstrap of the term tests: replicates per test (0: none) from data simulated at the
  // fit without the term, refitted with and without it, each from a stream keyed by seed, the data
  // set and the replicate, so the p-values depend on nothing else.
  std::int64_t bootstrap = 0;
  std::uint64_t seed = 1;
};

// The columns of the two designs for one data set, and the cell of each row of the data set.
struct RegressionDesign {
  struct Column {
    std::string name;   // R's name of the column
    std::string term;   // the term's label, "(Intercept)" for the intercept
    std::string level;  // the levels it stands for, ":"-joined; empty for numeric terms
    std::size_t term_index = 0;  // in the formula's terms, from 1 (0 for the intercept)
  };
  std::vector<Column> p_columns;
  std::vector<Column> theta_columns;
  // Per cell, its row of X then of Z (p_columns.size() + theta_columns.size() values).
  std::vector<double> cell_rows;
  std::vector<std::int32_t> row_cell;  // per row of the data set
  std::size_t cells = 0;
};

// Builds the designs of p_model and theta_model for data_set. On a fault (a column the data set lacks,
// a log of a value that is not above 0, a factor with one level, columns that are linearly dependent)
// returns false with error a sentence that names the term, and the line of the unit where one is at
// fault ("survey.csv:12: log(hb): hb is 0 (a value above 0)").
bool build_regression_design(const DataSet& data_set, const Formula& p_model, const Formula& theta_model,
                             RegressionDesign& design, std::string& error);

// ln L (the constant sum ln C(n_i, x_i) included) at coefficients b (the p side's, then the theta
// side's, as the design orders its columns), with its gradient and Hessian (row-major) when asked for.
double regression_log_likelihood(const DataSet& data_set, const RegressionDesign& design, const std::vector<double>& b,
                                 std::vector<double>* gradient = nullptr, std::vector<double>* hessian = nullptr);

// The fit and its inference. A design fault gives status rejected with the fault as its message.
RegressionResult fit_regression(const DataSet& data_set, const Formula& p_model, const Formula& theta_model,
                                const RegressionOptions& options);

// A term of one side as its likelihood-ratio test takes it: its label, and whether another term of the
// side contains it (it then has no test of its own, as R's drop1 leaves it).
struct DesignTerm {
  std::string label;
  bool contained = false;
};

// The fit and its inference on designs made elsewhere (R's model.matrix, through the R package): the
// columns' term_index numbers p_terms and theta_terms from 1 (0 the intercept, which each side has
// first). The result's p_model and theta_model are left empty for the caller to name.
RegressionResult fit_regression_design(const DataSet& data_set, const RegressionDesign& design,
                                       const std::vector<DesignTerm>& p_terms,
                                       const std::vector<DesignTerm>& theta_terms, const RegressionOptions& options);

}  // namespace quillmere::fittool

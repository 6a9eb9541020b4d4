#pragma once
// What the regression of p and theta on covariates gives for one data set: plain numbers, a status
// and a message. Writers take these and know nothing of fitting.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// One coefficient of logit(p) = X b or log(theta) = Z g, on its link scale.
struct Coefficient {
  std::string parameter;  // "p" or "theta"
  std::string name;       // as R's model.matrix names the column: "(Intercept)", "factor(grp)2", "a:bB"
  std::string term;       // "(Intercept)" for the intercept, else the term's label ("factor(grp)", "a:b")
  std::string level;      // the level or levels ("2", "B:C"); empty for numeric terms and the intercept
  double estimate = not_available;  // -infinity where log(theta) runs off to minus infinity
  double se = not_available;
  double z = not_available;
  double p_value = not_available;  // two-sided, normal
  double ci_low = not_available;   // profile-likelihood interval; -Inf or Inf for an end never reached
  double ci_high = not_available;
};

// The likelihood-ratio test of a term that no other term contains, against the model without it.
struct TermTest {
  std::string parameter;
  std::string term;
  std::int64_t df = 0;
  double lr_statistic = not_available;
  double p_value = not_available;
  double p_value_bootstrap = not_available;  // with --bootstrap
};

struct RegressionResult {
  std::string p_model;      // the terms as given
  std::string theta_model;
  std::vector<Coefficient> coefficients;  // the p side's, then the theta side's
  std::vector<TermTest> term_tests;
  // The inverse of the observed information, row by row over the coefficients (empty without it).
  std::vector<double> covariance;
  double ci_level = not_available;
  double log_likelihood = not_available;  // constant sum ln C(n_i, x_i) included
  double aic = not_available;
  // The whole model against the intercept-only fit of the same data set.
  double lr_model_statistic = not_available;
  std::optional<std::int64_t> lr_model_df;
  double lr_model_p_value = not_available;
  std::optional<std::int64_t> iterations;
  FitStatus status = FitStatus::rejected;
  std::string message;

  // Per row of the data set (when asked for): its x, n and count, its line in the file (0 where not
  // known), and the cell of the rows that share their covariates; each cell's fitted p and theta.
  UnitRowList rows;
  std::vector<std::int64_t> lines;
  std::vector<std::int32_t> row_cell;
  std::vector<double> cell_p;
  std::vector<double> cell_theta;
};

}  // namespace quillmere::fittool

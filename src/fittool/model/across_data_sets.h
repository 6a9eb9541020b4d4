#pragma once
// What the run finds across its data sets beside the comparisons: the binary power law's fit and the
// sample sizes it implies. Plain numbers and sentences; the analysis fills them, the writers and the
// figures take them and know nothing of fitting.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fittool/model/comparison_rows.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// The least-squares fit of ln(V_obs) = ln(A) + b ln(V_bin) over the data sets; reals are not_available
// where the fit could not be made (message says why).
struct PowerLawFit {
  std::int64_t data_sets = 0;  // in the fit
  std::int64_t excluded = 0;   // left out: p of 0 or 1, V_obs of 0, or no observations
  double ci_level = not_available;
  double ln_a = not_available;
  double se_ln_a = not_available;
  double ln_a_ci_low = not_available;
  double ln_a_ci_high = not_available;
  double b = not_available;
  double se_b = not_available;
  double b_ci_low = not_available;
  double b_ci_high = not_available;
  double cov_ln_a_b = not_available;         // covariance of the two estimates
  double residual_variance = not_available;  // residual sum of squares over residual_df
  double r_squared = not_available;
  std::optional<std::int64_t> residual_df;       // data_sets - 2
  double p_value_b_equals_1 = not_available;     // two-sided t-test of b = 1
  double p_value_ln_a_equals_0 = not_available;  // two-sided t-test of ln A = 0
  std::string message;  // empty when the fit was made
  // The mean of the ln V_bin used and their sum of squared deviations, for the band of the line.
  double ln_var_binomial_mean = not_available;
  double ln_var_binomial_squares = not_available;
  // One sentence per data set left out: "FILE, set N (TITLE): why".
  std::vector<std::string> left_out;
  // The fitted line and the t-band of its mean at ci_level, at points evenly over the range of the
  // ln V_bin used and a little beyond (empty without a fit), for figures.
  struct BandPoint {
    double ln_var_binomial = not_available;
    double ln_var_observed = not_available;  // on the fitted line
    double low = not_available;
    double high = not_available;
  };
  std::vector<BandPoint> band;
};

// Units of size n needed for a coefficient of variation cv of the estimated p.
struct SampleSizeRow {
  std::int64_t n = 0;
  double p = not_available;
  double cv = not_available;
  double units_power_law = not_available;      // not_available without a fitted law
  double units_beta_binomial = not_available;  // not_available without a pooled theta
  double theta_pooled = not_available;         // the theta of units_beta_binomial
};

struct SampleSizes {
  double theta_pooled = not_available;  // the ML theta common to the data sets, each with its own p
  std::int64_t theta_data_sets = 0;     // the data sets it rests on
  std::vector<SampleSizeRow> rows;      // by n, then p, then cv, in the orders given
  // For figures: the same at the first unit size for each cv in turn, at p evenly spaced on a log scale
  // over the range of the p given.
  std::vector<SampleSizeRow> curves;
  std::string problem;                  // why there are no rows (the survey's unit size is not known), or empty
};

// What the outputs write after the data sets; each is absent (nullptr) when not asked for.
struct AcrossDataSets {
  const Comparison* comparison = nullptr;
  const PowerLawFit* power_law = nullptr;
  const SampleSizes* sample_sizes = nullptr;
};

}  // namespace quillmere::fittool

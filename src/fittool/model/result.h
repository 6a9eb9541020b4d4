#pragma once
// Everything the analysis of one data set gives: plain numbers, a status word and a message. Writers
// (CSV, JSON, tables, figures) take these and know nothing of fitting.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <memory>
#include <vector>

namespace quillmere::fittool {

// A real that does not exist (written NA in CSV, null in JSON). Infinities are values: an interval end
// the profile never reaches is +infinity, written Inf.
inline constexpr double not_available = std::numeric_limits<double>::quiet_NaN();

// The frequency table has a row for each x from 0 to the largest n, and its expected frequencies cost
// a pass over them for each distinct size: above this largest n there is no table and no goodness of
// fit (the likelihood's cost is set by the distinct values, not by n, and has no such limit).
inline constexpr std::int32_t frequency_table_largest_size = 1000000;

// How the fit of a data set ended; the words are those of the results table's status column.
enum class FitStatus : std::uint8_t {
  converged,               // an interior maximum, converged to full precision
  theta_at_zero,           // the binomial is the ML fit: the theta-gradient at theta = 0 is <= 0
  theta_not_identifiable,  // every n = 1: theta cannot be estimated
  p_at_boundary,           // every x = 0 or every x = n
  not_converged,           // the iteration did not meet its criteria within its budget
  rejected,                // the data cannot be analysed; message says why
  generated,               // generation mode: expected frequencies only
  theta_at_infinity,       // every unit has x = 0 or x = n: the likelihood rises in theta to a limit
  failed,                  // the analysis ended with an error; message says which
};

// The word written for a status ("converged", "theta_at_zero", ...).
const char* status_word(FitStatus status);

// A chi-square goodness-of-fit test after pooling.
struct GoodnessOfFit {
  double statistic = not_available;
  std::optional<std::int64_t> df;              // counted classes less the parameters fitted; may be <= 0
  std::optional<std::int64_t> pooled_classes;  // classes that gave their values to a neighbour
  double p_value = not_available;              // not_available when df <= 0
};

// Observed and expected numbers of units with x affected, x = 0..largest n.
struct FrequencyRows {
  std::vector<std::int64_t> observed;     // empty for a generated data set: nothing was observed
  std::vector<double> expected_bb;        // sum over the units of P(x; n_i, p, theta)
  std::vector<double> expected_binomial;  // the same under the binomial at its own ML p
  // The pooled class (numbered from 1 in order of x) that each x went into for each test; 0 when the
  // test was not run or x was dropped.
  std::vector<std::int32_t> class_bb;
  std::vector<std::int32_t> class_binomial;
};

// The profile of theta for figures: the deviance 2 (l_max - l_profile(theta)) at increasing theta,
// from 0 to beyond the interval's upper end (empty unless asked for, or when theta has no profile).
struct ThetaProfile {
  std::vector<double> theta;
  std::vector<double> deviance;
  // The deviance at the interval's ends: the chi-square (1 df) quantile at the intervals' level (at
  // 0.95 without intervals), which the figure draws across.
  double cutoff = not_available;
};

// For the figure of x/n against n (varying unit sizes, when asked for): at up to a given number of the
// data set's unit sizes, spread over their range in increasing order, the 2.5 % and 97.5 % quantiles
// of x under the fitted beta-binomial (the smallest x whose cumulative probability reaches each), and
// the same under the binomial at its own p (empty when it has none).
struct SizeBand {
  std::vector<std::int32_t> n;
  std::vector<std::int32_t> x_low;
  std::vector<std::int32_t> x_high;
  std::vector<std::int32_t> binomial_low;
  std::vector<std::int32_t> binomial_high;
};

// For the frequency figure when unit sizes vary widely (the largest three times the smallest or
// more), where counts by x mix sizes that x means different things for: units by class of x/n, x = 0
// alone and then the tenths (0, 0.1], (0.1, 0.2], ..., (0.9, 1], observed and expected under the
// fitted beta-binomial and under the binomial at its own p (empty unless asked for).
struct ProportionClasses {
  std::vector<std::int64_t> observed;
  std::vector<double> expected_bb;
  std::vector<double> expected_binomial;
};
inline constexpr std::size_t proportion_class_count = 11;
inline bool sizes_vary_widely(std::int64_t n_min, std::int64_t n_max) { return n_min > 0 && n_max >= 3 * n_min; }

struct RegressionResult;  // regression_result.h

// The whole analysis of one data set. Reals that do not exist are not_available.
struct DataSetResult {
  // Where it came from.
  std::string file;
  std::int64_t set_number = 0;
  std::string title;
  std::string layout;

  // The data.
  std::int64_t units = 0;
  std::int64_t observations = 0;  // sum of n
  std::int64_t affected = 0;      // sum of x
  std::optional<std::int64_t> n_min;
  std::optional<std::int64_t> n_max;
  double n_mean = not_available;

  double p_moment = not_available;
  double theta_moment = not_available;

  // Maximum likelihood.
  double p_ml = not_available;
  double theta_ml = not_available;
  double rho_ml = not_available;  // theta / (1 + theta)
  double se_p = not_available;    // from the inverse of the observed information
  double se_theta = not_available;
  double cov_p_theta = not_available;

  // Profile-likelihood intervals at ci_level.
  double ci_level = not_available;
  double p_ci_low = not_available;
  double p_ci_high = not_available;
  double theta_ci_low = not_available;
  double theta_ci_high = not_available;

  // Log-likelihoods with the constant sum ln C(n_i, x_i) included; the binomial at its own ML p.
  double loglik_bb = not_available;
  double p_binomial = not_available;
  double loglik_binomial = not_available;
  double aic_bb = not_available;
  double aic_binomial = not_available;

  // Binomial against beta-binomial, theta on the boundary of its space.
  double lr_statistic = not_available;
  double lr_p_value = not_available;

  // Tests of variances, with exact tail probabilities.
  double homogeneity_chisq = not_available;
  std::optional<std::int64_t> homogeneity_df;
  double homogeneity_p_value = not_available;
  double dispersion_index = not_available;
  double calpha_z = not_available;
  double calpha_p_value = not_available;

  // The binary power law's coordinates: the sample variance (divisor N - 1) of the proportions x_i / n_i,
  // and p (1 - p) / n with p = sum x / sum n and n the harmonic mean of the unit sizes.
  double var_observed = not_available;
  double var_binomial = not_available;

  GoodnessOfFit gof_bb;
  GoodnessOfFit gof_binomial;

  std::optional<std::int64_t> iterations;
  FitStatus status = FitStatus::rejected;
  std::string message;  // a sentence when the status is not converged

  FrequencyRows table;
  ThetaProfile profile;
  SizeBand band;
  ProportionClasses proportion_classes;

  // With --bootstrap (absent otherwise).
  std::optional<std::int64_t> bootstrap_replicates;
  std::optional<std::int64_t> bootstrap_failures;
  double lr_p_value_bootstrap = not_available;
  double gof_bb_p_value_bootstrap = not_available;
  double gof_binomial_p_value_bootstrap = not_available;

  // With --p-model or --theta-model (absent otherwise).
  std::shared_ptr<const RegressionResult> regression;
};

}  // namespace quillmere::fittool

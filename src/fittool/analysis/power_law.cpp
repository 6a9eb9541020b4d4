/*
 * Reduces rows of binomial counts to an observed and a binomial variance per data set and fits a
 * straight line through the logarithms of those pairs. A caller puts the two variances from
 * power_law_coordinates into points; fit_power_law asks power_law_exclusion about each point and
 * regresses on the ones that pass. power_law_line evaluates a finished fit, and fit_power_law
 * itself calls it for the band, so the fields it reads must be set before the band loop.
 */
#include "fittool/analysis/power_law.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <boost/math/distributions/students_t.hpp>

namespace quillmere::fittool {

namespace {

// Two-sided p-value of a t statistic; a statistic of 0 over 0 (a perfect fit on the tested value) is 1,
// any other over a standard error of 0 is 0.
double two_sided_t(double estimate, double null_value, double se, double df) {
  const double difference = estimate - null_value;
  if (se == 0.0) return difference == 0.0 ? 1.0 : 0.0;
  const double t = std::fabs(difference) / se;
  // The complement evaluates the upper tail directly; 1 - cdf would cancel to 0 for a large t.
  return 2.0 * boost::math::cdf(boost::math::complement(boost::math::students_t_distribution<double>(df), t));
}

// Half of what level leaves goes in each tail: level 0.95 puts 0.025 above the quantile, which is
// 4.3027 at 2 degrees of freedom.
double t_quantile(double level, double df) {
  return boost::math::quantile(boost::math::complement(boost::math::students_t_distribution<double>(df),
                                                       0.5 * (1.0 - level)));
}

// The band of the fitted line is given at this many steps over the data's range.
constexpr int band_intervals = 40;

std::string named(const PowerLawPoint& point) {
  return point.file + ", set " + std::to_string(point.set_number) + " (" + point.title + ")";
}

}  // namespace

PowerLawCoordinates power_law_coordinates(UnitRowSpan rows) {
  PowerLawCoordinates coordinates;
  double units = 0.0, affected = 0.0, observations = 0.0, mean = 0.0, inverse_sizes = 0.0;
  bool equal_sizes = true;
  std::int32_t size = 0;  // of the first unit
  for (const UnitRow& row : rows) {
    // The result's fields are assigned only after both passes, so one bad row leaves both
    // not_available. A row with count 0 is checked as well.
    if (row.n < 1 || row.x < 0 || row.x > row.n || row.count < 0) return coordinates;
    const auto count = static_cast<double>(row.count);
    units += count;
    affected += count * row.x;
    observations += count * row.n;
    mean += count * row.x / row.n;
    inverse_sizes += count / row.n;
    // As n is at least 1 here, size 0 means that no unit has been seen yet. Rows without units
    // neither set the size nor break equality.
    if (row.count > 0 && size == 0) size = row.n;
    equal_sizes = equal_sizes && (row.count == 0 || row.n == size);
  }
  if (units < 2.0) return coordinates;
  // This mean weighs units equally, unlike p below, which weighs observations: 1 of 2 and 1 of 10
  // have mean 0.3 but p = 2 / 12.
  mean /= units;
  // two passes, so that units of nearly equal proportion keep their small variance
  double squares = 0.0;
  for (const UnitRow& row : rows) {
    const double deviation = static_cast<double>(row.x) / row.n - mean;
    squares += static_cast<double>(row.count) * deviation * deviation;
  }
  // For sizes 5 and 20 the mean of 1 / n is 0.125, so V_bin is p (1 - p) / 8.
  const double p = affected / observations;
  coordinates.var_observed = squares / (units - 1.0);
  // Binomial units of sizes n_i have E[V_obs] = p (1 - p) mean(1 / n_i): n is their harmonic mean.
  coordinates.var_binomial = equal_sizes ? p * (1.0 - p) / size : p * (1.0 - p) * (inverse_sizes / units);
  return coordinates;
}

// The order decides the reason given: with p = 0 or p = 1 all units share one proportion, so V_obs
// is 0 too, and testing it first would hide the cause.
std::string power_law_exclusion(const PowerLawPoint& point) {
  if (std::isnan(point.p) || std::isnan(point.var_observed) || std::isnan(point.var_binomial)) {
    return "no variances (no analysed units)";
  }
  if (point.p == 0.0) return "p = 0";
  if (point.p == 1.0) return "p = 1";
  if (!(point.var_observed > 0.0)) return "V_obs = 0 (every unit has the same proportion)";
  if (!(point.var_binomial > 0.0)) return "V_bin = 0";
  return {};
}

PowerLawFit fit_power_law(std::span<const PowerLawPoint> points, double level) {
  PowerLawFit fit;
  std::vector<double> xs, ys;
  for (const PowerLawPoint& point : points) {
    const std::string why = power_law_exclusion(point);
    if (why.empty()) {
      xs.push_back(std::log(point.var_binomial));
      ys.push_back(std::log(point.var_observed));
    } else {
      fit.left_out.push_back(named(point) + ": " + why);
    }
  }
  const std::size_t k = xs.size();
  fit.data_sets = static_cast<std::int64_t>(k);
  fit.excluded = static_cast<std::int64_t>(fit.left_out.size());
  // Two points fix a line exactly and leave 0 residual degrees of freedom, by which rss would be
  // divided below.
  if (k < 3) {
    fit.message = "the power law needs at least 3 data sets with 0 < p < 1 and V_obs > 0 (" + std::to_string(k) +
                  (k == 1 ? " was usable)" : " were usable)");
    return fit;
  }
  const double count = static_cast<double>(k);
  double x_mean = 0.0, y_mean = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    x_mean += xs[i];
    y_mean += ys[i];
  }
  x_mean /= count;
  y_mean /= count;
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const double dx = xs[i] - x_mean;
    const double dy = ys[i] - y_mean;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // sxx divides the slope and its variances. Returning here leaves the estimates at their
  // defaults, with the counts already filled in.
  if (!(sxx > 0.0)) {
    fit.message = "every data set used has the same V_bin, so the slope cannot be estimated";
    return fit;
  }
  fit.ci_level = level;
  fit.ln_var_binomial_mean = x_mean;
  fit.ln_var_binomial_squares = sxx;
  fit.b = sxy / sxx;
  fit.ln_a = y_mean - fit.b * x_mean;
  double rss = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const double residual = ys[i] - fit.ln_a - fit.b * xs[i];
    rss += residual * residual;
  }
  const double df = count - 2.0;
  fit.residual_df = static_cast<std::int64_t>(k) - 2;
  fit.residual_variance = rss / df;
  fit.se_b = std::sqrt(fit.residual_variance / sxx);
  // This is the variance of the fitted line at ln V_bin = 0, a distance x_mean from the centre of
  // the data.
  fit.se_ln_a = std::sqrt(fit.residual_variance * (1.0 / count + x_mean * x_mean / sxx));
  fit.cov_ln_a_b = -x_mean * fit.residual_variance / sxx;
  // all ln V_obs equal: R^2 is 0 / 0
  fit.r_squared = syy > 0.0 ? 1.0 - rss / syy : not_available;
  const double t = t_quantile(level, df);
  fit.b_ci_low = fit.b - t * fit.se_b;
  fit.b_ci_high = fit.b + t * fit.se_b;
  fit.ln_a_ci_low = fit.ln_a - t * fit.se_ln_a;
  fit.ln_a_ci_high = fit.ln_a + t * fit.se_ln_a;
  // Slope 1 together with ln A = 0 means V_obs = V_bin, so these two tests compare the line with
  // purely binomial variation.
  fit.p_value_b_equals_1 = two_sided_t(fit.b, 1.0, fit.se_b, df);
  fit.p_value_ln_a_equals_0 = two_sided_t(fit.ln_a, 0.0, fit.se_ln_a, df);
  const auto [x_low, x_high] = std::minmax_element(xs.begin(), xs.end());
  // The band runs past the data by 5 % of their range, but by no less than 0.1: a range of 4 gives
  // 0.2, a range of 1.66 gives 0.1.
  const double pad = std::max(0.05 * (*x_high - *x_low), 0.1);
  for (int i = 0; i <= band_intervals; ++i) {
    const double x = *x_low - pad + (*x_high - *x_low + 2.0 * pad) * i / band_intervals;
    const PowerLawLine line = power_law_line(fit, x);
    fit.band.push_back({x, line.ln_var_observed, line.ln_var_observed - line.half_width,
                        line.ln_var_observed + line.half_width});
  }
  return fit;
}

PowerLawLine power_law_line(const PowerLawFit& fit, double ln_var_binomial) {
  PowerLawLine line;
  if (!fit.residual_df || std::isnan(fit.b)) return line;
  line.ln_var_observed = fit.ln_a + fit.b * ln_var_binomial;
  // centred, so that the band's narrowest part does not come from a difference of large terms
  const double dx = ln_var_binomial - fit.ln_var_binomial_mean;
  // Variance of the fitted mean, smallest at dx = 0. It leaves out the scatter of a single new
  // data set, which would add another residual_variance.
  const double variance =
      fit.residual_variance * (1.0 / static_cast<double>(fit.data_sets) + dx * dx / fit.ln_var_binomial_squares);
  line.half_width = t_quantile(fit.ci_level, static_cast<double>(*fit.residual_df)) * std::sqrt(variance);
  return line;
}

}  // namespace quillmere::fittool

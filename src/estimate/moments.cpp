#include "estimate/moments.h"

#include <cmath>
#include <cstddef>

namespace quillmere {

namespace {

// Below this p(1 - p) the data hold no usable spread and the correlation is not solved for.
constexpr double spread_threshold = static_cast<double>(1.0e-5f);

}  // namespace

namespace {

// The estimation over rows of units: row i stands for multiplicity[i] equal units, or for one unit
// when multiplicity is empty. With every multiplicity 1 the arithmetic is that of one unit per row
// (a product with 1.0 is exact), so both forms give the same bits on the same units.
void estimate_over_rows(std::size_t rows, double unit_total, std::span<const std::int32_t> affected_counts,
                        std::span<const std::int32_t> unit_sizes, std::span<const std::int64_t> multiplicity,
                        std::span<double> unit_sizes_real, std::span<double> unit_proportions, double theta_limit,
                        double& p, double& theta) {
  const auto times = [&](std::size_t i) {
    return multiplicity.empty() ? 1.0 : static_cast<double>(multiplicity[i]);
  };
  for (std::size_t i = 0; i < rows; ++i) {
    unit_sizes_real[i] = static_cast<double>(unit_sizes[i]);
    unit_proportions[i] = static_cast<double>(affected_counts[i]) / unit_sizes_real[i];
  }

  double mean = 0.0;
  double rho = 0.0;
  for (bool second_pass = false;; second_pass = true) {
    double sum_weights = 0.0;
    double sum_weighted_proportions = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      const double c = times(i);
      sum_weights += c * unit_sizes_real[i];
      sum_weighted_proportions += c * (unit_sizes_real[i] * unit_proportions[i]);
    }
    mean = sum_weighted_proportions / sum_weights;

    double squares = 0.0;
    double a = 0.0;
    double b = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      const double c = times(i);
      const double w = unit_sizes_real[i];
      const double d = unit_proportions[i] - mean;
      const double u = w * (1.0 - w / sum_weights);
      squares += c * (w * (d * d));
      a += c * (u / static_cast<double>(unit_sizes[i]));
      b += c * u;
    }
    squares = (unit_total - 1.0) * squares / unit_total;

    const double binomial_variance = (1.0 - mean) * mean;
    if (std::fabs(binomial_variance) < spread_threshold) {
      // With almost every observation affected, or almost none, the correlation's denominator
      // vanishes with p(1 - p); p(1 - p) itself stands in for rho, a correlation near 0 that leaves
      // theta near the binomial's 0 rather than a quotient of rounding errors, and the passes end.
      rho = binomial_variance;
      break;
    }
    rho = (squares - binomial_variance * a) / ((b - a) * binomial_variance);
    if (rho < 0.0) rho = 0.0;
    if (second_pass) break;

    // Each unit re-weighted by n_i / (1 + (n_i - 1) rho) for the second pass.
    for (std::size_t i = 0; i < rows; ++i) {
      unit_sizes_real[i] = unit_sizes_real[i] / (1.0 + (unit_sizes_real[i] - 1.0) * rho);
    }
  }

  p = mean;
  if (rho >= 1.0) {
    theta = theta_limit;
  } else {
    theta = rho / (1.0 - rho);
    if (theta > theta_limit) theta = theta_limit;
  }
}

}  // namespace

void estimate_moments(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                      std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                      std::span<double> unit_proportions, double theta_limit, double& p, double& theta) {
  estimate_over_rows(static_cast<std::size_t>(unit_count), static_cast<double>(unit_count), affected_counts,
                     unit_sizes, {}, unit_sizes_real, unit_proportions, theta_limit, p, theta);
}

void estimate_moments_of_rows(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                              std::span<const std::int64_t> unit_multiplicity, std::span<double> row_sizes_real,
                              std::span<double> row_proportions, double theta_limit, double& p, double& theta) {
  double units = 0.0;
  for (const std::int64_t c : unit_multiplicity) units += static_cast<double>(c);
  estimate_over_rows(unit_multiplicity.size(), units, affected_counts, unit_sizes, unit_multiplicity, row_sizes_real,
                     row_proportions, theta_limit, p, theta);
}

}  // namespace quillmere

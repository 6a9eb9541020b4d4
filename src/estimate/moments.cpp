#include "estimate/moments.h"

#include <cmath>

namespace quillmere {

namespace {

// Below this p(1 - p) the data hold no usable spread and the correlation is not solved for.
constexpr double spread_threshold = static_cast<double>(1.0e-5f);

}  // namespace

void estimate_moments(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                      std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                      std::span<double> unit_proportions, double theta_limit, double& p, double& theta) {
  const auto units = static_cast<std::size_t>(unit_count);
  for (std::size_t i = 0; i < units; ++i) {
    unit_sizes_real[i] = static_cast<double>(unit_sizes[i]);
    unit_proportions[i] = static_cast<double>(affected_counts[i]) / unit_sizes_real[i];
  }

  double mean = 0.0;
  double rho = 0.0;
  for (bool second_pass = false;; second_pass = true) {
    double sum_weights = 0.0;
    double sum_weighted_proportions = 0.0;
    for (std::size_t i = 0; i < units; ++i) {
      sum_weights += unit_sizes_real[i];
      sum_weighted_proportions += unit_sizes_real[i] * unit_proportions[i];
    }
    mean = sum_weighted_proportions / sum_weights;

    double squares = 0.0;
    double a = 0.0;
    double b = 0.0;
    for (std::size_t i = 0; i < units; ++i) {
      const double w = unit_sizes_real[i];
      const double d = unit_proportions[i] - mean;
      const double u = w * (1.0 - w / sum_weights);
      squares += w * (d * d);
      a += u / static_cast<double>(unit_sizes[i]);
      b += u;
    }
    squares = static_cast<double>(unit_count - 1) * squares / static_cast<double>(unit_count);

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
    for (std::size_t i = 0; i < units; ++i) {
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

}  // namespace quillmere
